/*
 * Runs a callback on its own thread once a wall-clock deadline arrives, unless a stop comes first.
 * Start marks the object as waiting and Run moves it on to running and ended. Stop acts on that
 * state, which one mutex guards together with the stop flag and thread id.
 */
#include "daemon/WaitingThread.h"

#include <chrono>

namespace {

typedef std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds> RealTime;

}  // namespace

WaitingThread::WaitingThread(action_func action, void* cookie, const char* name)
    : action_(action),
      cookie_(cookie),
      name_(name != nullptr ? name : kDefaultName),
      deadline_(0),
      state_(kNotStarted),
      stopRequested_(false),
      thread_(-1) {}

WaitingThread::~WaitingThread() {
  Stop();
  WaitForEnd();
}

bigtime_t WaitingThread::RealTimeNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

status_t WaitingThread::Start(bigtime_t deadline) {
  std::lock_guard<std::mutex> guard(lock_);
  if (state_ != kNotStarted) return B_NOT_ALLOWED;
  deadline_ = deadline;
  thread_id thread = spawn_thread(Entry, name_.c_str(), B_NORMAL_PRIORITY, this);
  if (thread < 0) return B_NO_MORE_THREADS;
  // Set while the lock is still held; Run takes the same lock first, so it cannot overwrite this
  // state too early.
  state_ = kWaiting;
  thread_ = thread;
  resume_thread(thread);
  return B_OK;
}

int32 WaitingThread::Entry(void* self) {
  static_cast<WaitingThread*>(self)->Run();
  return 0;
}

void WaitingThread::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  // system_clock waits are absolute waits on the real-time clock.
  RealTime deadline{std::chrono::microseconds(deadline_)};
  // Checks flag and clock again after each wake, so a spurious wake-up merely waits on.
  while (!stopRequested_ && std::chrono::system_clock::now() < deadline)
    wakeUp_.wait_until(guard, deadline);
  if (stopRequested_) {
    state_ = kEnded;
    return;
  }
  state_ = kRunning;
  // Unlocked so that Stop and IsWaiting can answer while the action runs.
  guard.unlock();

  action_(cookie_);

  guard.lock();
  state_ = kEnded;
}

bool WaitingThread::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ != kWaiting) return false;
    stopRequested_ = true;
  }
  wakeUp_.notify_all();
  WaitForEnd();
  return true;
}

bool WaitingThread::IsWaiting() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_ == kWaiting;
}

bool WaitingThread::HasEnded() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_ == kEnded;
}

void WaitingThread::WaitForEnd() {
  thread_id thread;
  {
    std::lock_guard<std::mutex> guard(lock_);
    thread = thread_;
    // Nothing to join, or the action itself is calling and would wait for its own end.
    if (thread < 0 || thread == find_thread(nullptr)) return;
    thread_ = -1;
  }
  status_t exitValue;
  wait_for_thread(thread, &exitValue);
}
