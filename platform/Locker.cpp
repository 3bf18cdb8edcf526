/*
 * Builds a recursive lock from a mutex and a condition variable. The mutex guards only the
 * bookkeeping and is not kept while the lock is held: a thread holds the lock by being named in
 * owner_. Between calls owner_ is -1 exactly when count_ is 0.
 */
#include "platform/Locker.h"

#include <chrono>

#include "platform/OS.h"

BLocker::BLocker() : name_("some BLocker") {}

BLocker::BLocker(const char* name, bool benaphoreStyle) : name_(name ? name : "some BLocker") {}

BLocker::~BLocker() = default;

bool BLocker::Lock() { return LockWithTimeout(B_INFINITE_TIMEOUT) == B_OK; }

status_t BLocker::LockWithTimeout(bigtime_t timeout) {
  thread_id self = find_thread(nullptr);
  std::unique_lock<std::mutex> guard(lock_);
  // Tested before any wait, since a holder would otherwise wait for itself.
  if (owner_ == self) {
    count_++;
    return B_OK;
  }
  if (owner_ != -1) {
    // This comes before the test for no limit, so Lock can wait only if B_INFINITE_TIMEOUT is
    // positive.
    if (timeout <= 0) return B_WOULD_BLOCK;
    auto isFree = [&] { return owner_ == -1; };
    if (timeout == B_INFINITE_TIMEOUT) {
      released_.wait(guard, isFree);
    } else if (!released_.wait_for(guard, std::chrono::microseconds(timeout), isFree)) {
      return B_TIMED_OUT;
    }
  }
  owner_ = self;
  count_ = 1;
  return B_OK;
}

void BLocker::Unlock() {
  std::lock_guard<std::mutex> guard(lock_);
  if (owner_ != find_thread(nullptr) || count_ == 0) return;
  if (--count_ == 0) {
    owner_ = -1;
    // Waking one waiter is enough, as only one can take the lock.
    released_.notify_one();
  }
}

bool BLocker::IsLocked() const {
  std::lock_guard<std::mutex> guard(lock_);
  return owner_ == find_thread(nullptr);
}

thread_id BLocker::LockingThread() const {
  std::lock_guard<std::mutex> guard(lock_);
  return owner_;
}

int32 BLocker::CountLocks() const {
  std::lock_guard<std::mutex> guard(lock_);
  return count_;
}

const char* BLocker::Name() const { return name_.c_str(); }

int32 BLocker::UnlockFully() {
  std::lock_guard<std::mutex> guard(lock_);
  if (owner_ != find_thread(nullptr)) return 0;
  int32 count = count_;
  owner_ = -1;
  count_ = 0;
  released_.notify_one();
  return count;
}

void BLocker::RelockFully(int32 count) {
  // UnlockFully returns 0 to a thread that held nothing, and then nothing is taken back.
  if (count <= 0) return;
  Lock();
  std::lock_guard<std::mutex> guard(lock_);
  // Lock has set the count to 1; a saved count of 3 is restored here, so three unlocks are needed
  // again.
  count_ = count;
}
