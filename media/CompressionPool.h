// CompressionPool: the worker threads of a backup run ("compress", one per
// core unless the settings say fewer). They take tasks from two queues: the
// chunks of the large file the run is writing now come first, then the
// records prepared ahead in walk order. A paused pool starts no record; the
// chunks of the file being written still run, so that its writer ends.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/OS.h"
#include "platform/SupportDefs.h"

class CompressionPool {
 public:
  // A task gets the number of the worker that runs it (0 … Threads() − 1).
  using Task = std::function<void(int32 worker)>;

  explicit CompressionPool(int32 threads);
  // Stops the workers: queued tasks are dropped, running ones end first.
  ~CompressionPool();

  int32 Threads() const { return static_cast<int32>(threads_.size()); }
  // Workers that are running; fewer than asked for when threads could not
  // be made (none: the caller works alone).
  status_t InitCheck() const { return threads_.empty() ? B_NO_MORE_THREADS : B_OK; }

  void SubmitChunk(Task task);
  void SubmitRecord(Task task);
  void SetPaused(bool paused);

  // One per core: what the machine says, at least 1.
  static int32 CoreCount();

 private:
  static int32 WorkerEntry(void* data);
  void Work(int32 worker);
  bool TakeTask(Task* task);

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Task> chunks_;
  std::deque<Task> records_;
  bool paused_ = false;
  bool stopping_ = false;
  std::vector<thread_id> threads_;
  struct Start {
    CompressionPool* pool;
    int32 worker;
  };
  std::vector<Start> starts_;
};
