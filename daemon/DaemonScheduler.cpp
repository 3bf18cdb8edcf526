#include "daemon/DaemonScheduler.h"

#include "daemon/TimeToWait.h"

namespace {

time_t SystemClock() { return time(nullptr); }

}  // namespace

DaemonScheduler::DaemonScheduler(ScheduleSource* source, const DaemonLog* log,
                                 action_func atScheduledMinute, void* cookie)
    : source_(source),
      log_(log),
      action_(atScheduledMinute),
      cookie_(cookie),
      clock_(SystemClock),
      clockShift_(0),
      spawnFailed_(nullptr),
      wait_(0),
      computedAt_(0) {}

DaemonScheduler::~DaemonScheduler() {
  std::vector<std::unique_ptr<WaitingThread>> ending;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    StopLocked();
    ending.swap(finishing_);
  }
  // Outside the lock: a thread starting a backup may still ask for it.
  ending.clear();  // each waits for its thread
}

void DaemonScheduler::StartWaitingThread() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  StopLocked();

  int32 automatically = 0;
  if (source_->GetAutomatically(&automatically) != B_OK) automatically = 0;
  if (automatically == 0) return;
  if (CalculateTimeToWait() != B_OK) return;

  // The wait counts from the moment of computation, as a time on the wall
  // clock: after a suspend or a change of the clock the thread still wakes
  // at the scheduled minute (or at once, when that has passed).
  bigtime_t deadline = (bigtime_t)computedAt_ * 1000000 + wait_;
  auto thread = std::make_unique<WaitingThread>(action_, cookie_);
  if (thread->Start(deadline) != B_OK) {
    log_->LogMessage("Couldn't create waiting thread.");
    if (spawnFailed_ != nullptr) spawnFailed_(cookie_);
    return;
  }
  waiting_ = std::move(thread);
}

void DaemonScheduler::Reschedule() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Stop() fails only for a thread past its wait: checked and stopped in one
  // step, so a thread reaching its deadline meanwhile is never replaced.
  if (waiting_ && !waiting_->Stop()) return;
  StartWaitingThread();
}

void DaemonScheduler::StopWaitingThread() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  StopLocked();
}

void DaemonScheduler::StopLocked() {
  ForgetFinishedThreads();
  if (!waiting_) return;
  if (!waiting_->Stop()) finishing_.push_back(std::move(waiting_));
  waiting_.reset();
}

void DaemonScheduler::ForgetFinishedThreads() {
  for (auto it = finishing_.begin(); it != finishing_.end();) {
    if ((*it)->HasEnded()) {
      (*it)->WaitForEnd();
      it = finishing_.erase(it);
    } else {
      ++it;
    }
  }
}

status_t DaemonScheduler::CalculateTimeToWait() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  time_t now = clock_();
  int32 when = 0;
  if (source_->GetWhen(&when) != B_OK) {
    log_->LogMessage("There was a problem getting the backup time");
    return B_ERROR;
  }
  bigtime_t wait = 0;
  status_t status = ::CalculateTimeToWait(now + clockShift_, when, &wait);
  if (status == B_BAD_VALUE) {
    log_->LogMessage("There are no days set in the backup time");
    return status;
  }
  if (status != B_OK) return status;
  wait_ = wait;
  computedAt_ = now;
  return B_OK;
}

bigtime_t DaemonScheduler::Wait() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return wait_;
}

bool DaemonScheduler::IsWaiting() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return waiting_ && waiting_->IsWaiting();
}
