// BackupWindow: the backup dialog ("Backup"). The user picks a stored
// catalog, or describes a one-off catalog in the dialog (predicate, medium,
// volumes, options, name), which is stored as a selector, a media record and
// a catalog under that name. OK posts the job message 'bBkn' to the
// application and closes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/DialogWindow.h"
#include "platform/Path.h"

class BackupView;
class BFilePanel;

class BackupWindow : public DialogWindow {
 public:
  // Where OK sends the job message: the application object unless a test
  // sets another.
  typedef std::function<void(std::unique_ptr<BMessage> job)> job_sink;
  static void SetJobSink(job_sink sink);

  explicit BackupWindow(BRect frame);
  ~BackupWindow() override;

  void MessageReceived(BMessage* message) override;

  // Stores the records of the catalog described in the dialog; on success
  // the defined catalog's name is set.
  void GrabStuffFromDialog();

  BackupView* View() const { return view_; }

  // The question before a full run replaces a medium's earlier backups.
  static constexpr const char* kFreshStartTitle = "Full backup";
  static constexpr const char* kStartFreshButton = "Start fresh";
  const char* DefinedCatalog() const { return definedName_; }
  long MediaType() const { return mediaType_; }
  const BPath& Location() const { return location_; }
  BFilePanel* SavePanel() const { return savePanel_.get(); }

 private:
  // What the dialog describes for a one-off catalog, kept aside while a
  // stored catalog's settings are shown.
  struct Description {
    std::string name;
    std::string predicate;
    long mediaType;
    BPath location;
    bool compress;
    bool verify;
    std::vector<int> volumeRows;  // the selected rows of the volume list
  };
  Description TakeDescription() const;
  void ShowDescription(const Description& description);
  // 'Dsbl': shows the chosen catalog's own settings; 'Enbl': the dialog's.
  void ShowStoredCatalog();
  void ShowDialogDescription();
  void ChangeMediaType(long type);
  void ShowLocation();
  void OpenSavePanel();
  void FileChosen(BMessage* message);
  void DeviceChosen(BMessage* message);
  void TapeChosen(BMessage* message);
  void Ok();
  bool MayStartFresh(const std::string& catalog);
  void ReleaseState() override;

  std::optional<Description> dialogDescription_;  // set while a stored catalog shows
  char* definedName_ = nullptr;                   // owned; null until GrabStuffFromDialog succeeds
  long mediaType_;
  BPath location_;
  std::unique_ptr<BFilePanel> savePanel_;
  BackupView* view_;
};
