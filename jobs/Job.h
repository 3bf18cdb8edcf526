// Job: the part of a job window that does not depend on how it is drawn.
// The host hands it the window's messages on the window's thread; the job
// starts its worker thread, which talks back only through the JobHost.
// Threads: Start and MessageReceived run on the host's thread, the work on the
// worker's; the outcome and the error count are atomic.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "jobs/JobClock.h"
#include "jobs/JobHost.h"
#include "platform/FileLock.h"
#include "platform/SupportDefs.h"

class Backer;

class Job {
 public:
  // How a job ended, for the front ends' exit status.
  enum class Outcome {
    kRunning,    // not ended yet
    kCompleted,  // ran to its end
    kFailed,     // stopped on an error
    kCanceled,   // the user cancelled it
  };

  explicit Job(JobHost* host) : host_(host) {}
  virtual ~Job() = default;

  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // What the window's constructor does: posts the first message to the host,
  // or B_QUIT_REQUESTED when there is nothing to run.
  virtual void Start() = 0;

  // A message the host received on its own thread, other than
  // B_QUIT_REQUESTED: kStartCatalogMessage, kPauseMessage (which flips the
  // host's pause flag unless a job has more to pause).
  virtual void MessageReceived(uint32 what) {
    if (what == kPauseMessage) host_->TogglePaused();
  }

  // The window closes: the cancel flag is set and the worker is waited for.
  // After it returns no worker runs and the host is no longer called; a job
  // that had not ended counts as cancelled.
  virtual void QuitRequested();

  Outcome GetOutcome() const { return outcome_.load(); }

  // Items (files) the job could not back up, restore or verify although the
  // job itself went on.
  int32 ItemErrors() const { return itemErrors_.load(); }

  // Where the job takes the time of day from (the system clock unless set);
  // the clock must outlive the job.
  void SetClock(JobClock* clock) { clock_ = clock; }
  JobClock* Clock() const { return clock_; }

  // A run that finds its catalog or its medium held by another run waits
  // for it (the default), showing that it waits; told not to wait, it is
  // refused at once.
  void SetWaitsForLocks(bool waits) { waitsForLocks_ = waits; }

 protected:
  JobHost* Host() const { return host_; }
  // Written by the worker or the window's thread, read by the front end.
  void SetOutcome(Outcome outcome) { outcome_.store(outcome); }
  void CountItemError() { itemErrors_.fetch_add(1); }
  // Tells the user, one alert each, of every database the store found
  // damaged since the last call, and with countAsErrors counts each as an
  // item error. With setAside, one that was left in place is moved aside
  // first: the job is about to write the databases beside it. Returns how
  // many were told.
  int32 TellDamagedDatabases(bool setAside, bool countAsErrors = true);

  // Starts the worker thread `name` (priority 10) on entry(data). When it
  // cannot be started the job fails and the host is asked to close.
  void StartWorker(int32 (*entry)(void*), const char* name, void* data);
  // Waits for the worker started last, when there is one.
  void WaitForWorker();

  // Takes a lock that another run may hold: tryLock answers B_OK once it is
  // held and B_BUSY while another run holds it. While it is busy the job
  // shows `waiting` and tries again after a short pause of its clock, until
  // it holds the lock or the cancel flag is set (B_CANCELED). A job that does
  // not wait has B_BUSY at once. Any other status ends the wait as it is.
  [[nodiscard]] status_t TakeLock(const std::function<status_t()>& tryLock,
                                  const std::string& waiting);
  // The catalog's lock ("<catalog> lock" in the settings folder), held until
  // UnlockCatalog or the end of the job; a run that writes the catalog's
  // records takes it exclusive, one that reads them shared.
  [[nodiscard]] status_t LockCatalog(const std::string& catalog, bool exclusive);
  void UnlockCatalog() { catalogLock_.Unlock(); }
  // The medium's lock, through Backer::LockMedium; location names it.
  [[nodiscard]] status_t LockMedium(Backer* medium, const std::string& location, bool exclusive,
                                    bool makeMissing);
  // The run does not start: the alert says why (`what` is "The catalog Home"
  // or "The medium /path"), the job counts as cancelled (B_CANCELED) or
  // failed, and the host is asked to close. Returns status.
  status_t RefuseRun(const std::string& what, status_t status);

 private:
  JobHost* host_;
  JobClock* clock_ = JobClock::System();
  thread_id worker_ = -1;
  bool waitsForLocks_ = true;
  FileLock catalogLock_;
  std::atomic<Outcome> outcome_{Outcome::kRunning};
  std::atomic<int32> itemErrors_{0};
};
