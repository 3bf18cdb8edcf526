// The daemon's "Waiting thread": sleeps until a deadline on the wall clock,
// then runs the scheduled action once. A stop ends the thread only while it
// still waits; a thread already running its action is left to finish it.
//
// The deadline is a time of the real-time clock, not a length of time: a
// machine that was suspended, or whose clock was set, wakes the thread at the
// scheduled moment, or at once when that moment has passed meanwhile.
// Threads: Start, Stop and the questions from any thread (locked); the action
// runs on the waiting thread itself.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/OS.h"
#include "platform/SupportDefs.h"

class WaitingThread {
 public:
  typedef void (*action_func)(void* cookie);
  static constexpr const char* kDefaultName = "Waiting thread";

  // name: the thread's name ("Waiting thread" unless given).
  WaitingThread(action_func action, void* cookie, const char* name = kDefaultName);
  // Stops the thread if it still waits, then waits for it to end.
  ~WaitingThread();

  // Starts the thread (priority 10). B_NO_MORE_THREADS
  // when it cannot be made. deadline: microseconds since the epoch on the
  // real-time clock; one in the past runs the action at once.
  status_t Start(bigtime_t deadline);

  // True when the thread was still waiting and has now ended without running
  // the action; false when it was already past its wait (or never started).
  bool Stop();

  bool IsWaiting() const;
  // True once the thread has ended (stopped, or done with its action).
  bool HasEnded() const;
  // Waits until the thread has ended.
  void WaitForEnd();

  // Microseconds since the epoch on the real-time clock.
  static bigtime_t RealTimeNow();

 private:
  enum State { kNotStarted, kWaiting, kRunning, kEnded };

  static int32 Entry(void* self);
  void Run();

  action_func action_;
  void* cookie_;
  std::string name_;
  bigtime_t deadline_;
  mutable std::mutex lock_;
  std::condition_variable wakeUp_;
  State state_;
  bool stopRequested_;
  thread_id thread_;
};
