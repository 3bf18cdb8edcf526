// BackupView: the backup dialog's content: the catalog menu with "dialog"
// and every stored catalog, "Perform full backup", and the controls that
// describe a one-off catalog (predicate, medium and its location, volumes,
// options, name). The mode switch enables the one-off controls only while
// "dialog" is chosen; the medium's type decides which location control shows.
#pragma once

#include <QWidget>
#include <vector>

#include "app/kit/Window.h"
#include "store/MList.h"

class BackupWindow;
class GTextView;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class VolumeInformation;

class BackupView : public QWidget {
 public:
  BackupView(QWidget* parent, const char* name, BackupWindow* window);
  ~BackupView() override;

  // Shows the location control of the type (1 tape, 2 device, 3 file).
  void SetMediaType(long type);
  // Enables the one-off catalog's controls ("dialog" chosen) or the
  // "reset" check box (a stored catalog chosen).
  void EnableAllViews(bool enable);
  void SetLocationText(const char* location);

  // Whether "dialog" is the marked item of the catalog menu, and the
  // marked item's label.
  bool DialogChosen() const;
  QString ChosenCatalog() const;
  // Copies of the selected volumes (the caller owns list and items).
  MList<VolumeInformation*>* SelectedVolumes() const;
  // The rows of the volume list selected now, and selecting exactly rows.
  std::vector<int> SelectedVolumeRows() const;
  void SelectVolumeRows(const std::vector<int>& rows);
  // The rows that hold one of these volumes (equal as volumes are).
  std::vector<int> RowsOf(const MList<VolumeInformation*>* volumes) const;

  QComboBox* CatalogMenu() const { return catalogMenu_; }
  QCheckBox* Reset() const { return reset_; }
  GTextView* Predicate() const { return predicate_; }
  GTextView* Name() const { return name_; }
  QRadioButton* FileRadio() const { return file_; }
  QRadioButton* DeviceRadio() const { return device_; }
  QRadioButton* TapeRadio() const { return tape_; }
  QLabel* Location() const { return location_; }
  QPushButton* LocationButton() const { return locationButton_; }
  QMenuBar* DeviceBar() const { return deviceBar_; }
  QMenuBar* TapeBar() const { return tapeBar_; }
  QMenu* DeviceMenu() const { return deviceMenu_; }
  QMenu* TapeMenu() const { return tapeMenu_; }
  QListWidget* Volumes() const { return volumes_; }
  QCheckBox* Compress() const { return compress_; }
  QCheckBox* Verify() const { return verify_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  long MediaType() const { return shownType_; }

 private:
  void BuildCatalogMenu(WindowTarget window);
  void BuildSelectorBox();
  void BuildMediaBox(WindowTarget window);
  void BuildDeviceMenu(WindowTarget window);
  void BuildTapeMenu(WindowTarget window);
  void BuildVolumesBox();
  void BuildOptionsBox();
  void SetTextEditable(GTextView* text, bool editable);

  QComboBox* catalogMenu_;
  QCheckBox* reset_;
  GTextView* predicate_;
  GTextView* name_;
  QWidget* mediaBox_;
  QRadioButton* file_;
  QRadioButton* device_;
  QRadioButton* tape_;
  QLabel* location_;
  QPushButton* locationButton_;
  QMenuBar* deviceBar_;
  QMenuBar* tapeBar_;
  QMenu* deviceMenu_;
  QMenu* tapeMenu_;
  QListWidget* volumes_;
  QCheckBox* compress_;
  QCheckBox* verify_;
  QPushButton* ok_;
  QPushButton* cancel_;
  MList<VolumeInformation*>* volumeList_;  // owned with its items
  std::vector<QWidget*> switched_;         // what the mode switch enables and disables
  long shownType_ = 0;
};
