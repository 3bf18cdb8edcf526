// VerifyPipeline: the verify pass after a backup on worker threads. The
// job's thread reads the records off the medium one by one, in stream order
// (Backer::ReadRecordBody), and hands each body to the pipeline; or, where
// the medium allows and the file list tells where a record ends, it hands
// over the record's place and a worker reads it (ReadRecordSpan). Workers
// compare each record with its node (inflating, reading the node again,
// attributes, metadata, checksums), and the job takes the outcomes back in
// the order it added them, so that what a pass says, and in which order,
// is what a serial pass says. The bodies held are bounded by a count and a
// memory budget: a record is read ahead only while half the budget is
// free, and a payload longer than half the budget is verified in place.
// Bodies taken back are kept, within the budget, for the next ones to be
// read into (a fresh allocation per record cost the job's thread more than
// reading it); a long compressed payload's worker shares its inflating
// with the others (FileRecordVerifier). It runs on a pool of its own or on
// one the job lends it (the restore's, which reads ahead on it first).
// Destroying the pipeline stops its work (running checks end first) and
// drops every outcome not yet taken. Its calls are the job's thread's.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SupportDefs.h"

class Backer;
class CompressionPool;
class RecordVerifier;

class VerifyPipeline {
 public:
  // What became of one record of the pass.
  struct Outcome {
    std::string path;
    // The record's magic could not be read: a medium error, no verify.
    bool mediumUnread = false;
    status_t status = B_OK;  // the verify's answer
    off_t bytes = 0;         // of the medium read for the record
    // Of the body, what the verify read (Backer::VerifyFile stops at the
    // first difference); set by the pipeline.
    int64 bodyRead = 0;
  };

  // nullptr when `threads` is below 2 or the medium verifies in place
  // (Backer::MakeRecordVerifier).
  static std::unique_ptr<VerifyPipeline> Make(Backer* medium, int32 threads, size_t budget);
  // On `pool`, one verifier per worker of it; the pool outlives the
  // pipeline. nullptr without a pool or when the medium verifies in place.
  static std::unique_ptr<VerifyPipeline> Make(Backer* medium, CompressionPool* pool, size_t budget);
  ~VerifyPipeline();

  // A regular file storing more than this is verified in place by the
  // medium, not read into memory.
  int64 LargestHeld() const { return static_cast<int64>(budget_ / 2); }
  // Whether the job may read and add another record now.
  bool HasRoom() const;
  bool Empty() const { return pending_.empty(); }
  // A record body to be verified against the node at `path`.
  void Add(Outcome outcome, std::vector<uint8> body);
  // Whether a worker may read a record itself (Backer::ReadsRecordSpans).
  bool ReadsSpans() const { return readsSpans_; }
  // The longest span a worker reads.
  static size_t LargestSpan() { return kLargestSpan; }
  // A record a worker reads itself: the `length` bytes of the medium from
  // `offset` (its fileMagicHeader) on hold it whole, and perhaps more.
  void AddSpan(Outcome outcome, off_t offset, size_t length);
  // The memory of a body taken back, to read the next one into: a long
  // body read into fresh memory costs more in page faults than in reading.
  std::vector<uint8> SpareBody();
  // An outcome the job knows already (a record it could not read).
  void AddKnown(Outcome outcome);
  // Whether the oldest outcome is there to be taken without waiting.
  bool OldestDone() const;
  // Waits for the oldest outcome and takes it; false when none is pending.
  // Records added since the last batch are handed to the workers first.
  bool TakeOldest(Outcome* outcome);
  // While paused no new verify is started.
  void SetPaused(bool paused);

  // What the job does with an outcome: says it, in the order taken.
  using Teller = std::function<void(const Outcome&)>;
  // Tells the outcomes oldest first: every pending one when `all`, else
  // those done already.
  void TellOutcomes(bool all, const Teller& tell);
  // The step of the job's loop between pauses: resumes the workers, tells
  // what is done, and when no room is left waits for the oldest outcome and
  // tells it. True when the job may read and add another record now.
  bool ReadyForMore(const Teller& tell);

 private:
  static const size_t kLargestSpan = 1 << 20;

  struct Slot {
    Outcome outcome;
    std::vector<uint8> body;
    off_t spanOffset = -1;  // read by the worker, when not -1
    size_t spanLength = 0;
    size_t heldBytes = 0;  // the body's memory, as counted in held_
    bool done = false;
  };

  VerifyPipeline(Backer* medium, std::vector<std::unique_ptr<RecordVerifier>> verifiers,
                 size_t budget, CompressionPool* pool);
  static std::vector<std::unique_ptr<RecordVerifier>> MakeVerifiers(Backer* medium, int32 count);
  // Records go to the workers in batches, so that a small file costs no
  // wake-up of its own.
  void SubmitBatch();
  void KeepSpare(std::vector<uint8> body);
  void Verify(const std::vector<Slot*>& batch, int32 worker);
  // A span's record read and verified on worker `worker`.
  status_t VerifySpan(Slot* slot, int32 worker);

  Backer* medium_;
  bool readsSpans_;
  std::vector<std::unique_ptr<RecordVerifier>> verifiers_;  // one per worker
  std::vector<std::vector<uint8>> spanBodies_;              // one per worker
  std::deque<std::unique_ptr<Slot>> pending_;
  mutable std::mutex lock_;
  std::condition_variable verified_;
  size_t budget_;
  size_t held_ = 0;           // memory of bodies not yet taken back
  bool waiting_ = false;      // the job's thread waits for the oldest outcome
  std::vector<Slot*> batch_;  // added, not yet handed to the workers
  size_t batchBytes_ = 0;
  // Bodies taken back, kept while they fit the budget beside those held:
  // those of 1 MiB and more apart from the short ones.
  std::vector<std::vector<uint8>> longSpares_;
  std::vector<std::vector<uint8>> shortSpares_;
  size_t spareBytes_ = 0;
  bool lastWasLong_ = false;  // the body last added
  // On a lent pool: batches handed over and not yet ended, and whether the
  // pipeline is going (batches still queued then end at once).
  size_t batchesOut_ = 0;
  bool stopping_ = false;
  bool paused_ = false;
  std::condition_variable batchEnded_;
  CompressionPool* pool_ = nullptr;
  // Last: its workers stop before the slots and verifiers they use go.
  std::unique_ptr<CompressionPool> ownPool_;
};
