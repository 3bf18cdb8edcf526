// BWindow on Qt: a top-level widget whose messages are handled on the GUI
// thread. PostMessage may be called from any thread; the message is queued to
// the GUI thread and handed to DispatchMessage there (B_QUIT_REQUESTED goes to
// QuitRequested, the rest to MessageReceived). Closing the window with its
// close box asks QuitRequested the same way. Quit() hides the window and
// deletes it once the GUI thread is back in its event loop; messages still
// queued for it are dropped.
//
// A WindowTarget is a copyable handle for posting to a window that may
// already be gone (posting then fails with B_BAD_PORT_ID).
#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/Message.h"
#include "platform/Rect.h"
#include "platform/SupportDefs.h"

class BWindow;
class QTimer;

enum window_type {
  B_TITLED_WINDOW = 1,
  B_BORDERED_WINDOW = 20,
  B_MODAL_WINDOW = 3,
};

enum window_flags : uint32 {
  B_NOT_MOVABLE = 0x00000001,
  B_NOT_CLOSABLE = 0x00000020,
  B_NOT_ZOOMABLE = 0x00000040,
  B_NOT_RESIZABLE = 0x00000080,
  B_NOT_H_RESIZABLE = 0x00000100,
  B_NOT_V_RESIZABLE = 0x00000200,
};

class WindowTarget {
 public:
  WindowTarget() = default;
  bool IsValid() const;
  status_t PostMessage(uint32 what) const;
  status_t PostMessage(const BMessage* message) const;
  // Queues the message itself (no copy).
  status_t PostMessage(std::unique_ptr<BMessage> message) const;

 private:
  friend class BWindow;
  struct Port;
  explicit WindowTarget(std::shared_ptr<Port> port) : port_(std::move(port)) {}
  std::shared_ptr<Port> port_;
};

// Where window frames are kept between runs; the application points it at
// its "window settings" store. Without a store frames are not kept.
class WindowFrameStore {
 public:
  virtual ~WindowFrameStore() = default;
  virtual bool LoadFrame(const char* name, BRect* frame) = 0;
  virtual void SaveFrame(const char* name, const BRect& frame) = 0;
};
void set_window_frame_store(WindowFrameStore* store);
WindowFrameStore* window_frame_store();

class BWindow {
 public:
  BWindow(BRect frame, const char* title, window_type type, uint32 flags);
  virtual ~BWindow();
  BWindow(const BWindow&) = delete;
  BWindow& operator=(const BWindow&) = delete;

  virtual void MessageReceived(BMessage* message);
  virtual bool QuitRequested();
  virtual void DispatchMessage(BMessage* message);
  // Called at the pulse rate while one is set.
  virtual void Pulse();

  // From any thread.
  status_t PostMessage(uint32 what);
  status_t PostMessage(const BMessage* message);
  WindowTarget Target() const;

  // GUI thread only from here on.
  void Show();
  void Hide();
  bool IsHidden() const;
  void Activate();
  // Hides the window and deletes it from the event loop.
  void Quit();
  bool IsQuitting() const { return quitting_; }

  // The content area in screen coordinates, and in the window's own.
  BRect Frame() const;
  BRect Bounds() const;
  void MoveTo(float left, float top);
  void ResizeTo(float width, float height);
  void SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight);
  void SetTitle(const char* title);
  std::string Title() const;
  void SetPulseRate(bigtime_t rate);

  // Moves and sizes the window to the frame kept under name; false when
  // there is none. SaveFrame keeps the current frame under name.
  bool RestoreFrame(const char* name);
  void SaveFrame(const char* name) const;

  // The message being dispatched, and taking it over (the caller owns it).
  BMessage* CurrentMessage() const { return current_.get(); }
  BMessage* DetachCurrentMessage() { return current_.release(); }

  // The top-level widget that holds the window's views.
  QWidget* Widget() const { return widget_; }

  // Live windows, in the order they were made.
  static int32 CountWindows();
  static BWindow* WindowAt(int32 index);

  // Dispatches one message on the GUI thread now (what the queue does).
  void DispatchNow(std::unique_ptr<BMessage> message);

 private:
  class Widget_;
  friend class Widget_;
  bool HandleCloseBox();

  QPointer<QWidget> widget_;
  std::shared_ptr<WindowTarget::Port> port_;
  std::unique_ptr<BMessage> current_;
  QTimer* pulse_ = nullptr;
  uint32 flags_;
  bool quitting_ = false;
};
