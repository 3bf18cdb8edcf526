// BApplication: the application object, a looper known to other programs by
// its signature. Run() serves the signature and blocks the calling thread
// until the application quits (B_QUIT_REQUESTED). Applications are single
// launch: a second start of the same signature finds the first running, and
// Run() then hands that one B_SILENT_RELAUNCH and returns at once.
#pragma once

#include <memory>
#include <string>

#include "platform/Looper.h"

class SignatureListener;

enum : uint32 {
  // Sent to a running application when it is started again.
  B_SILENT_RELAUNCH = '_SRL',
};

class BApplication : public BLooper {
 public:
  // error (when given): B_OK, B_ALREADY_RUNNING, or why the signature
  // cannot be served.
  explicit BApplication(const char* signature, status_t* error = nullptr);
  ~BApplication() override;

  status_t InitCheck() const { return initStatus_; }
  const char* Signature() const { return signature_.c_str(); }

  // Blocks until the application quits; returns the looper's thread, or
  // the init status when it never ran.
  thread_id Run() override;
  // Called on the application's thread before any message from outside.
  virtual void ReadyToRun();
  void DispatchMessage(BMessage* message) override;

 private:
  std::string signature_;
  status_t initStatus_;
  std::unique_ptr<SignatureListener> listener_;
};

// The application object of this program, while it exists.
extern BApplication* be_app;
