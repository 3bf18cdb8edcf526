// RunRestoreWindow: the window of a running restore ("Restore Running"),
// with its view RunRestoreView; the restore job's worker "restore" reads the
// chosen files back from the medium.
#pragma once

#include <functional>
#include <memory>

#include "app/ui/JobWindow.h"

class RunRestoreWindow : public JobWindow {
 public:
  typedef std::function<std::unique_ptr<Job>(JobHost* host)> job_maker;

  // maker builds the restore job around this window's host.
  RunRestoreWindow(BRect frame, const job_maker& maker);

  static const Look kLook;
};
