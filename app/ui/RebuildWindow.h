// RebuildWindow: the window of a catalog rebuild ("Rebuilding Databases"),
// with its view RebuildView: the medium's scan runs on the worker "rebuild"
// and reports what it finds through SetFound (the "names" line).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/ui/JobWindow.h"

class RebuildWindow : public JobWindow {
 public:
  typedef std::function<std::unique_ptr<Job>(JobHost* host, const char* mediaName)> job_maker;

  // Takes over the media record's name (malloc'd).
  RebuildWindow(BRect frame, char* mediaName);
  ~RebuildWindow() override;

  // From the worker: shows text in the "names" line.
  void SetFound(const char* text);

  static void SetJobMaker(job_maker maker);
  static const Look kLook;

 private:
  char* mediaName_;
};
