/*
 * Opens the window for a disk duplication and starts the job that the stored maker builds for the
 * device; with no maker set beforehand, the window quits instead.
 */
#include "app/ui/RunDRWindow.h"

#include "platform/AppDefs.h"

namespace {

RunDRWindow::job_maker& Maker() {
  static RunDRWindow::job_maker maker;
  return maker;
}

}  // namespace

const JobWindow::Look RunDRWindow::kLook = {
    "RunDRWindow", kTextDuplicationRunning,
    "RunDRView",   kTextReadingSourceDisk,
    false,         false,
    false,         true,
};

void RunDRWindow::SetJobMaker(job_maker maker) { Maker() = std::move(maker); }

RunDRWindow::RunDRWindow(BRect frame, const std::string& device) : JobWindow(frame, kLook) {
  if (!Maker()) {
    PostMessage(B_QUIT_REQUESTED);
    return;
  }
  StartJob(Maker()(Host(), device));
}
