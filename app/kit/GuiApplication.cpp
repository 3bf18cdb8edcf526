#include "app/kit/GuiApplication.h"

#include <QApplication>
#include <atomic>

#include "app/kit/Window.h"
#include "platform/AppDefs.h"
#include "platform/Errors.h"
#include "platform/Messenger.h"

namespace {

// QApplication keeps references to argc and argv for its whole life.
int gArgc = 1;
char gProgramName[] = "Vesk";
char* gArgv[] = {gProgramName, nullptr};

std::atomic<GuiApplication*> gCurrent{nullptr};

}  // namespace

GuiApplication* GuiApplication::Current() { return gCurrent.load(); }

GuiApplication::GuiApplication(const char* signature, status_t* error)
    : BApplication(signature, error) {
  if (QCoreApplication::instance() == nullptr) {
    ownApplication_ = std::make_unique<QApplication>(gArgc, gArgv);
  }
  // Windows come and go during a run; the program ends only by Quit().
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    gui->setQuitOnLastWindowClosed(false);
  }
  gCurrent.store(this);
}

GuiApplication::~GuiApplication() {
  quitting_ = true;
  GuiApplication* self = this;
  gCurrent.compare_exchange_strong(self, nullptr);
  // The looper must stop before this part of the object goes away.
  BLooper::Quit();
}

void GuiApplication::MessageReceived(BMessage* message) {
  if (message->what == B_SILENT_RELAUNCH) Relaunched();
}

void GuiApplication::AboutRequested() {}

void GuiApplication::Relaunched() {}

bool GuiApplication::QuitRequested() {
  // Each window is asked in turn, the newest first, so that the windows a
  // main window opened are asked before it; one that refuses stops the
  // sequence and the windows not yet asked stay open.
  for (;;) {
    BWindow* next = nullptr;
    for (int32 i = BWindow::CountWindows() - 1; i >= 0; i--) {
      BWindow* window = BWindow::WindowAt(i);
      if (window != nullptr && !window->IsQuitting()) {
        next = window;
        break;
      }
    }
    if (next == nullptr) return true;
    if (!next->QuitRequested()) return false;
    next->Quit();
  }
}

void GuiApplication::Dispatch(BMessage* message) {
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

void GuiApplication::DispatchNow(std::unique_ptr<BMessage> message) {
  if (message == nullptr || quitting_) return;
  std::unique_ptr<BMessage> outer = std::move(current_);
  current_ = std::move(message);
  Dispatch(current_.get());
  current_ = std::move(outer);
}

void GuiApplication::DispatchMessage(BMessage* message) {
  // The looper's thread: take the message over (with its reply target) and
  // let the GUI thread handle it.
  BMessage* detached = DetachCurrentMessage();
  std::unique_ptr<BMessage> owned(detached != nullptr ? detached : new BMessage(*message));
  PostToGui(std::move(owned));
}

status_t GuiApplication::PostToGui(uint32 what) {
  return PostToGui(std::make_unique<BMessage>(what));
}

status_t GuiApplication::PostToGui(std::unique_ptr<BMessage> message) {
  if (message == nullptr) return B_BAD_VALUE;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || quitting_) return B_BAD_PORT_ID;
  std::shared_ptr<BMessage> queued(message.release());
  QMetaObject::invokeMethod(
      app,
      [queued]() {
        GuiApplication* self = gCurrent.load();
        if (self == nullptr) return;
        self->DispatchNow(std::make_unique<BMessage>(std::move(*queued)));
      },
      Qt::QueuedConnection);
  return B_OK;
}

thread_id GuiApplication::Run() {
  if (InitCheck() == B_ALREADY_RUNNING) {
    BMessenger running(Signature());
    running.SendMessage(B_SILENT_RELAUNCH);
    return B_ALREADY_RUNNING;
  }
  status_t serving = StartServing();
  if (serving != B_OK) return serving;
  thread_id thread = Thread();
  if (!quitting_) QApplication::exec();
  BLooper::Quit();
  looperRunning_ = false;
  return thread;
}

status_t GuiApplication::StartServing() {
  if (InitCheck() != B_OK) return InitCheck();
  if (looperRunning_) return B_OK;
  // The looper only forwards: B_READY_TO_RUN, queued by the constructor,
  // comes first and reaches ReadyToRun on the GUI thread.
  thread_id thread = BLooper::Run();
  if (thread < 0) return thread;
  looperRunning_ = true;
  return B_OK;
}

void GuiApplication::Quit() {
  quitting_ = true;
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr) app->exit(0);
}
