#include "daemon/WaitingThread.h"

#include <chrono>
#include <system_error>

namespace {

typedef std::chrono::time_point<std::chrono::system_clock,
                                std::chrono::microseconds>
    RealTime;

}  // namespace

WaitingThread::WaitingThread(action_func action, void* cookie)
    : action_(action),
      cookie_(cookie),
      deadline_(0),
      state_(kNotStarted),
      stopRequested_(false) {}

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
  if (state_ != kNotStarted)
    return B_NOT_ALLOWED;
  deadline_ = deadline;
  state_ = kWaiting;
  try {
    thread_ = std::thread(&WaitingThread::Run, this);
  } catch (const std::system_error&) {
    state_ = kNotStarted;
    return B_NO_MORE_THREADS;
  }
  return B_OK;
}

void WaitingThread::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  // system_clock waits are absolute waits on the real-time clock.
  RealTime deadline{std::chrono::microseconds(deadline_)};
  while (!stopRequested_ && std::chrono::system_clock::now() < deadline)
    wakeUp_.wait_until(guard, deadline);
  if (stopRequested_) {
    state_ = kEnded;
    return;
  }
  state_ = kRunning;
  guard.unlock();

  action_(cookie_);

  guard.lock();
  state_ = kEnded;
}

bool WaitingThread::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ != kWaiting)
      return false;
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
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
    thread_.join();
}
