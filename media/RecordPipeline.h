// RecordPipeline: the read-ahead of a backup run. The job hands it each
// entry it walks; workers prepare the records (open, status, attributes,
// data read and compressed into memory) while the job's thread writes the
// oldest one to the medium, so records reach the medium strictly in walk
// order, exactly as a run without workers writes them. What is held ahead
// is bounded by a count of entries and a memory budget. A file too long to
// be made like the others waits (deferred) until the job's thread starts
// it, in walk order, whole in memory while the budget has room for it, so
// that the chunks of the next long files are compressed while the medium
// still waits for the last chunks of the one before; the oldest record is
// never started so: one still waiting when its turn comes is written by
// the medium itself. Destroying the pipeline stops its workers at once
// (running tasks end first) and drops every record not yet written.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "media/PreparedRecord.h"

class Backer;
class BEntry;
class CompressionPool;
class RecordPreparer;

class RecordPipeline {
 public:
  // The read-ahead budget when the settings name none: 256 MiB.
  static const size_t kDefaultBudget = 256u << 20;

  // nullptr when `threads` is below 2 or the medium prepares no records
  // ahead (Backer::MakeRecordPreparer): the job then writes each entry as
  // it walks it. Hands the workers to the medium for its long files.
  static std::unique_ptr<RecordPipeline> Make(Backer* medium, int32 threads, size_t budget);
  ~RecordPipeline();

  int32 Threads() const;
  // Whether the job may walk and add another entry now.
  bool HasRoom();
  bool Empty() const { return pending_.empty(); }
  void Add(const BEntry& entry);
  // The oldest entry added, once its worker is done with it; it stays the
  // pipeline's until DropOldest.
  PreparedRecord* Oldest();
  void DropOldest();
  // While paused no new record is started.
  void SetPaused(bool paused);

 private:
  struct Slot {
    PreparedRecord record;
    bool done = false;
    // A long file that found no room: it is made whole when room is made
    // before its turn, else written in place.
    bool deferred = false;
    bool longFile = false;  // deferred once
  };

  RecordPipeline(Backer* medium, std::vector<std::unique_ptr<RecordPreparer>> preparers,
                 size_t budget);
  void Prepare(Slot* slot, int32 worker);
  // What a long file of `length` bytes made whole holds at most: its body
  // and its chunks in flight.
  size_t WholeCost(int64 length) const;
  // Under lock_: whether `cost` more fits the budget now.
  bool Affords(size_t cost) const { return held_ + reserved_ + cost <= budget_; }
  // Makes the record whole on a worker, `cost` bytes reserved for it.
  void PrepareWhole(Slot* slot, int32 worker, size_t cost);
  // Under lock_: hands the deferred records that fit now, oldest first, to
  // the workers.
  void StartDeferred();

  Backer* medium_;
  std::vector<std::unique_ptr<RecordPreparer>> preparers_;  // one per worker
  std::deque<std::unique_ptr<Slot>> pending_;
  mutable std::mutex lock_;
  std::condition_variable prepared_;
  size_t budget_;
  size_t held_ = 0;                 // bytes of prepared bodies not yet written
  size_t reserved_ = 0;             // bytes reserved for long files being made whole
  size_t deferred_ = 0;             // slots deferred
  size_t wholeChunksInFlight_ = 0;  // per long file made whole
  bool refilling_ = true;           // HasRoom gives room until the count is full again
  // Last: its workers stop before the records and preparers they use go.
  std::unique_ptr<CompressionPool> pool_;
};
