/*
 * Turns the messages of the main window's buttons, and the answers of the windows they open, into
 * new windows and stored settings. Almost everything passes through MessageReceived: a chooser or
 * editor gets this window as its target and later answers with a message, whose handler stores the
 * value and updates the Automate tab. Daemon requests are passed on to the application. The count
 * of running jobs, also kept by messages, decides whether the window may close.
 */
#include "app/ui/VeskWindow.h"

#include <QCheckBox>
#include <cstring>

#include "app/ui/AutomateView.h"
#include "app/ui/BackupWindow.h"
#include "app/ui/CatalogChooser.h"
#include "app/ui/CatalogWindow.h"
#include "app/ui/DRWindow.h"
#include "app/ui/DuplicateVolumeWind.h"
#include "app/ui/MediaChooser.h"
#include "app/ui/MediaWindow.h"
#include "app/ui/RebuildWindow.h"
#include "app/ui/RestoreWindow.h"
#include "app/ui/SelectorChooser.h"
#include "app/ui/SelectorWindow.h"
#include "app/ui/TapeOpsWindow.h"
#include "app/ui/VeskApplication.h"
#include "app/ui/VeskView.h"
#include "app/ui/WhenWindow.h"
#include "platform/AppDefs.h"
#include "settings/GPreferences.h"
#include "settings/StringTable.h"

namespace {

constexpr uint32 kOpenBackup = 'iBkp';
constexpr uint32 kOpenRestore = 'iRst';
constexpr uint32 kOpenCopy = 'Copy';
constexpr uint32 kOpenDuplicate = 'iDup';
constexpr uint32 kCatalogChosen = 'Ctlg';
constexpr uint32 kTimeChosen = 'TmCh';
constexpr uint32 kToggleAutomatic = 'Auto';
constexpr uint32 kMediaChosen = 'Meda';
constexpr uint32 kTapeClosed = 'TpCl';
constexpr uint32 kOpenTapeOps = 'TpOp';
constexpr uint32 kJobOpened = 'ABRw';
constexpr uint32 kJobClosed = 'SBRw';
constexpr uint32 kChooseCatalog = 'CCtg';
constexpr uint32 kRepair = 'tRpr';
constexpr uint32 kChooseSelector = 'CSct';
constexpr uint32 kCatalogs = 'sNcg';
constexpr uint32 kSelectors = 'sSlc';
constexpr uint32 kMedia = 'sMda';
constexpr uint32 kWhen = 'aWhn';

// Shows a window just made; it then restores its own stored frame.
void ShowWindow(BWindow* window) { window->Show(); }

}  // namespace

VeskWindow::VeskWindow(BRect frame)
    : BWindow(frame, LoadString(kTextTandroBackup), B_TITLED_WINDOW,
              B_NOT_RESIZABLE | B_NOT_ZOOMABLE) {
  // The sender keeps a copy of the target instead of a pointer to this window. Buttons therefore
  // post a message and return, and the work is done later in MessageReceived.
  WindowTarget self = Target();
  view_ = new VeskView(
      Widget(), [self](uint32 what) { self.PostMessage(what); },
      [](uint32 what) {
        if (GuiApplication* app = GuiApplication::Current()) app->PostToGui(what);
      });
  view_->setGeometry(0, 0, Widget()->width(), Widget()->height());
}

VeskWindow::~VeskWindow() = default;

void VeskWindow::MessageReceived(BMessage* message) {
  switch (message->what) {
    case kOpenBackup:
      (new BackupWindow(BRect(120, 30, 495, 440)))->Show();
      break;
    case kOpenRestore:
      (new RestoreWindow(BRect(120, 80, 420, 380)))->Show();
      break;
    case kOpenCopy:
      ShowWindow(new DuplicateVolumeWind(BRect(120, 80, 495, 290)));
      break;
    case kOpenDuplicate:
      ShowWindow(new DRWindow(BRect(120, 80, 340, 180)));
      break;
    case kCatalogChosen:
      CatalogChosen(message);
      break;
    case kTimeChosen:
      TimeChosen(message);
      break;
    case kToggleAutomatic:
      ToggleAutomatic();
      break;
    case kMediaChosen:
      OpenRebuild(message);
      break;
    case kRestartDaemonMessage:
    case kEmptyLogMessage:
      // Daemon control belongs to the application.
      if (GuiApplication* app = GuiApplication::Current()) app->PostToGui(message->what);
      break;
    case kChooseCatalog:
      ShowWindow(new CatalogChooser(BRect(120, 80, 500, 320), this));
      break;
    case kRepair:
      ShowWindow(new MediaChooser(BRect(120, 80, 500, 320), this));
      break;
    case kChooseSelector:
      ShowWindow(new SelectorChooser(BRect(120, 80, 500, 320), this));
      break;
    case kCatalogs:
      ShowWindow(new CatalogWindow(BRect(120, 80, 500, 340)));
      break;
    case kSelectors:
      ShowWindow(new SelectorWindow(BRect(120, 80, 500, 340)));
      break;
    case kMedia:
      ShowWindow(new MediaWindow(BRect(120, 80, 500, 340)));
      break;
    case kWhen:
      ShowWindow(new WhenWindow(BRect(120, 80, 500, 290), this));
      break;
    case kOpenTapeOps:
      OpenTapeOps();
      break;
    case kTapeClosed:
      // Without this reset the next request would activate a window that has already closed.
      tapeWindow_ = nullptr;
      break;
    case kJobOpened:
      // Every opened job has to be matched by one closed message; a missing one would keep the
      // count above 0 and the main window could never close.
      runningJobs_++;
      break;
    case kJobClosed:
      runningJobs_--;
      break;
    default:
      BWindow::MessageReceived(message);
      break;
  }
}

// At most one tape operations window: a second Tape brings it forward.
void VeskWindow::OpenTapeOps() {
  if (tapeWindow_ != nullptr) {
    tapeWindow_->Activate();
    return;
  }
  tapeWindow_ = new TapeOpsWindow(Target());
  tapeWindow_->Show();
}

void VeskWindow::CatalogChosen(BMessage* message) {
  const char* catalog = nullptr;
  // An answer without its field changes neither the store nor the label.
  if (message->FindString("catalog", &catalog) != B_OK) return;
  gBackupSettings.AddString("Catalog", catalog);  // a failed write is not reported
  view_->Automate()->SetCatalogText(QString::fromUtf8(catalog));
}

void VeskWindow::TimeChosen(BMessage* message) {
  int32 time = 0;
  if (message->FindInt32("time", &time) != B_OK) return;
  gDaemonSettings.AddInt32("When", time);
  // The same 32 bits are stored signed and shown unsigned, since days, hour and minute are packed
  // into them.
  view_->Automate()->SetWhenValue(static_cast<uint32>(time));
}

void VeskWindow::ToggleAutomatic() {
  int32 automatically = 0;
  // A setting that was never stored counts as off, so the first toggle stores 1 and the second 0.
  if (gDaemonSettings.FindInt32("Automatically", automatically) != B_OK) automatically = 0;
  int32 now = automatically != 0 ? 0 : 1;
  gDaemonSettings.AddInt32("Automatically", now);
  // The box is set from the value just stored, not from the click, so box and store agree even if
  // the request did not come from the box.
  view_->Automate()->AutoBox()->setChecked(now != 0);
}

void VeskWindow::OpenRebuild(BMessage* message) {
  const char* media = nullptr;
  if (message->FindString("media", &media) != B_OK) return;
  // The text found belongs to the message, which does not outlast its handling, so the new window
  // is given a copy.
  RebuildWindow* window = new RebuildWindow(BRect(80, 60, 380, 180), strdup(media));
  window->Show();
}

bool VeskWindow::QuitRequested() {
  // Refusing comes first, so that a refused close neither stores the frame nor ends the
  // application.
  if (runningJobs_ > 0) return false;
  SaveFrame("VeskWindow");
  // Closing the main window ends the program: the request is posted, so the application handles it
  // after this call has returned.
  if (GuiApplication* app = GuiApplication::Current()) app->PostToGui(B_QUIT_REQUESTED);
  return true;
}
