// CompressionPool: the worker threads of a backup run ("compress", one per
// core unless the settings say fewer). They take tasks from two queues: the
// chunks of the large file the run is writing now come first, then the
// records prepared ahead in walk order. A paused pool starts no record; the
// chunks of the file being written still run, so that its writer ends. A
// worker that waits for chunks (a long file made whole in memory) runs
// queued chunks meanwhile (HelpUntil), so that waiting workers never hold
// up the chunks they wait for.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "media/ChunkBuffers.h"
#include "platform/OS.h"
#include "platform/SupportDefs.h"

class CompressionPool {
 public:
  // A task gets the number of the worker that runs it (0 … Threads() − 1).
  using Task = std::function<void(int32 worker)>;

  explicit CompressionPool(int32 threads);
  // Stops the workers: queued records are dropped; running tasks, and the
  // chunks they may wait for, end first.
  ~CompressionPool();

  int32 Threads() const { return static_cast<int32>(threads_.size()); }
  // Workers that are running; fewer than asked for when threads could not
  // be made (none: the caller works alone).
  status_t InitCheck() const { return threads_.empty() ? B_NO_MORE_THREADS : B_OK; }

  // Chunks run in order of rank, those of one rank in the order given: a
  // long file made ahead takes a rank (NextRank) when it starts, the file
  // the medium writes now keeps 0, so that the file wanted first is done
  // first and the later ones fill the workers it leaves idle.
  void SubmitChunk(Task task, uint64 rank = 0);
  uint64 NextRank() { return nextRank_.fetch_add(1, std::memory_order_relaxed); }
  void SubmitRecord(Task task);
  void SetPaused(bool paused);

  // Whether the calling thread is one of this pool's workers.
  bool OnWorker() const;
  // On a worker: runs queued chunks until `ready` says true, sleeping only
  // while none is queued and no chunk has ended since it last asked.
  void HelpUntil(const std::function<bool()>& ready);
  // The pool is being destroyed: a worker's long file ends early.
  bool Stopping() const { return stoppingSeen_.load(std::memory_order_relaxed); }
  // Buffers for the chunks of long files, shared by every file of the run.
  ChunkBuffers* Buffers() { return &buffers_; }

  // One per core: what the machine says, at least 1.
  static int32 CoreCount();

 private:
  static int32 WorkerEntry(void* data);
  void Work(int32 worker);
  bool TakeTask(Task* task, bool* isChunk);
  // A chunk task ended: wakes the workers that wait in HelpUntil.
  void EndChunk();

  std::mutex lock_;
  std::condition_variable wake_;
  std::multimap<uint64, Task> chunks_;  // by rank
  std::deque<Task> records_;
  bool paused_ = false;
  // The last state SetPaused was given, read without the lock; only the
  // job's thread calls SetPaused.
  std::atomic<bool> pausedSeen_{false};
  bool stopping_ = false;
  std::atomic<bool> stoppingSeen_{false};
  std::atomic<uint64> nextRank_{1};
  // Chunk tasks ended so far, and workers waiting in HelpUntil.
  uint64 chunksEnded_ = 0;
  int32 helpers_ = 0;
  std::condition_variable helped_;
  ChunkBuffers buffers_;
  std::vector<thread_id> threads_;
  struct Start {
    CompressionPool* pool;
    int32 worker;
  };
  std::vector<Start> starts_;
};
