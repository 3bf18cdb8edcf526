// RestoreWriter: writes the regular files of a restore (RestoredFile) on
// worker threads while the restore's thread reads the next records and
// makes the next files. The restore's thread makes each file in its folder
// (safely, in stream order, as ever), reads its record whole and hands it
// over; a worker writes its data, attributes and metadata and closes it.
// Outcomes are taken back in the order the files were handed over, so that
// what a restore says, and in which order, is what a restore on one thread
// says. What is held (files handed over and not yet taken back) is bounded
// by a count and by the bytes of their data. A file no worker has begun
// when its outcome is wanted is written by the thread that wants it, and
// the writer, when it goes, writes every file not yet written. It runs on a
// pool the restore lends it, which outlives it. Its calls are the restore's
// thread's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "media/RestoredFile.h"

class CompressionPool;

class RestoreWriter {
 public:
  // A file storing more than this is written by the restore's thread.
  static constexpr int64 kLargestFile = 1 << 20;
  static constexpr size_t kMostFiles = 2048;

  // `budget`: the most bytes of data held at once (one file is always let
  // in).
  RestoreWriter(CompressionPool* pool, size_t budget);
  size_t Budget() const { return budget_; }
  ~RestoreWriter();
  RestoreWriter(const RestoreWriter&) = delete;
  RestoreWriter& operator=(const RestoreWriter&) = delete;

  // A file to fill, with the memory of one taken back where there is one.
  std::unique_ptr<RestoredFile> Spare();
  // Whether another file may be handed over now.
  bool HasRoom() const;
  void Add(std::unique_ptr<RestoredFile> file);
  // Whether a file handed over and not yet taken back has `destination`.
  bool Holds(const std::string& destination) const;
  // Waits until every file handed over is written (their outcomes stay to
  // be taken).
  void Settle();

  bool Empty() const { return pending_.empty(); }
  // Whether the oldest outcome is there to be taken without waiting.
  bool OldestDone() const;
  // Waits for the oldest outcome and takes it; false when none is pending.
  bool TakeOldest(RestoredFile::Outcome* outcome);

 private:
  struct Slot {
    std::unique_ptr<RestoredFile> file;
    RestoredFile::Outcome outcome;
    size_t heldBytes = 0;  // as counted in held_
    bool started = false;  // a worker (or the restore's thread) took it
    // Set under the queue's lock, once the outcome is there; read without.
    std::atomic<bool> done{false};
  };
  // The slots not yet begun, shared with the pool's workers: a turn still
  // queued on the pool when the writer is gone finds nothing to do.
  struct Queue {
    std::mutex mutex;
    std::condition_variable written;  // a slot done
    std::deque<std::shared_ptr<Slot>> todo;
    bool waiting = false;  // the restore's thread waits for a slot
    // Turns queued on the pool or running: a running turn takes what is
    // added meanwhile, so a new one is queued only while fewer run than
    // the work would keep busy (each costs a wake-up).
    size_t turns = 0;
  };

  // Hands the slots added since the last time to the workers.
  void Submit();
  // Writes the slot here when no worker has begun it; else waits for it.
  void Finish(const std::shared_ptr<Slot>& slot);
  static void Work(const std::shared_ptr<Queue>& queue);

  CompressionPool* pool_;
  size_t budget_;
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::deque<std::shared_ptr<Slot>> pending_;          // handed over, in stream order
  std::vector<std::shared_ptr<Slot>> fresh_;           // not yet handed to the workers
  size_t held_ = 0;                                    // bytes of the pending files
  std::unordered_multiset<std::string> destinations_;  // of the pending files
  std::vector<std::unique_ptr<RestoredFile>> spares_;
  size_t spareBytes_ = 0;
};
