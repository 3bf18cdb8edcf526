/*
 * Starts a rebuild job through a maker function registered beforehand, so this window needs no
 * knowledge of the concrete job; SetJobMaker must run before a window is constructed.
 */
#include "app/ui/RebuildWindow.h"

#include <cstdlib>

#include "platform/AppDefs.h"

namespace {

// A local static is built on first use, whatever the order of static initialization.
RebuildWindow::job_maker& Maker() {
  static RebuildWindow::job_maker maker;
  return maker;
}

}  // namespace

const JobWindow::Look RebuildWindow::kLook = {
    "RebuildWindow", kTextRebuildingDatabases, "RebuildView", kTextFound, false, false, false,
};

void RebuildWindow::SetJobMaker(job_maker maker) { Maker() = std::move(maker); }

RebuildWindow::RebuildWindow(BRect frame, char* mediaName)
    : JobWindow(frame, kLook), mediaName_(mediaName) {
  if (!Maker() || mediaName_ == nullptr) {
    // Posted, so the window quits only after construction is over.
    PostMessage(B_QUIT_REQUESTED);
    return;
  }
  StartJob(Maker()(Host(), mediaName_));
}

// The name came from malloc, hence free and not delete.
RebuildWindow::~RebuildWindow() { free(mediaName_); }

void RebuildWindow::SetFound(const char* text) { Host()->SetLine(JobLine::kNames, text); }
