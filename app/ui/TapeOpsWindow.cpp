/*
 * Runs one tape operation at a time on a helper thread, so that the window keeps responding. A
 * button's message leads to Start, which locks the view and launches the thread; the thread posts
 * its result back as kOperationDone, and Finished unlocks the view and shows any errors. The
 * window's own state is touched only in the window's methods, never by the thread.
 */
#include "app/ui/TapeOpsWindow.h"

#include <thread>

#include "app/kit/Alert.h"
#include "app/ui/TabPage.h"
#include "app/ui/TapeOpsView.h"
#include "jobs/JobText.h"
#include "media/TapeOperations.h"
#include "platform/Drivers.h"
#include "platform/Message.h"
#include "settings/StringTable.h"

namespace {

constexpr uint32 kErase = 'Erse';
constexpr uint32 kRetension = 'Rten';
constexpr uint32 kTapeClosed = 'TpCl';
// The helper thread's report: "operation" and the statuses of its steps.
constexpr uint32 kOperationDone = 'TpDn';

void ShowError(const std::string& text) {
  (new BAlert("Error", text.c_str(), LoadString(kTextOk), nullptr, nullptr, B_WIDTH_AS_USUAL,
              B_INFO_ALERT))
      ->Go();
}

// Called on the helper thread, so it shows no alerts and just returns the statuses. Any code other
// than erase and retension rewinds; Start is given only the three button codes.
TapeOpReport RunOperation(uint32 operation, const std::string& drive) {
  if (operation == kErase) return TapeOperations::Erase(drive);
  if (operation == kRetension) return TapeOperations::Retension(drive);
  return TapeOperations::Rewind(drive);
}

TextId RunningText(uint32 operation) {
  if (operation == kErase) return kTextEraseTape;
  if (operation == kRetension) return kTextRetensionTape;
  return kTextRewindTape;
}

}  // namespace

TapeOpsWindow::TapeOpsWindow(WindowTarget mainWindow)
    : BWindow(BRect(50, 40, 350, 230), LoadString(kTextTapeOperations), B_TITLED_WINDOW,
              B_NOT_RESIZABLE | B_NOT_ZOOMABLE),
      mainWindow_(std::move(mainWindow)) {
  view_ = new TapeOpsView(this);
  view_->setGeometry(0, 0, Widget()->width(), Widget()->height());
  RestoreFrame("TapeOpsWindow");
  if (languageFileUsed == 1) {
    BRect frame = Frame();
    ResizeTo(frame.Width() + 20, frame.Height());
    view_->setGeometry(0, 0, Widget()->width(), Widget()->height());
  }
}

void TapeOpsWindow::MessageReceived(BMessage* message) {
  switch (message->what) {
    case kErase:
    case kTapeRewind:
    case kRetension:
      Start(message->what);
      break;
    case kOperationDone:
      Finished(message);
      break;
    default:
      BWindow::MessageReceived(message);
      break;
  }
}

// One operation at a time; none without a chosen drive.
void TapeOpsWindow::Start(uint32 operation) {
  std::string drive = view_->ChosenDrive();
  // Locking the buttons alone would not be enough, since a second click may already be queued as a
  // message; running_ turns that one away.
  if (running_ || drive.empty()) return;
  running_ = true;
  // The text must not be empty, because ShowRunning takes an empty text to mean that nothing runs.
  view_->ShowRunning(StringText(RunningText(operation)) + QString::fromUtf8("\u2026"));
  WindowTarget self = Target();
  // The thread holds copies only: a window closed meanwhile just misses the
  // report.
  std::thread([self, operation, drive]() {
    TapeOpReport report = RunOperation(operation, drive);
    auto done = std::make_unique<BMessage>(kOperationDone);
    if (done->AddInt32("operation", static_cast<int32>(operation)) == B_OK &&
        done->AddString("drive", drive.c_str()) == B_OK &&
        done->AddInt32("open", report.open) == B_OK &&
        done->AddInt32("rewind", report.rewind) == B_OK &&
        done->AddInt32("erase", report.erase) == B_OK &&
        done->AddInt32("retension", report.retension) == B_OK)
      (void)self.PostMessage(std::move(done));  // a window gone hears nothing
  }).detach();
}

void TapeOpsWindow::Finished(BMessage* message) {
  // Unlocks before the message is read, so that a report with a missing field still leaves the
  // window usable.
  running_ = false;
  view_->ShowRunning(QString());
  int32 operation = 0;
  int32 open = B_OK, rewind = B_OK, erase = B_OK, retension = B_OK;
  const char* drive = "";
  // The statuses count only as a complete set; if one field is absent, nothing is shown.
  if (message->FindInt32("operation", &operation) != B_OK ||
      message->FindString("drive", &drive) != B_OK || message->FindInt32("open", &open) != B_OK ||
      message->FindInt32("rewind", &rewind) != B_OK ||
      message->FindInt32("erase", &erase) != B_OK ||
      message->FindInt32("retension", &retension) != B_OK)
    return;
  // A drive that cannot be opened is told only by an erase.
  if (open != B_OK) {
    // The code travelled as int32 and is cast back to compare with the unsigned constant. After a
    // failed open the other statuses are not looked at.
    if (static_cast<uint32>(operation) == kErase)
      ShowError(FillText(LoadString(kTextTapeDriveOpenError), drive));
    return;
  }
  // These tests are independent: a report in which both rewind and erase failed brings up two
  // alerts, the rewind first.
  if (rewind != B_OK) ShowError(LoadString(kTextTapeRewindError));
  if (erase != B_OK) ShowError(LoadString(kTextTapeEraseError));
  if (retension != B_OK) ShowError(LoadString(kTextTapeRetensionError));
}

// Stores the frame while the window still exists, then tells the main window if that is still
// there. Closing is allowed during an operation, which carries on in its thread.
bool TapeOpsWindow::QuitRequested() {
  SaveFrame("TapeOpsWindow");
  if (mainWindow_.IsValid()) (void)mainWindow_.PostMessage(kTapeClosed);
  return true;
}
