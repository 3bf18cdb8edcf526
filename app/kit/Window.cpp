/*
 * Implements windows as objects that own a Qt widget and receive messages on the GUI thread. A
 * WindowTarget posts through a shared port: the message is queued to the application object, then
 * DispatchNow makes it the current message and DispatchMessage sends it to a handler. A quit
 * message and the close box both ask QuitRequested before calling Quit. Quit cuts the window off
 * from its port and the window list at once, and leaves the deletion to the event loop, so windows
 * must be created with new if they are to be quit.
 */
#include "app/kit/Window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <algorithm>

#include "app/kit/InterfaceDefs.h"
#include "platform/AppDefs.h"
#include "platform/Errors.h"

// Shared by a window and its targets, so a target may outlive the window and then simply reports
// that it is invalid.
struct WindowTarget::Port {
  // Cleared on the GUI thread when the window quits; read there before a
  // queued message is handed over, and anywhere to answer IsValid.
  std::atomic<BWindow*> window{nullptr};
};

namespace {

// Windows in the order they were created, from the constructor until Quit or the destructor. The
// list has no lock, so it must be used from one thread.
std::vector<BWindow*>& LiveWindows() {
  static std::vector<BWindow*> windows;
  return windows;
}

// Borrowed, never deleted here. While it is null, RestoreFrame returns false and SaveFrame does
// nothing.
WindowFrameStore* gFrameStore = nullptr;

}  // namespace

void set_window_frame_store(WindowFrameStore* store) { gFrameStore = store; }
WindowFrameStore* window_frame_store() { return gFrameStore; }

bool WindowTarget::IsValid() const { return port_ != nullptr && port_->window.load() != nullptr; }

status_t WindowTarget::PostMessage(uint32 what) const {
  return PostMessage(std::make_unique<BMessage>(what));
}

status_t WindowTarget::PostMessage(const BMessage* message) const {
  if (message == nullptr) return B_BAD_VALUE;
  return PostMessage(std::make_unique<BMessage>(*message));
}

status_t WindowTarget::PostMessage(std::unique_ptr<BMessage> message) const {
  if (message == nullptr) return B_BAD_VALUE;
  // This is only an early answer. The window may quit before the queued call runs, so the call
  // checks the port again, and B_OK means queued, not handled.
  if (!IsValid()) return B_BAD_PORT_ID;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return B_NO_INIT;
  std::shared_ptr<Port> port = port_;
  // A lambda holding a unique_ptr could not be copied; a shared_ptr keeps it copyable while it
  // waits in the queue.
  std::shared_ptr<BMessage> queued(message.release());
  QMetaObject::invokeMethod(
      app,
      [port, queued]() {
        BWindow* window = port->window.load();
        if (window == nullptr || window->IsQuitting()) return;
        window->DispatchNow(std::make_unique<BMessage>(std::move(*queued)));
      },
      Qt::QueuedConnection);
  return B_OK;
}

class BWindow::Widget_ : public QWidget {
 public:
  explicit Widget_(BWindow* window) : window_(window) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Once the window is quitting or has let go of its widget there is nobody left to ask, so the
    // close goes through.
    if (window_ == nullptr || window_->quitting_) {
      event->accept();
      return;
    }
    // The close box asks the window; it closes itself through Quit().
    event->ignore();
    window_->HandleCloseBox();
  }

 private:
  friend class BWindow;
  BWindow* window_;
};

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags)
    : port_(std::make_shared<WindowTarget::Port>()), flags_(flags) {
  Widget_* widget = new Widget_(this);
  widget_ = widget;
  Qt::WindowFlags qtFlags = Qt::Window;
  if (type == B_BORDERED_WINDOW) {
    qtFlags |= Qt::FramelessWindowHint;
  } else {
    // CustomizeWindowHint turns off the default title bar buttons, so only those added here are
    // requested.
    qtFlags |= Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint;
    if ((flags & B_NOT_CLOSABLE) == 0) qtFlags |= Qt::WindowCloseButtonHint;
    if ((flags & B_NOT_ZOOMABLE) == 0) qtFlags |= Qt::WindowMaximizeButtonHint;
  }
  widget->setWindowFlags(qtFlags);
  if (type == B_MODAL_WINDOW) widget->setWindowModality(Qt::ApplicationModal);
  widget->setWindowTitle(QString::fromUtf8(title != nullptr ? title : ""));
  widget->setGeometry(ToQRect(frame));
  // The fixed sizes are read back from the widget, so they must come after setGeometry.
  if ((flags & B_NOT_RESIZABLE) != 0) widget->setFixedSize(widget->size());
  if ((flags & B_NOT_H_RESIZABLE) != 0) widget->setFixedWidth(widget->width());
  if ((flags & B_NOT_V_RESIZABLE) != 0) widget->setFixedHeight(widget->height());
  port_->window.store(this);
  LiveWindows().push_back(this);
}

// Also serves a window deleted without Quit; after Quit, clearing the port and the list again
// changes nothing.
BWindow::~BWindow() {
  port_->window.store(nullptr);
  auto& windows = LiveWindows();
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
  if (widget_ != nullptr) {
    // The back pointer is cut first, so that a close event during deletion can't call into a
    // window that is being destroyed.
    static_cast<Widget_*>(widget_.data())->window_ = nullptr;
    delete widget_.data();
  }
}

void BWindow::MessageReceived(BMessage* message) {}

bool BWindow::QuitRequested() { return true; }

void BWindow::Pulse() {}

void BWindow::DispatchMessage(BMessage* message) {
  // A quit message is used up here and does not reach MessageReceived.
  if (message->what == B_QUIT_REQUESTED) {
    if (QuitRequested()) Quit();
    return;
  }
  MessageReceived(message);
}

void BWindow::DispatchNow(std::unique_ptr<BMessage> message) {
  if (quitting_ || message == nullptr) return;
  // A nested dispatch (a modal loop inside a handler) keeps the outer
  // message as it was.
  std::unique_ptr<BMessage> outer = std::move(current_);
  current_ = std::move(message);
  DispatchMessage(current_.get());
  current_ = std::move(outer);
}

bool BWindow::HandleCloseBox() {
  if (QuitRequested()) {
    Quit();
    return true;
  }
  return false;
}

status_t BWindow::PostMessage(uint32 what) { return Target().PostMessage(what); }

status_t BWindow::PostMessage(const BMessage* message) { return Target().PostMessage(message); }

WindowTarget BWindow::Target() const { return WindowTarget(port_); }

void BWindow::Show() {
  if (widget_ != nullptr) widget_->show();
}

void BWindow::Hide() {
  if (widget_ != nullptr) widget_->hide();
}

bool BWindow::IsHidden() const { return widget_ == nullptr || widget_->isHidden(); }

void BWindow::Activate() {
  if (widget_ == nullptr) return;
  widget_->show();
  widget_->raise();
  widget_->activateWindow();
}

void BWindow::Quit() {
  if (quitting_) return;
  // Set before anything else, so that a repeated Quit returns early and can't queue a second
  // deletion, and a close event from now on is accepted without asking.
  quitting_ = true;
  // From here new posts get B_BAD_PORT_ID, and messages already queued are dropped when their turn
  // comes.
  port_->window.store(nullptr);
  if (pulse_ != nullptr) pulse_->stop();
  if (widget_ != nullptr) widget_->hide();
  auto& windows = LiveWindows();
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr) {
    // Quit is called from the window's own handlers, whose callers still use the object when it
    // returns, so it must not be deleted on the spot.
    QMetaObject::invokeMethod(
        app, [this]() { delete this; }, Qt::QueuedConnection);
  }
}

BRect BWindow::Frame() const {
  if (widget_ == nullptr) return BRect();
  return ToBRect(widget_->geometry());
}

BRect BWindow::Bounds() const {
  BRect frame = Frame();
  frame.OffsetTo(0, 0);
  return frame;
}

void BWindow::MoveTo(float left, float top) {
  if (widget_ == nullptr) return;
  QRect geometry = widget_->geometry();
  geometry.moveTo(static_cast<int>(left), static_cast<int>(top));
  widget_->setGeometry(geometry);
}

void BWindow::ResizeTo(float width, float height) {
  if (widget_ == nullptr) return;
  // Width and height are distances between the edges, so 100 means 101 pixels. Clamping to the
  // widget's limits leaves a fixed-size window as it is.
  QSize size(static_cast<int>(width) + 1, static_cast<int>(height) + 1);
  size = size.expandedTo(widget_->minimumSize()).boundedTo(widget_->maximumSize());
  widget_->resize(size);
}

void BWindow::SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight) {
  if (widget_ == nullptr) return;
  widget_->setMinimumSize(static_cast<int>(minWidth) + 1, static_cast<int>(minHeight) + 1);
  widget_->setMaximumSize(static_cast<int>(maxWidth) + 1, static_cast<int>(maxHeight) + 1);
}

void BWindow::SetTitle(const char* title) {
  if (widget_ != nullptr) widget_->setWindowTitle(QString::fromUtf8(title != nullptr ? title : ""));
}

std::string BWindow::Title() const {
  if (widget_ == nullptr) return std::string();
  return widget_->windowTitle().toStdString();
}

void BWindow::SetPulseRate(bigtime_t rate) {
  if (rate <= 0) {
    if (pulse_ != nullptr) pulse_->stop();
    return;
  }
  if (pulse_ == nullptr) {
    // As a child of the widget, the timer is deleted along with it.
    pulse_ = new QTimer(widget_);
    QObject::connect(pulse_, &QTimer::timeout, widget_, [this]() {
      if (!quitting_) Pulse();
    });
  }
  // Converts microseconds to QTimer's milliseconds: 500000 gives 500, while 400 would give 0 and
  // is raised to 1, since a zero interval fires on every pass of the event loop.
  pulse_->start(static_cast<int>(std::max<bigtime_t>(1, rate / 1000)));
}

bool BWindow::RestoreFrame(const char* name) {
  if (gFrameStore == nullptr || name == nullptr) return false;
  BRect frame;
  // A missing or invalid stored frame leaves the window where it is.
  if (!gFrameStore->LoadFrame(name, &frame) || !frame.IsValid()) return false;
  MoveTo(frame.left, frame.top);
  ResizeTo(frame.Width(), frame.Height());
  return true;
}

void BWindow::SaveFrame(const char* name) const {
  if (gFrameStore == nullptr || name == nullptr) return;
  gFrameStore->SaveFrame(name, Frame());
}

int32 BWindow::CountWindows() { return static_cast<int32>(LiveWindows().size()); }

// Indexes shift down when an earlier window quits, so a loop that closes windows must look them up
// afresh.
BWindow* BWindow::WindowAt(int32 index) {
  auto& windows = LiveWindows();
  if (index < 0 || index >= static_cast<int32>(windows.size())) return nullptr;
  return windows[index];
}
