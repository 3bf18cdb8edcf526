#include "media/CompressionPool.h"

#include <thread>

namespace {

// The pool whose worker the calling thread is, and its number there.
thread_local const CompressionPool* tPool = nullptr;
thread_local int32 tWorker = -1;

// Buffers kept per worker: a chunk's input and output, a few chunks each.
const size_t kBuffersPerWorker = 6;

}  // namespace

CompressionPool::CompressionPool(int32 threads)
    : buffers_(kBuffersPerWorker * static_cast<size_t>(threads < 1 ? 1 : threads)) {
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
    stoppingSeen_.store(true, std::memory_order_relaxed);
    records_.clear();
  }
  wake_.notify_all();
  helped_.notify_all();
  for (thread_id thread : threads_) {
    status_t ended = B_OK;
    (void)wait_for_thread(thread, &ended);
  }
}

int32 CompressionPool::CoreCount() {
  unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int32>(cores);
}

void CompressionPool::SubmitChunk(Task task, uint64 rank) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    chunks_.emplace(rank, std::move(task));
    if (helpers_ > 0) helped_.notify_all();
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

bool CompressionPool::OnWorker() const { return tPool == this; }

void CompressionPool::EndChunk() {
  std::lock_guard<std::mutex> hold(lock_);
  chunksEnded_++;
  if (helpers_ > 0) helped_.notify_all();
}

void CompressionPool::HelpUntil(const std::function<bool()>& ready) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    uint64 seen = chunksEnded_;
    hold.unlock();
    if (ready()) return;
    hold.lock();
    if (chunks_.empty()) {
      helpers_++;
      helped_.wait(hold, [this, seen] { return chunksEnded_ != seen || !chunks_.empty(); });
      helpers_--;
    }
    if (chunks_.empty()) continue;
    Task task = std::move(chunks_.begin()->second);
    chunks_.erase(chunks_.begin());
    hold.unlock();
    task(tWorker);
    task = nullptr;
    EndChunk();
    hold.lock();
  }
}

// While stopping, the chunks still queued are run: a worker may wait for
// them in HelpUntil.
bool CompressionPool::TakeTask(Task* task, bool* isChunk) {
  std::unique_lock<std::mutex> hold(lock_);
  wake_.wait(hold,
             [this] { return stopping_ || !chunks_.empty() || (!paused_ && !records_.empty()); });
  if (stopping_ && chunks_.empty()) return false;
  *isChunk = !chunks_.empty();
  if (*isChunk) {
    *task = std::move(chunks_.begin()->second);
    chunks_.erase(chunks_.begin());
  } else {
    *task = std::move(records_.front());
    records_.pop_front();
  }
  bool moreLeft = !chunks_.empty() || (!paused_ && !records_.empty());
  hold.unlock();
  if (moreLeft) wake_.notify_one();
  return true;
}

void CompressionPool::Work(int32 worker) {
  tPool = this;
  tWorker = worker;
  Task task;
  bool isChunk = false;
  while (TakeTask(&task, &isChunk)) {
    task(worker);
    task = nullptr;
    if (isChunk) EndChunk();
  }
}
