// BLocker: a recursive lock that knows which thread holds it and how often.
// Loopers hold theirs while they handle a message; worker threads take a
// window's lock to update it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/SupportDefs.h"

class BLocker {
 public:
  BLocker();
  explicit BLocker(const char* name, bool benaphoreStyle = true);
  ~BLocker();
  BLocker(const BLocker&) = delete;
  BLocker& operator=(const BLocker&) = delete;

  bool Lock();
  // B_OK, B_TIMED_OUT, or B_WOULD_BLOCK for a timeout of 0.
  status_t LockWithTimeout(bigtime_t timeout);
  // An unlock by a thread that does not hold the lock is ignored.
  void Unlock();

  // Whether the calling thread holds the lock.
  bool IsLocked() const;
  // The holder, or -1.
  thread_id LockingThread() const;
  // How many times the holder has locked it (0 when free).
  int32 CountLocks() const;
  const char* Name() const;

  // Lets the calling thread give up the lock completely (and take it back,
  // as often as before), for a looper that must wait for its own thread.
  int32 UnlockFully();
  void RelockFully(int32 count);

 private:
  mutable std::mutex lock_;
  std::condition_variable released_;
  std::string name_;
  thread_id owner_ = -1;
  int32 count_ = 0;
};

#include "platform/Autolock.h"
