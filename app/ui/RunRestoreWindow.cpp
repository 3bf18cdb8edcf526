/*
 * Runs a restore in its own window; the maker comes with each window, and an empty one makes it
 * quit.
 */
#include "app/ui/RunRestoreWindow.h"

#include "platform/AppDefs.h"

const JobWindow::Look RunRestoreWindow::kLook = {
    "RunRestoreWindow",
    kTextRestoreRunning,
    "RunRestoreView",
    kTextCurrentlyRestoring,
    false,
    true,
    true,
};

RunRestoreWindow::RunRestoreWindow(BRect frame, const job_maker& maker) : JobWindow(frame, kLook) {
  if (!maker) {
    PostMessage(B_QUIT_REQUESTED);
    return;
  }
  StartJob(maker(Host()));
}
