// The heart of the scheduler daemon: reads the schedule, computes the wait
// to the next scheduled minute and keeps at most one "Waiting thread" asleep
// until then. The daemon application owns one and hands it the store, the
// log and what to do at the scheduled minute.
// Threads: every call is serialised by its lock, whichever thread makes it; the
// scheduled action runs on the waiting thread.
#pragma once

#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "daemon/DaemonLog.h"
#include "daemon/WaitingThread.h"
#include "platform/SupportDefs.h"

class DaemonScheduler {
 public:
  // Where the schedule comes from: "When" and "Automatically" of the
  // "daemon settings" store.
  class ScheduleSource {
   public:
    virtual ~ScheduleSource() = default;
    virtual status_t GetWhen(int32* when) = 0;
    virtual status_t GetAutomatically(int32* automatically) = 0;
  };
  typedef WaitingThread::action_func action_func;
  typedef time_t (*clock_func)();

  // Nothing is owned; all three must outlive the scheduler.
  DaemonScheduler(ScheduleSource* source, const DaemonLog* log, action_func atScheduledMinute,
                  void* cookie);
  // Stops a waiting thread and waits for one that is starting a backup.
  ~DaemonScheduler();

  // Replaces the waiting thread by one for the present schedule; none when
  // "Automatically" is off or the schedule has no time. Calls are
  // serialised, whichever thread makes them.
  void StartWaitingThread();
  // The same for a change of the store, except once the recorded thread is
  // past its wait (starting a backup, or done with it): then nothing changes
  // until the next StartWaitingThread, which the end of that run brings (so
  // a scheduled minute never starts two backups).
  void Reschedule();
  // Stops the waiting thread if it still waits; one that is already past its
  // wait (starting a backup) is left to finish.
  void StopWaitingThread();

  // Reads "When" and computes the wait from the present; logs and fails when
  // there is no usable schedule.
  status_t CalculateTimeToWait();

  bigtime_t Wait() const;
  bool IsWaiting() const;

  // The present time in seconds (tests fix it).
  void SetClock(clock_func clock) { clock_ = clock; }
  // Seconds added to the present when the schedule is computed; the wait
  // still ends on the real clock. For tests only (see VeskDaemon.h).
  void SetClockShift(int64 seconds) { clockShift_ = seconds; }

  // Called when no waiting thread can be created (the daemon then quits).
  void SetSpawnFailureHandler(void (*handler)(void* cookie)) { spawnFailed_ = handler; }

 private:
  void StopLocked();
  void ForgetFinishedThreads();

  ScheduleSource* source_;
  const DaemonLog* log_;
  action_func action_;
  void* cookie_;
  clock_func clock_;
  int64 clockShift_;
  void (*spawnFailed_)(void* cookie);

  mutable std::recursive_mutex lock_;
  bigtime_t wait_;
  time_t computedAt_;
  std::unique_ptr<WaitingThread> waiting_;
  // Threads that were past their wait when replaced; ended before the
  // scheduler goes.
  std::vector<std::unique_ptr<WaitingThread>> finishing_;
};
