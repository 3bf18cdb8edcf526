// FileChooser: the picker for the files of one backup event ("File
// Chooser"). It lists the event's file list sorted by path, everything
// selected at first, with each entry's size and modification time as its
// record on a backup file says them, and hands the chosen entries to the restore dialog as
// 'RFls'. Reading the list and collecting a selection run on helper threads
// while a SortingWindow notice shows, so that lists of a hundred thousand
// entries never hold up the interface.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/DialogWindow.h"
#include "app/ui/SortingNotice.h"

class FileChooserView;
class FileListItem;
class RestoreWindow;
class SortingWindow;

class FileChooser : public DialogWindow {
 public:
  static constexpr uint32 kListRead = 'FLrd';       // "list": the items read
  static constexpr uint32 kListCollected = 'FLcl';  // "rest": the items not chosen

  // name: the file list's name (taken over, malloc'd).
  FileChooser(BRect frame, char* name, RestoreWindow* dialog);
  ~FileChooser() override;

  void MessageReceived(BMessage* message) override;

  FileChooserView* View() const { return view_; }
  // True once the list has been read and shown.
  bool IsLoaded() const { return loaded_; }
  // The notice showing now, or null.
  SortingWindow* Notice() const { return notice_.Window(); }

 private:
  void StartReading();
  void ListRead(BMessage* message);
  void Collect();
  void Collected(BMessage* message);
  void ReleaseState() override;

  char* name_;
  std::string catalogName_;  // whose medium holds the records
  WindowTarget dialog_;
  FileChooserView* view_;
  SortingNotice notice_;
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> stop_;
  bool loaded_ = false;
};
