/*
 * Ties a looper's life to the serving of a signature. The constructor queues the ready message and
 * starts the listener; its result is kept and decides whether Run() starts the looper, hands over
 * to the running application or just returns the error.
 */
#include "platform/Application.h"

#include "platform/Messenger.h"
#include "platform/SignatureListener.h"

BApplication* be_app = nullptr;

BApplication::BApplication(const char* signature, status_t* error)
    : BLooper(signature), signature_(signature != nullptr ? signature : "") {
  // ReadyToRun comes before any message from outside: queued before the
  // signature is served.
  PostMessage(B_READY_TO_RUN);
  listener_ = std::make_unique<SignatureListener>(this);
  initStatus_ = listener_->Start(signature_.c_str());
  // A second application object in the same process leaves be_app pointing at the first.
  if (initStatus_ == B_OK && be_app == nullptr) be_app = this;
  if (error != nullptr) *error = initStatus_;
}

BApplication::~BApplication() {
  // The listener was given this object, so it stops before the looper quits.
  listener_->Stop();
  Quit();
  if (be_app == this) be_app = nullptr;
}

thread_id BApplication::Run() {
  if (initStatus_ == B_ALREADY_RUNNING) {
    BMessenger running(signature_.c_str());
    running.SendMessage(B_SILENT_RELAUNCH);
    return initStatus_;
  }
  if (initStatus_ != B_OK) return initStatus_;
  thread_id thread = BLooper::Run();
  if (thread < 0) return thread;
  status_t ignored;
  wait_for_thread(thread, &ignored);
  listener_->Stop();
  return thread;
}

void BApplication::ReadyToRun() {}

void BApplication::DispatchMessage(BMessage* message) {
  if (message->what == B_READY_TO_RUN) {
    ReadyToRun();
    return;
  }
  BLooper::DispatchMessage(message);
}
