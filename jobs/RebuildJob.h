// RebuildJob: the catalog rebuild, the logic of the rebuild window. Its
// worker thread "rebuild" reads the chosen media record, makes the medium
// and hands the whole medium to the medium's rebuild scan, which recreates
// the catalogs, selectors, events and file lists it finds. The scan reports
// its finds to the job's "names" line and polls the job's pause and cancel;
// at its end it says, one alert per catalog, which volumes and filter
// directories it gave the catalog.
#pragma once

#include <string>

#include "jobs/Job.h"
#include "media/RebuildListener.h"
#include "platform/SupportDefs.h"

class Backer;
class GMedia;

class RebuildJob : public Job, public RebuildListener {
 public:
  RebuildJob(JobHost* host, const char* mediaName);
  ~RebuildJob() override;

  void Start() override;

  // RebuildListener. The scan reads the host's own pause and cancel flags.
  void SetFound(const char* text) override;
  void ShowEventsWriteError() override;
  // An alert titled "Catalog NAME" with the text, and the button OK.
  void ShowCoverage(const char* catalogName, const char* text) override;
  bool IsPaused() const override;
  bool IsCancelled() const override;

  // The catalogs the scan reported ("Catalog: %s" finds).
  int32 CatalogsFound() const { return catalogsFound_; }

 private:
  static int32 thread_func(void* data);
  status_t Rebuild();
  // Says why the scan did not run to its end: the medium's refusal of its
  // location, or the failing status.
  void ShowRebuildFailure(const GMedia& media, const Backer& medium, status_t status);

  std::string mediaName_;
  bool hasName_;
  int32 catalogsFound_ = 0;
};
