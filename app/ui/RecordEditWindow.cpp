/*
 * Runs the OK and Cancel cycle shared by the record editors. A subclass constructor places its
 * controls and then calls FinishLayout; on OK, its Validate turns the fields into a report. That
 * report goes to the list window, which takes over the record it points to, and this window then
 * quits. A null report means that the input was refused and leaves the window open.
 */
#include "app/ui/RecordEditWindow.h"

#include <QPushButton>

#include "app/kit/Alert.h"
#include "app/ui/EditorView.h"
#include "app/ui/GTextView.h"
#include "platform/AppDefs.h"
#include "platform/Archivable.h"
#include "settings/StringTable.h"

namespace {

constexpr uint32 kOK = '  OK';
constexpr uint32 kCancel = 'Cncl';

}  // namespace

RecordEditWindow::RecordEditWindow(BRect frame, const char* className, TextId titleId,
                                   BWindow* list, uint32 flags)
    : BWindow(frame, LoadString(titleId), B_TITLED_WINDOW, B_NOT_CLOSABLE | B_NOT_ZOOMABLE | flags),
      list_(list != nullptr ? list->Target() : WindowTarget()),
      className_(className) {
  view_ = new EditorView(this, className);
}

void RecordEditWindow::FinishLayout(BRect cancelFrame, BRect okFrame) {
  view_->AddButton(cancelFrame, kTextCancel, kCancel);
  view_->AddButton(okFrame, kTextOk, kOK)->setDefault(true);
  RestoreFrame(className_);
  // name_ stays null unless a subclass has created the field before this call.
  if (name_ != nullptr) name_->MakeFocus(true);
}

void RecordEditWindow::MessageReceived(BMessage* message) {
  switch (message->what) {
    case kOK: {
      std::unique_ptr<BMessage> report = Validate();
      if (report == nullptr) break;
      if (!list_.IsValid()) {
        // The list window is gone: nobody takes the new record over.
        for (const char* field : {"catalog", "media", "selector"}) {
          void* record = nullptr;
          // FindPointer fails for fields the report does not carry, so only a record that is
          // present gets deleted.
          if (report->FindPointer(field, &record) == B_OK) delete static_cast<BArchivable*>(record);
        }
      } else {
        // The message is moved away, so report must not be used after this.
        list_.PostMessage(std::move(report));
      }
      PostMessage(B_QUIT_REQUESTED);
      break;
    }
    case kCancel:
      PostMessage(B_QUIT_REQUESTED);
      break;
    default:
      BWindow::MessageReceived(message);
      break;
  }
}

bool RecordEditWindow::QuitRequested() {
  // OK and Cancel both end in a quit request, so the frame is kept either way.
  SaveFrame(className_);
  return true;
}

void RecordEditWindow::ShowError(TextId textId) {
  (new BAlert("Error", LoadString(textId), LoadString(kTextOk)))->Go();
}
