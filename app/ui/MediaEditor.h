// MediaEditor: the controls and checks that NewMediaWindow and
// EditMediaWindow share: the "name" field, the type (File, Device, Tape;
// Network is shown but disabled), each type's control (a save panel for the
// file, a menu of the devices of mounted volumes, a menu of the tape
// drives, a server field) and the location line.
#pragma once

#include <memory>
#include <string>

#include "app/ui/RecordEditWindow.h"
#include "platform/Path.h"
#include "settings/TextIds.h"

class BFilePanel;
class MarkMenu;
class NSVFilter;
class QLabel;
class QPushButton;
class QRadioButton;

class MediaEditor : public RecordEditWindow {
 public:
  MediaEditor(const char* className, TextId titleId, BWindow* list);
  ~MediaEditor() override;

  void MessageReceived(BMessage* message) override;

  int32 Type() const { return type_; }
  const BPath& Location() const { return location_; }
  std::string ServerName() const;
  QRadioButton* TypeButton(int32 type) const;
  MarkMenu* DeviceMenu() const { return devices_; }
  MarkMenu* TapeMenu() const { return tapes_; }
  QLabel* LocationLine() const { return locationLine_; }
  BFilePanel* Panel() const { return panel_.get(); }

 protected:
  // Shows the type's control; clearing forgets the location.
  void ShowType(int32 type, bool clear);
  void SetLocation(const char* path);
  // The shared checks; false when one failed (its alert was shown).
  bool CheckFields();

  GTextView* server_;

 private:
  void ChooseFile();
  void FileChosen(BMessage* message);
  void DeviceChosen(BMessage* message);
  void TapeChosen(BMessage* message);

  int32 type_;
  BPath location_;
  QRadioButton* file_;
  QRadioButton* device_;
  QRadioButton* tape_;
  QRadioButton* network_;
  QPushButton* locationButton_;
  MarkMenu* devices_;
  MarkMenu* tapes_;
  QLabel* serverLabel_;
  QLabel* locationLine_;
  NSVFilter* nameToServer_ = nullptr;
  NSVFilter* serverToName_ = nullptr;
  std::unique_ptr<BFilePanel> panel_;
};
