// RebuildListener: what a catalog rebuild scan reports to and reads from the
// job around it (the rebuild window, or the headless front end): the latest
// find, an error alert, what it inferred for each catalog, and the pause and
// cancel requests, which the job's own thread sets while the scan polls them
// between records.
// Threads: the scan's thread calls it; only SetPaused and Cancel may come from
// another thread.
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

  // At the end of the scan, once per catalog: what the rebuild inferred for
  // it (its volumes and its selector's filter directories, and the folders
  // whose volume is not mounted), as one line of text.
  virtual void ShowCoverage(const char* catalogName, const char* text) = 0;

  // The pause and cancel requests. A job that keeps its own flags answers
  // from them; the defaults answer from the flags set here.
  virtual bool IsPaused() const { return paused_.load(); }
  virtual bool IsCancelled() const { return cancelled_.load(); }
  void SetPaused(bool paused) { paused_.store(paused); }
  void Cancel() { cancelled_.store(true); }

 private:
  std::atomic<bool> paused_{false};
  std::atomic<bool> cancelled_{false};
};
