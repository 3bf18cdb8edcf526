// RebuildListener: what a catalog rebuild scan reports to and reads from the
// job around it (the rebuild window, or the headless front end): the latest
// find, an error alert, and the pause and cancel requests, which the job's
// own thread sets while the scan polls them between records.
#pragma once

#include <atomic>

class RebuildListener {
 public:
  virtual ~RebuildListener() = default;

  // Shows one found item: "Catalog: %s", "Backup event: %s" or a path.
  virtual void SetFound(const char* text) = 0;

  // The backup event could not be written to the events database; the job
  // shows its alert ("There was a problem writing to the events database").
  virtual void ShowEventsWriteError() = 0;

  void SetPaused(bool paused) { paused_.store(paused); }
  bool IsPaused() const { return paused_.load(); }
  void Cancel() { cancelled_.store(true); }
  bool IsCancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> paused_{false};
  std::atomic<bool> cancelled_{false};
};
