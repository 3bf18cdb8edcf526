/*
 * Runs the duplication dialog: DRView's buttons and menu send messages here, and OK hands the
 * marked path to the starter, or to a new RunDRWindow when no starter is set. Closing goes through
 * ReleaseOnce, which saves the frame a single time.
 */
#include "app/ui/DRWindow.h"

#include "app/ui/DRView.h"
#include "app/ui/MarkMenu.h"
#include "app/ui/RunDRWindow.h"
#include "settings/StringTable.h"

namespace {

constexpr uint32 kDeviceChosen = 'Rmbl';
constexpr uint32 kOK = '  OK';
constexpr uint32 kCancel = 'Cncl';

// A function-local static is built on first use and begins empty, which Accept takes as the normal
// case.
DRWindow::duplication_starter& Starter() {
  static DRWindow::duplication_starter starter;
  return starter;
}

}  // namespace

void DRWindow::SetDuplicationStarter(duplication_starter starter) {
  Starter() = std::move(starter);
}

DRWindow::DRWindow(BRect frame)
    : DialogWindow(frame, LoadString(kTextDuplicate), B_TITLED_WINDOW,
                   B_NOT_RESIZABLE | B_NOT_ZOOMABLE) {
  view_ = new DRView(this);
  RestoreFrame("DRWindow");
}

// ReleaseState must be reached from here, while the DRWindow part of the object still exists.
DRWindow::~DRWindow() { ReleaseOnce(); }

void DRWindow::MessageReceived(BMessage* message) {
  switch (message->what) {
    case kOK:
      Accept();
      break;
    case kCancel:
      Close();
      break;
    case kDeviceChosen:
      break;  // the menu marks the item itself
    default:
      DialogWindow::MessageReceived(message);
      break;
  }
}

// With no menu or no mark nothing starts, but the dialog closes all the same.
void DRWindow::Accept() {
  MarkMenu* devices = view_->Devices();
  if (devices != nullptr && devices->FindMarked() != nullptr) {
    std::string device = devices->MarkedLabel().toStdString();
    if (Starter()) {
      Starter()(device);
    } else {
      (new RunDRWindow(BRect(120, 80, 340, 170), device))->Show();
    }
  }
  Close();
}

void DRWindow::ReleaseState() { SaveFrame("DRWindow"); }
