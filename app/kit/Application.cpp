/*
 * Turns queued messages into virtual handler calls on the GUI thread. PostMessage wraps a message
 * in a queued Qt call to DispatchNow, which makes it the current message and passes it to
 * DispatchMessage. Run calls ReadyToRun and then the event loop; Quit sets quitting_, after which
 * posting fails and messages still queued are dropped.
 */
#include "app/kit/Application.h"

#include <QApplication>

#include "app/kit/Window.h"
#include "platform/AppDefs.h"
#include "platform/Errors.h"

BApplication* be_app = nullptr;

namespace {

// QApplication keeps references to argc and argv for its whole life.
int gArgc = 1;
char gProgramName[] = "Vesk";
char* gArgv[] = {gProgramName, nullptr};

}  // namespace

BApplication::BApplication(const char* signature) : signature_(signature != nullptr ? signature : "") {
  // A QApplication that exists already is reused and not owned, so this object does not destroy
  // it.
  if (QCoreApplication::instance() == nullptr) {
    ownApplication_ = std::make_unique<QApplication>(gArgc, gArgv);
  }
  // Windows close and open during a run; the application ends only by Quit().
  if (QGuiApplication* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    gui->setQuitOnLastWindowClosed(false);
  }
  be_app = this;
}

BApplication::~BApplication() {
  if (be_app == this) be_app = nullptr;
}

void BApplication::ReadyToRun() {}

void BApplication::MessageReceived(BMessage* message) {}

void BApplication::AboutRequested() {}

bool BApplication::QuitRequested() {
  // Each window is asked in turn; one that refuses stops the sequence.
  while (BWindow::CountWindows() > 0) {
    bool askedOne = false;
    for (int32 i = 0; i < BWindow::CountWindows(); i++) {
      BWindow* window = BWindow::WindowAt(i);
      if (window == nullptr || window->IsQuitting()) continue;
      askedOne = true;
      if (!window->QuitRequested()) return false;
      window->Quit();
      // The scan starts over after each window, since quitting one may change the list and its
      // indexes.
      break;
    }
    // Only windows that are already quitting remain, so waiting here for the count to reach 0
    // would spin.
    if (!askedOne) break;
  }
  return true;
}

void BApplication::DispatchMessage(BMessage* message) {
  switch (message->what) {
    case B_QUIT_REQUESTED:
      if (QuitRequested()) Quit();
      break;
    case B_ABOUT_REQUESTED:
      AboutRequested();
      break;
    case B_READY_TO_RUN:
      ReadyToRun();
      break;
    default:
      MessageReceived(message);
      break;
  }
}

void BApplication::DispatchNow(std::unique_ptr<BMessage> message) {
  if (message == nullptr || quitting_) return;
  // A handler may run a nested event loop that dispatches another message, so the outer one is set
  // aside and restored afterwards.
  std::unique_ptr<BMessage> outer = std::move(current_);
  current_ = std::move(message);
  DispatchMessage(current_.get());
  current_ = std::move(outer);
}

status_t BApplication::PostMessage(uint32 what) { return PostMessage(std::make_unique<BMessage>(what)); }

status_t BApplication::PostMessage(const BMessage* message) {
  if (message == nullptr) return B_BAD_VALUE;
  return PostMessage(std::make_unique<BMessage>(*message));
}

status_t BApplication::PostMessage(std::unique_ptr<BMessage> message) {
  if (message == nullptr) return B_BAD_VALUE;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || quitting_) return B_BAD_PORT_ID;
  // Shared ownership keeps the queued lambda copyable, which a unique_ptr capture would not.
  std::shared_ptr<BMessage> queued(message.release());
  // The application object outlives its event loop; messages queued after
  // it was destroyed find be_app changed and are dropped.
  BApplication* self = this;
  QMetaObject::invokeMethod(
      app,
      [self, queued]() {
        if (be_app != self) return;
        self->DispatchNow(std::make_unique<BMessage>(std::move(*queued)));
      },
      Qt::QueuedConnection);
  return B_OK;
}

void BApplication::Run() {
  running_ = true;
  ReadyToRun();
  // ReadyToRun may already have called Quit; exit() has no effect before the loop starts, so the
  // flag is what prevents entering it.
  if (!quitting_) QApplication::exec();
  running_ = false;
}

void BApplication::Quit() {
  quitting_ = true;
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr) app->exit(0);
}
