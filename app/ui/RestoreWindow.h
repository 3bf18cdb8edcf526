// RestoreWindow: the restore dialog ("Restore"). The user picks a catalog and
// one of its backup events, then either the files (in a FileChooser) or
// everything, and finally the folder to restore into; the running restore
// then takes the list of files over. A chosen catalog's events whose runs
// were killed on the way get their file lists back from the medium first,
// and the dialog says so.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/ui/DialogWindow.h"
#include "app/ui/SortingNotice.h"
#include "platform/EntryRef.h"
#include "store/GFileEntry.h"

class BFilePanel;
class FileListItem;
class QListWidgetItem;
class RestoreView;
class SortingWindow;

class RestoreWindow : public DialogWindow {
 public:
  static constexpr uint32 kFilesReady = 'RFls';  // "list": a std::vector<FileListItem*>*

  // What a chosen folder starts: the list, the folder, the catalog's name
  // (malloc'd) and the event's position are taken over, with the states of
  // "Verify" and "All attributes". RunRestore unless a test sets another.
  typedef std::function<void(std::vector<FileListItem*> items, const entry_ref* folder,
                             char* catalog, const GFileEntry& event, bool verify,
                             bool allAttributes)>
      restore_starter;
  static void SetRestoreStarter(restore_starter starter);

  explicit RestoreWindow(BRect frame);
  ~RestoreWindow() override;

  void MessageReceived(BMessage* message) override;

  // Reads every file of the event's file list on a helper thread and posts
  // the list to this window as 'RFls'.
  void BuildRestoreFileList(const char* eventName);

  RestoreView* View() const { return view_; }
  BFilePanel* Panel() const { return panel_.get(); }
  const char* CatalogName() const { return catalogName_; }
  const GFileEntry& EventPosition() const { return eventPosition_; }
  // How many times a catalog's events were read (each selection change to
  // another catalog reads them once).
  int32 EventLoads() const { return eventLoads_; }

 private:
  void LoadCatalogs();
  void SelectionChanged();
  void LoadEvents(const char* catalog);
  void RepairUnfinishedEvents(const char* catalog);
  bool ReadSelectedEvent(std::string* eventName);
  static QListWidgetItem* EventItem(const char* catalog, const char* event);
  void PickFiles(bool everything);
  void FilesReady(BMessage* message);
  void FolderChosen(BMessage* message);
  void ReleaseState() override;
  void FreeList();

  char* catalogName_ = nullptr;  // owned
  GFileEntry eventPosition_;
  std::vector<FileListItem*>* files_ = nullptr;  // owned with its items
  std::unique_ptr<BFilePanel> panel_;
  RestoreView* view_;
  SortingNotice notice_;
  std::thread builder_;
  std::shared_ptr<std::atomic<bool>> stop_;
  int32 eventLoads_ = 0;
};
