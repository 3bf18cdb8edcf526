/*
 * Shows the records of one family in a list and leaves to the subclass what OK does with the
 * selection. The constructor loads the records, selects the first and lays out the buttons; the
 * buttons then send their codes to MessageReceived. Closing goes through QuitRequested, which
 * keeps the frame for the next opening.
 */
#include "app/ui/RecordChooser.h"

#include <QPushButton>

#include "app/kit/Alert.h"
#include "app/ui/EditorView.h"
#include "app/ui/RecordListView.h"
#include "platform/AppDefs.h"
#include "settings/StringTable.h"

namespace {

constexpr uint32 kOK = '  OK';
constexpr uint32 kCancel = 'Cncl';
constexpr uint32 kDoubleClick = 'DblC';

}  // namespace

RecordChooser::RecordChooser(BRect frame, const char* className, TextId titleId,
                             RecordFamily::Kind kind, BWindow* target, bool multiple)
    : BWindow(frame, LoadString(titleId), B_TITLED_WINDOW, B_NOT_ZOOMABLE),
      target_(target != nullptr ? target->Target() : WindowTarget()),
      className_(className) {
  view_ = new EditorView(this, className);
  BRect bounds = Bounds();
  list_ = new RecordListView(view_, BRect(10, 10, bounds.right - 10, bounds.bottom - 50), Target(),
                             multiple);
  list_->setObjectName("list");
  FollowAllSides(list_);
  for (BArchivable* record : RecordFamily(kind).Load()) list_->AddRecord(record);
  // An empty database leaves no row selected, so Report must cope with an empty selection.
  if (list_->CountRecords() > 0) list_->setCurrentRow(0);
  QPushButton* cancel = view_->AddButton(
      BRect(bounds.right - 180, bounds.bottom - 40, bounds.right - 110, bounds.bottom - 10),
      kTextCancel, kCancel);
  QPushButton* ok = view_->AddButton(
      BRect(bounds.right - 80, bounds.bottom - 40, bounds.right - 10, bounds.bottom - 10), kTextOk,
      kOK);
  ok->setDefault(true);
  FollowBottomRight(cancel);
  FollowBottomRight(ok);
  // Comes after the follow rules are set, so that the list and buttons adapt when the kept frame
  // differs in size from the given one.
  RestoreFrame(className_);
}

void RecordChooser::MessageReceived(BMessage* message) {
  switch (message->what) {
    case kOK:
      // Report returns false after a refusal, and the chooser then stays open for another try.
      if (Report()) PostMessage(B_QUIT_REQUESTED);
      break;
    case kCancel:
      PostMessage(B_QUIT_REQUESTED);
      break;
    // A double click is consumed here without effect; it does not act as OK.
    case kDoubleClick:
      break;
    default:
      BWindow::MessageReceived(message);
      break;
  }
}

bool RecordChooser::QuitRequested() {
  SaveFrame(className_);
  return true;
}

void RecordChooser::ShowError(TextId textId) {
  (new BAlert("Error", LoadString(textId), LoadString(kTextOk)))->Go();
}
