/*
 * Runs a list window over one family of records, from loading them to writing them back. Button
 * presses, double clicks and editors' reports arrive as messages, and MessageReceived turns them
 * into changes to the list or into editor windows. Open notes every editor it shows in editors_
 * together with its record, so that CloseEditors can shut it before that record is deleted. The
 * database is written only by Save, on OK.
 */
#include "app/ui/RecordListWindow.h"

#include <string>

#include "app/kit/Alert.h"
#include "app/ui/DamagedDatabaseAlerts.h"
#include "app/ui/EditorView.h"
#include "app/ui/RecordListView.h"
#include "platform/AppDefs.h"
#include "platform/Errors.h"
#include "settings/StringTable.h"

namespace {

constexpr uint32 kOK = '  OK';
constexpr uint32 kCancel = 'Cncl';
constexpr uint32 kDoubleClick = 'DblC';
constexpr uint32 kChangedInPlace = 'Cmpt';

}  // namespace

RecordListWindow::RecordListWindow(BRect frame, const char* className, TextId titleId,
                                   RecordFamily::Kind kind, const Codes& codes)
    : BWindow(frame, LoadString(titleId), B_TITLED_WINDOW, B_NOT_CLOSABLE | B_NOT_ZOOMABLE),
      className_(className),
      family_(kind),
      codes_(codes) {
  view_ = new EditorView(this, className);
  list_ = new RecordListView(view_, BRect(20, 30, 250, 190), Target(), false);
  list_->setObjectName("list");
  // The loaded records pass to the list view, which deletes them.
  for (BArchivable* record : family_.Load()) list_->AddRecord(record);
  AlertDamagedDatabases();
  // Selecting the first row lets Edit and Delete work without a click in the list first.
  if (list_->CountRecords() > 0) list_->setCurrentRow(0);
  view_->AddButton(BRect(290, 40, 360, 70), kTextNew, codes_.make);
  view_->AddButton(BRect(290, 90, 360, 120), kTextEdit, codes_.edit);
  view_->AddButton(BRect(290, 140, 360, 170), kTextDelete, codes_.remove);
  view_->AddButton(BRect(180, 210, 250, 240), kTextCancel, kCancel);
  view_->AddButton(BRect(280, 210, 350, 240), kTextOk, kOK);
  RestoreFrame(className_);
}

void RecordListWindow::MessageReceived(BMessage* message) {
  uint32 what = message->what;
  // The codes are set per window at run time, so they can't be case labels of a switch.
  if (what == codes_.make) {
    Open(MakeNewWindow(), nullptr);
  } else if (what == codes_.edit) {
    std::vector<int> selected = list_->SelectedIndexes();
    if (!selected.empty()) EditRecord(selected[0]);
  } else if (what == kDoubleClick) {
    int32 index = -1;
    if (message->FindInt32("index", &index) == B_OK) EditRecord(index);
  } else if (what == codes_.remove) {
    DeleteSelected();
  } else if (what == codes_.report) {
    Added(message);
  } else if (what == kChangedInPlace) {
    list_->Refresh();
  } else if (what == kOK) {
    Save();
    PostMessage(B_QUIT_REQUESTED);
  } else if (what == kCancel) {
    PostMessage(B_QUIT_REQUESTED);
  } else {
    BWindow::MessageReceived(message);
  }
}

void RecordListWindow::Open(BWindow* window, BArchivable* record) {
  if (window == nullptr) return;
  // The target is kept beside the pointer because CloseEditors asks it whether the window still
  // exists before it touches the pointer.
  editors_.push_back({window, window->Target(), record});
  window->Show();
}

void RecordListWindow::EditRecord(int index) {
  BArchivable* record = list_->RecordAt(index);
  if (record == nullptr) return;
  Open(MakeEditWindow(record), record);
}

void RecordListWindow::DeleteSelected() {
  std::vector<int> selected = list_->SelectedIndexes();
  // Deleting a row moves the later ones up, so the rows go from last to first. With rows 1 and 3
  // selected, removing 1 first would turn 3 into 2.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    // Editors hold the record's pointer, so they must close before it is deleted.
    CloseEditors(list_->RecordAt(*it), false);
    list_->DeleteRecord(*it);
  }
}

void RecordListWindow::Added(BMessage* message) {
  void* pointer = nullptr;
  // A report without a pointer means that an existing record changed, so only the names need
  // rereading.
  if (message->FindPointer(codes_.pointerField, &pointer) != B_OK || pointer == nullptr) {
    list_->Refresh();
    return;
  }
  BArchivable* record = static_cast<BArchivable*>(pointer);
  if (!family_.Holds(record)) return;
  list_->AddRecord(record);
}

void RecordListWindow::CloseEditors(const BArchivable* record, bool all) {
  for (auto it = editors_.begin(); it != editors_.end();) {
    // An editor the user has closed leaves its entry behind. It is dropped here, before its stale
    // window pointer could be used below.
    if (!it->target.IsValid()) {
      it = editors_.erase(it);
      continue;
    }
    if (all || it->record == record) {
      if (!it->window->IsQuitting()) it->window->Quit();
      it = editors_.erase(it);
      continue;
    }
    ++it;
  }
}

void RecordListWindow::Save() {
  // The result is judged after the damage alerts: if one was shown, the user has been told already
  // and no second alert follows.
  status_t status = family_.Save(list_->Records());
  // A damaged database was moved aside before the list took its place.
  if (AlertDamagedDatabases() > 0 || status == B_OK) return;
  std::string text = std::string(family_.DatabaseName()) + " could not be saved: " +
                     (status > 0 ? "the write stopped short" : status_string(status)) + ".";
  (new BAlert("Error", text.c_str(), LoadString(kTextOk), nullptr, nullptr, B_WIDTH_AS_USUAL,
              B_STOP_ALERT))
      ->Go();
}

bool RecordListWindow::QuitRequested() {
  // Passing all as true closes New windows too, whose entry has a null record.
  CloseEditors(nullptr, true);
  SaveFrame(className_);
  return true;
}
