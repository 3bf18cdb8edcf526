// RunDVWindow: the window of a running volume copy ("Copy Running"), with
// its view RunDVView ("Currently copying:", the name in hand, Pause and
// Cancel); the copy job's worker "duplicate" copies the source volume onto
// the destination. It does not count among the main window's running jobs.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/ui/JobWindow.h"

class BVolume;

class RunDVWindow : public JobWindow {
 public:
  typedef std::function<std::unique_ptr<Job>(JobHost* host, BVolume* source, BVolume* destination,
                                             bool verify, const std::string& sourceName,
                                             const std::string& destinationName)>
      job_maker;

  // Takes over both volumes (a null one is no longer mounted: the copy
  // ends at once); the names are those the user chose.
  RunDVWindow(BRect frame, BVolume* source, BVolume* destination, bool verify,
              const std::string& sourceName = "", const std::string& destinationName = "");

  static void SetJobMaker(job_maker maker);
  static const Look kLook;
};
