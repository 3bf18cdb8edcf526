// GuiApplication: the application object of a windowed program. It is the
// platform's BApplication (the signature's socket, single launch, messages
// from other programs with their replies), but every message it receives is
// handed to the GUI thread, so that its handlers may open windows: Dispatch,
// MessageReceived, QuitRequested, AboutRequested and ReadyToRun all run
// there. Run() runs the Qt event loop on the calling thread (which must be
// the one that made the QApplication) until Quit(). The default
// QuitRequested asks the windows, newest first, and stops at a refusal.
#pragma once

#include <atomic>
#include <memory>

#include "platform/Application.h"
#include "platform/Message.h"

class QApplication;

class GuiApplication : public BApplication {
 public:
  explicit GuiApplication(const char* signature, status_t* error = nullptr);
  ~GuiApplication() override;

  // GUI thread.
  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;
  virtual void AboutRequested();
  // When a second start of the program hands over B_SILENT_RELAUNCH.
  virtual void Relaunched();
  virtual void Dispatch(BMessage* message);

  // From any thread: queues the message to the GUI thread directly.
  status_t PostToGui(uint32 what);
  status_t PostToGui(std::unique_ptr<BMessage> message);

  // Starts taking messages (from other programs too) without running the
  // event loop; Run() does it first. B_READY_TO_RUN comes first.
  status_t StartServing();

  // Blocks until Quit(); B_ALREADY_RUNNING after handing the running copy
  // B_SILENT_RELAUNCH.
  thread_id Run() override;
  // GUI thread: leaves the event loop.
  void Quit() override;
  bool IsQuitting() const { return quitting_; }

  // Taking over the message in hand on the GUI thread.
  BMessage* DetachCurrentGuiMessage() { return current_.release(); }
  void DispatchNow(std::unique_ptr<BMessage> message);

  static GuiApplication* Current();

 private:
  // On the looper's thread: hands the message to the GUI thread.
  void DispatchMessage(BMessage* message) override;

  std::unique_ptr<QApplication> ownApplication_;
  std::unique_ptr<BMessage> current_;
  std::atomic<bool> quitting_{false};
  bool looperRunning_ = false;
};
