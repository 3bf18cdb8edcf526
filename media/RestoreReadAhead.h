// RestoreReadAhead: reads the records after the one being restored from a
// compressed backup file and inflates their payloads on the restore's worker
// threads (a CompressionPool), so that the restore, which still writes every file itself and in
// stream order, finds each payload inflated when it comes to it. What is
// held ahead (stored and inflated bytes) stays within a memory budget.
//
// It only ever helps: a payload it did not read, or whose inflation did not
// come out clean to the record's size, is read and inflated by the restore
// as before, which then meets and reports whatever is wrong with it. It
// reads the medium through its own buffer at positions of its own, and so
// serves a medium that can be read anywhere at any time (the backup file),
// never a tape or a chain of disks.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "media/BufferStock.h"
#include "media/RecordReader.h"
#include "media/StreamBuffer.h"
#include "platform/DataIO.h"
#include "platform/SupportDefs.h"

class CompressionPool;

class RestoreReadAhead {
 public:
  static constexpr size_t kDefaultBudget = 256u << 20;

  // Inflates on `pool`, which outlives the read-ahead; with none, the
  // restore's own thread inflates each payload as it comes to it.
  RestoreReadAhead(CompressionPool* pool, size_t budget);
  // On a pool of its own; threads 0: one per core but the restore's own.
  explicit RestoreReadAhead(size_t budget = kDefaultBudget, int threads = 0);
  ~RestoreReadAhead();
  RestoreReadAhead(const RestoreReadAhead&) = delete;
  RestoreReadAhead& operator=(const RestoreReadAhead&) = delete;

  // Reads `medium` (through ReadAt only) with the stream's byte order and
  // version; forgets what was read ahead of another medium.
  void Start(BPositionIO* medium, bool swapOnRead, int32 version);

  // The payload of the record whose stored payload begins at `position`:
  // true with the `size` inflated bytes at *data (held until the next Take
  // or Start) when it was read ahead and inflated cleanly, else false (the
  // caller reads it itself). Either way the records after it are read ahead
  // as far as the budget allows. recordStart is where the record's body
  // (after its magic) begins.
  bool Take(off_t recordStart, off_t position, int64 storedSize, int64 size, const uint8** data);

  int Threads() const;

  // Of the budget, what something else of the restore holds beside the
  // read-ahead (the files being written): the read-ahead keeps within the
  // rest, though which payloads it reads ahead is judged on the whole.
  void SetReserved(size_t bytes) { reserved_ = bytes; }

 private:
  struct Task {
    off_t position = 0;  // of the stored payload
    int64 storedSize = 0;
    int64 size = 0;
    // Both made and given back by the restore's thread (stock_).
    BufferStock::Buffer stored;
    BufferStock::Buffer data;  // size + 1 bytes, so that more output shows
    bool started = false;      // a worker took it
    bool done = false;
    bool sound = false;  // inflated to exactly `size` bytes without complaint
  };

  // Reads records from resume_ on until the budget or the count of records
  // held is reached, or something other than a sound record comes.
  void ReadAhead();
  // Moves the reading to the record after the one whose body begins at
  // recordStart.
  void Resync(off_t recordStart);
  // One record at the reading position: false when the reading stops.
  bool ReadOneRecord();
  // The tasks not yet begun, shared with the pool's workers: a turn still
  // queued on the pool when the read-ahead is gone finds nothing to do.
  struct Queue {
    std::mutex mutex;
    std::condition_variable finished;  // a task done
    std::deque<std::shared_ptr<Task>> todo;
    bool waiting = false;  // the restore's thread waits for a task
  };

  // Hands the tasks read since the last time to the workers.
  void Submit();
  // Takes the task off the workers' queue when none has begun it.
  bool Unqueue(const std::shared_ptr<Task>& task);
  void DropAll();
  // Gives the task's buffers back unless a worker is still at it.
  void Recycle(Task* task);
  // A worker's turn: handfuls of tasks until none is left.
  static void Work(const std::shared_ptr<Queue>& queue);
  static void Inflate(Task* task);
  static size_t CostOf(const Task& task);

  const size_t budget_;
  size_t reserved_ = 0;
  // What may be held: the budget but what is reserved.
  size_t Room() const { return budget_ > reserved_ ? budget_ - reserved_ : 0; }
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::unique_ptr<CompressionPool> ownPool_;
  CompressionPool* pool_ = nullptr;

  // Used by the restore's thread only.
  std::deque<std::shared_ptr<Task>> ahead_;   // in stream order
  std::vector<std::shared_ptr<Task>> fresh_;  // read, not yet handed to the workers
  size_t freshBytes_ = 0;
  size_t held_ = 0;        // bytes of the tasks in ahead_ and of the one handed over
  size_t handedCost_ = 0;  // of the one handed over
  std::shared_ptr<Task> handed_;
  BufferStock stock_;
  StreamBuffer stream_;
  RecordReader reader_;
  BPositionIO* medium_ = nullptr;
  bool swapOnRead_ = false;
  int32 version_ = 0;
  off_t resume_ = -1;  // where the next record to read ahead begins; -1 none
};
