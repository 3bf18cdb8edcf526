// Sleeper: a sleep that another thread can cut short. The sleep waits on a
// condition variable; Interrupt() wakes it. Deadlines are either relative
// (monotonic clock) or wall-clock times (CLOCK_REALTIME), so a wait for a
// scheduled minute follows the system clock when it is set.
// Threads: locked; one thread sleeps on it, any other may interrupt it.
#pragma once

#include <pthread.h>
#include <time.h>

#include "platform/SupportDefs.h"

class Sleeper {
 public:
  Sleeper();
  ~Sleeper();
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;

  // B_OK once the time has passed, B_INTERRUPTED when interrupted.
  status_t SleepFor(bigtime_t microseconds);
  status_t SleepUntilRealTime(time_t when);
  status_t SleepUntilRealTime(const timespec& when);

  // Interrupts the sleep in progress, and every later one until Reset():
  // an interruption that comes just before the sleep starts is not lost.
  void Interrupt();
  // Interrupts only a sleep in progress; true when there was one.
  bool InterruptIfSleeping();
  void Reset();
  bool IsInterrupted() const;
  bool IsSleeping() const;

 private:
  status_t SleepUntil(clockid_t clock, const timespec& deadline);

  mutable pthread_mutex_t lock_;
  pthread_cond_t wakeUp_;
  bool interrupted_ = false;
  int32 sleepers_ = 0;
};
