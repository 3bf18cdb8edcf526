/*
 * Runs a volume copy in its own window, with a job from the maker set beforehand through
 * SetJobMaker.
 */
#include "app/ui/RunDVWindow.h"

#include "platform/AppDefs.h"
#include "platform/Volume.h"

namespace {

RunDVWindow::job_maker& Maker() {
  static RunDVWindow::job_maker maker;
  return maker;
}

}  // namespace

const JobWindow::Look RunDVWindow::kLook = {
    "RunDVWindow", kTextCopyRunning, "RunDVView", kTextCurrentlyCopying, false, false, false,
};

void RunDVWindow::SetJobMaker(job_maker maker) { Maker() = std::move(maker); }

RunDVWindow::RunDVWindow(BRect frame, BVolume* source, BVolume* destination, bool verify,
                         const std::string& sourceName, const std::string& destinationName)
    : JobWindow(frame, kLook) {
  if (!Maker()) {
    // With no maker to pass the volumes to, they are freed here; a null one is harmless to delete.
    delete source;
    delete destination;
    PostMessage(B_QUIT_REQUESTED);
    return;
  }
  StartJob(Maker()(Host(), source, destination, verify, sourceName, destinationName));
}
