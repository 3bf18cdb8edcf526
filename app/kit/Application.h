// BApplication on Qt: the application object whose messages are handled on
// the GUI thread (the thread that made it). PostMessage may be called from
// any thread. Run() calls ReadyToRun and then runs the event loop until
// Quit(). The default QuitRequested asks every window to quit, in the order
// they were made, and stops at the first that refuses.
#pragma once

#include <memory>
#include <string>

#include "platform/Message.h"
#include "platform/SupportDefs.h"

class QApplication;

class BApplication {
 public:
  explicit BApplication(const char* signature);
  virtual ~BApplication();
  BApplication(const BApplication&) = delete;
  BApplication& operator=(const BApplication&) = delete;

  virtual void ReadyToRun();
  virtual void MessageReceived(BMessage* message);
  virtual bool QuitRequested();
  virtual void AboutRequested();
  // B_QUIT_REQUESTED, B_ABOUT_REQUESTED, B_READY_TO_RUN and the rest.
  virtual void DispatchMessage(BMessage* message);

  // From any thread. The second form queues the message itself.
  status_t PostMessage(uint32 what);
  status_t PostMessage(const BMessage* message);
  status_t PostMessage(std::unique_ptr<BMessage> message);

  // GUI thread: ReadyToRun, then the event loop until Quit().
  void Run();
  void Quit();
  bool IsRunning() const { return running_; }

  BMessage* CurrentMessage() const { return current_.get(); }
  BMessage* DetachCurrentMessage() { return current_.release(); }
  void DispatchNow(std::unique_ptr<BMessage> message);

  const char* Signature() const { return signature_.c_str(); }

 private:
  std::string signature_;
  std::unique_ptr<QApplication> ownApplication_;
  std::unique_ptr<BMessage> current_;
  bool running_ = false;
  bool quitting_ = false;
};

extern BApplication* be_app;
