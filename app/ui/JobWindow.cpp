/*
 * Runs one job in a window and closes it without blocking the GUI thread. Worker news arrives as
 * message codes, and MessageReceived then takes the text or progress from host_ and passes it to
 * view_. With a job, closing takes two passes through QuitRequested: the first starts closer_ and
 * refuses, then kWorkerDone sets workerDone_ and posts the request that is granted.
 */
#include "app/ui/JobWindow.h"

#include <QEvent>

#include "platform/AppDefs.h"
#include "settings/StringTable.h"

namespace {

constexpr uint32 kJobOpened = 'ABRw';
constexpr uint32 kJobClosed = 'SBRw';
constexpr uint32 kWorkerDone = 'JDne';

WindowTarget gMainWindow;

uint32 FlagsFor(bool resizableWidth) {
  return resizableWidth ? B_NOT_ZOOMABLE : (B_NOT_ZOOMABLE | B_NOT_RESIZABLE);
}

}  // namespace

void JobWindow::SetMainWindow(WindowTarget mainWindow) { gMainWindow = std::move(mainWindow); }

JobWindow::JobWindow(BRect frame, const Look& look)
    : BWindow(frame, LoadString(look.titleText), B_TITLED_WINDOW, FlagsFor(look.resizableWidth)),
      look_(look),
      host_(Target()) {
  if (look_.countsAsRunning) gMainWindow.PostMessage(kJobOpened);
  WindowTarget self = Target();
  view_ = new JobProgressView(Widget(), look.viewName, look.operationText, look.fullIncremental,
                              [self](uint32 what) { self.PostMessage(what); });
  if (look_.statusBar) view_->UseStatusBar();
  view_->setGeometry(0, 0, Widget()->width(), Widget()->height());
  RestoreFrame(look_.frameName);
  // Minimum and maximum height are both the current height, so only the width can change. This
  // follows RestoreFrame so that the restored height is the one pinned.
  if (look_.resizableWidth) SetSizeLimits(200, 2000, Bounds().Height(), Bounds().Height());
  // RestoreFrame may have resized the window, and the resize filter is not installed yet.
  view_->setGeometry(0, 0, Widget()->width(), Widget()->height());
  // The view follows the window's size.
  class Follower : public QObject {
   public:
    Follower(QWidget* window, QWidget* view) : QObject(window), view_(view) {}
    bool eventFilter(QObject* object, QEvent* event) override {
      if (event->type() == QEvent::Resize) {
        view_->setGeometry(0, 0, static_cast<QWidget*>(object)->width(),
                           static_cast<QWidget*>(object)->height());
      }
      return false;
    }
    QWidget* view_;
  };
  Widget()->installEventFilter(new Follower(Widget(), view_));
}

// closer_ uses the raw job pointer, so it is joined before job_ goes away. A job whose end was
// never reported is stopped here instead.
JobWindow::~JobWindow() {
  host_.BeginClosing();
  if (closer_.joinable()) closer_.join();
  if (job_ != nullptr && !workerDone_) job_->QuitRequested();
}

void JobWindow::StartJob(std::unique_ptr<Job> job) {
  job_ = std::move(job);
  if (job_ != nullptr) job_->Start();
}

void JobWindow::MessageReceived(BMessage* message) {
  switch (message->what) {
    case kSetLineMessage: {
      int32 line = 0;
      // The index is checked before the cast; anything outside 0 to 2 is dropped.
      if (message->FindInt32("line", &line) != B_OK || line < 0 || line > 2) break;
      std::string text = host_.TakeLine(static_cast<JobLine>(line));
      view_->SetLine(static_cast<JobLine>(line), QString::fromStdString(text));
      break;
    }
    case kProgressMessage:
      view_->SetProgress(host_.TakeProgress());
      break;
    case 'Paus': {
      // The job may have more to pause than the host's flag (a medium's
      // scan); it gets the message first, and a flag it left alone is
      // flipped here.
      bool before = host_.Paused();
      if (!closing_ && job_ != nullptr) job_->MessageReceived(message->what);
      // If the flag was false and the job made it true, toggling again would undo the pause.
      if (host_.Paused() == before) host_.TogglePaused();
      view_->SetPaused(host_.Paused());
      break;
    }
    case 'Cncl':
      host_.Cancel();
      PostMessage(B_QUIT_REQUESTED);
      break;
    case kWorkerDone:
      workerDone_ = true;
      // Posting this message is the thread's last step, so the join is short.
      if (closer_.joinable()) closer_.join();
      PostMessage(B_QUIT_REQUESTED);
      break;
    default:
      if (!closing_ && job_ != nullptr) job_->MessageReceived(message->what);
      break;
  }
}

bool JobWindow::QuitRequested() {
  if (workerDone_ || job_ == nullptr) {
    if (job_ != nullptr && !endSaid_) {
      endSaid_ = true;
      JobEnded();
    }
    // When closing_ is set, BeginClosing has already saved the frame, before hiding the window.
    if (!closing_) SaveFrame(look_.frameName);
    if (look_.countsAsRunning) gMainWindow.PostMessage(kJobClosed);
    return true;
  }
  BeginClosing();
  return false;
}

// Runs once; later close requests return early, so closer_ is never assigned while its thread is
// still joinable.
void JobWindow::BeginClosing() {
  if (closing_) return;
  closing_ = true;
  host_.Cancel();
  host_.BeginClosing();
  // The frame is the one the user last saw.
  SaveFrame(look_.frameName);
  Hide();
  Job* job = job_.get();
  WindowTarget self = Target();
  closer_ = std::thread([job, self]() {
    job->QuitRequested();
    self.PostMessage(kWorkerDone);
  });
}
