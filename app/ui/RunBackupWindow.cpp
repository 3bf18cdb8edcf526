#include "app/ui/RunBackupWindow.h"

#include "app/ui/VeskApplication.h"
#include "platform/AppDefs.h"

namespace {

RunBackupWindow::job_maker& Maker() {
  static RunBackupWindow::job_maker maker;
  return maker;
}

}  // namespace

const JobWindow::Look RunBackupWindow::kLook = {
    "RunBackupWindow", 11, "RunBackupView", 0, true, true, true,
};

void RunBackupWindow::SetJobMaker(job_maker maker) { Maker() = std::move(maker); }

RunBackupWindow::RunBackupWindow(BRect frame, BMessage* message) : JobWindow(frame, kLook) {
  std::unique_ptr<BMessage> owned(message);
  bool remote = owned != nullptr && owned->IsSourceRemote();
  if (!Maker() || owned == nullptr) {
    // Nothing can run: the window closes again at once.
    PostMessage(B_QUIT_REQUESTED);
    return;
  }
  std::unique_ptr<Job> job = Maker()(Host(), std::move(owned), remote);
  if (job == nullptr) {
    PostMessage(B_QUIT_REQUESTED);
    return;
  }
  StartJob(std::move(job));
}

void RunBackup(BMessage* message) {
  RunBackupWindow* window = new RunBackupWindow(BRect(80, 60, 380, 180), message);
  window->Show();
}
