/*
 * Blocks a thread on a condition variable until a deadline passes or interrupted_ is set. Relative
 * and wall-clock sleeps both become a clock and an absolute deadline for SleepUntil, which counts
 * itself in sleepers_ while it waits. The flag stays set until Reset, so later sleeps return at
 * once. lock_ guards the flag and the count.
 */
#include "platform/Sleeper.h"

#include <cerrno>

namespace {

bool Reached(clockid_t clock, const timespec& deadline) {
  timespec now;
  clock_gettime(clock, &now);
  return now.tv_sec > deadline.tv_sec ||
         (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

}  // namespace

Sleeper::Sleeper() {
  pthread_mutex_init(&lock_, nullptr);
  pthread_cond_init(&wakeUp_, nullptr);
}

Sleeper::~Sleeper() {
  pthread_cond_destroy(&wakeUp_);
  pthread_mutex_destroy(&lock_);
}

status_t Sleeper::SleepFor(bigtime_t microseconds) {
  // About a century at most, so that the deadline cannot overflow.
  constexpr bigtime_t kLongest = bigtime_t(100) * 365 * 24 * 3600 * 1000000;
  if (microseconds < 0) microseconds = 0;
  if (microseconds > kLongest) microseconds = kLongest;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += microseconds / 1000000;
  // The sum can pass one second and is carried below: 1500000 microseconds on top of 0.7 s adds 1
  // s and 500000000 ns, and the resulting 1200000000 ns becomes one more second and 200000000 ns.
  deadline.tv_nsec += (microseconds % 1000000) * 1000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec++;
    deadline.tv_nsec -= 1000000000;
  }
  return SleepUntil(CLOCK_MONOTONIC, deadline);
}

status_t Sleeper::SleepUntilRealTime(time_t when) {
  timespec deadline = {when, 0};
  return SleepUntil(CLOCK_REALTIME, deadline);
}

status_t Sleeper::SleepUntilRealTime(const timespec& when) {
  return SleepUntil(CLOCK_REALTIME, when);
}

status_t Sleeper::SleepUntil(clockid_t clock, const timespec& deadline) {
  pthread_mutex_lock(&lock_);
  sleepers_++;
  // Tested again after each wake, so a spurious one does not end the sleep. The flag is read under
  // lock_, which the wait gives up only as it blocks, so an interrupt cannot fall between test and
  // wait.
  while (!interrupted_ && !Reached(clock, deadline)) {
    int error = pthread_cond_clockwait(&wakeUp_, &lock_, clock, &deadline);
    if (error != 0 && error != ETIMEDOUT && error != EINTR) break;
  }
  sleepers_--;
  // The flag wins when the deadline has passed as well.
  status_t result = interrupted_ ? B_INTERRUPTED : B_OK;
  pthread_mutex_unlock(&lock_);
  return result;
}

void Sleeper::Interrupt() {
  pthread_mutex_lock(&lock_);
  interrupted_ = true;
  pthread_cond_broadcast(&wakeUp_);
  pthread_mutex_unlock(&lock_);
}

bool Sleeper::InterruptIfSleeping() {
  pthread_mutex_lock(&lock_);
  bool sleeping = sleepers_ > 0;
  // With nobody asleep the flag stays clear; setting it would cut short the next sleep instead.
  if (sleeping) {
    interrupted_ = true;
    pthread_cond_broadcast(&wakeUp_);
  }
  pthread_mutex_unlock(&lock_);
  return sleeping;
}

void Sleeper::Reset() {
  pthread_mutex_lock(&lock_);
  interrupted_ = false;
  pthread_mutex_unlock(&lock_);
}

bool Sleeper::IsInterrupted() const {
  pthread_mutex_lock(&lock_);
  bool interrupted = interrupted_;
  pthread_mutex_unlock(&lock_);
  return interrupted;
}

bool Sleeper::IsSleeping() const {
  pthread_mutex_lock(&lock_);
  bool sleeping = sleepers_ > 0;
  pthread_mutex_unlock(&lock_);
  return sleeping;
}
