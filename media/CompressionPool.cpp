#include "media/CompressionPool.h"

#include <thread>

CompressionPool::CompressionPool(int32 threads) {
  if (threads < 1) threads = 1;
  starts_.resize(static_cast<size_t>(threads));
  for (int32 i = 0; i < threads; i++) {
    starts_[static_cast<size_t>(i)] = Start{this, i};
    thread_id thread =
        spawn_thread(WorkerEntry, "compress", B_NORMAL_PRIORITY, &starts_[static_cast<size_t>(i)]);
    if (thread < 0) break;
    if (resume_thread(thread) != B_OK) {
      (void)wait_for_thread(thread, nullptr);
      break;
    }
    threads_.push_back(thread);
  }
}

CompressionPool::~CompressionPool() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    chunks_.clear();
    records_.clear();
  }
  wake_.notify_all();
  for (thread_id thread : threads_) {
    status_t ended = B_OK;
    (void)wait_for_thread(thread, &ended);
  }
}

int32 CompressionPool::CoreCount() {
  unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int32>(cores);
}

void CompressionPool::SubmitChunk(Task task) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    chunks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

// A worker is woken only when the queue was empty: a worker that takes a
// task and leaves more behind wakes the next one, so that a job adding many
// records in a row wakes the pool once instead of once per record.
void CompressionPool::SubmitRecord(Task task) {
  bool wasEmpty;
  {
    std::lock_guard<std::mutex> hold(lock_);
    wasEmpty = records_.empty();
    records_.push_back(std::move(task));
  }
  if (wasEmpty) wake_.notify_one();
}

void CompressionPool::SetPaused(bool paused) {
  // The job says so before every entry; only a change takes the lock.
  if (pausedSeen_.load(std::memory_order_relaxed) == paused) return;
  pausedSeen_.store(paused, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (paused_ == paused) return;
    paused_ = paused;
  }
  wake_.notify_all();
}

int32 CompressionPool::WorkerEntry(void* data) {
  Start* start = static_cast<Start*>(data);
  start->pool->Work(start->worker);
  return 0;
}

bool CompressionPool::TakeTask(Task* task) {
  std::unique_lock<std::mutex> hold(lock_);
  wake_.wait(hold,
             [this] { return stopping_ || !chunks_.empty() || (!paused_ && !records_.empty()); });
  if (stopping_) return false;
  std::deque<Task>& queue = chunks_.empty() ? records_ : chunks_;
  *task = std::move(queue.front());
  queue.pop_front();
  bool moreLeft = !chunks_.empty() || (!paused_ && !records_.empty());
  hold.unlock();
  if (moreLeft) wake_.notify_one();
  return true;
}

void CompressionPool::Work(int32 worker) {
  Task task;
  while (TakeTask(&task)) {
    task(worker);
    task = nullptr;
  }
}
