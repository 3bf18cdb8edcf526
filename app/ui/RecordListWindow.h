// RecordListWindow: what the catalog, media and selector list windows share.
// The window holds all records of one database; New, Edit and Delete change
// them in the window only; OK rewrites the database from the list and
// Cancel drops every change. Editors opened from here report back to it and
// are closed with it, so that none outlives the records it edits.
#pragma once

#include <vector>

#include "app/kit/Window.h"
#include "app/ui/RecordFamily.h"
#include "settings/TextIds.h"

class EditorView;
class RecordListView;

class RecordListWindow : public BWindow {
 public:
  struct Codes {
    uint32 make;    // New
    uint32 edit;    // Edit
    uint32 remove;  // Delete
    uint32 report;  // a new record (pointer field) or a changed one
    const char* pointerField;
  };

  RecordListWindow(BRect frame, const char* className, TextId titleId, RecordFamily::Kind kind,
                   const Codes& codes);

  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;

  RecordListView* List() const { return list_; }

 protected:
  // The family's New window and Edit window, reporting to this window.
  virtual BWindow* MakeNewWindow() = 0;
  virtual BWindow* MakeEditWindow(BArchivable* record) = 0;

 private:
  struct OpenEditor {
    BWindow* window;
    WindowTarget target;
    BArchivable* record;  // null for a New window
  };

  void Open(BWindow* window, BArchivable* record);
  void EditRecord(int index);
  void DeleteSelected();
  void Added(BMessage* message);
  void CloseEditors(const BArchivable* record, bool all);
  void Save();

  const char* className_;
  RecordFamily family_;
  Codes codes_;
  EditorView* view_;
  RecordListView* list_;
  std::vector<OpenEditor> editors_;
};
