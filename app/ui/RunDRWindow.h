// RunDRWindow: the window of a running disk duplication ("Duplication
// Running"), with its view RunDRView: a status bar (0 to 100, its text the
// operation, "Reading source disk" then "Writing destination disk") and
// Cancel. The duplication job's worker "duplicate" copies the disk.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/ui/JobWindow.h"

class RunDRWindow : public JobWindow {
 public:
  typedef std::function<std::unique_ptr<Job>(JobHost* host, const std::string& device)> job_maker;

  RunDRWindow(BRect frame, const std::string& device);

  static void SetJobMaker(job_maker maker);
  static const Look kLook;
};
