/*
 * Verifies backup records on pool workers while one job thread adds them and takes the results
 * back in the same order. Each record gets a slot in pending_; slots with work also go into
 * batch_, which SubmitBatch hands to the pool, and a worker fills in the outcome and sets done.
 * The job's thread alone touches pending_, batch_ and the spare lists, while lock_ guards what
 * workers share with it: done, waiting_, stopping_ and batchesOut_. A worker's number picks its
 * verifier and span buffer, so those need no lock.
 */
#include "media/VerifyPipeline.h"

#include <algorithm>
#include <cstring>

#include "media/Backer.h"
#include "media/CompressionPool.h"
#include "media/RecordVerifier.h"
#include "media/StreamFormat.h"

namespace {

// Records held ahead at most.
const size_t kMaxPendingRecords = 1024;
// A batch is handed to the workers at this many records or bytes.
const size_t kBatchRecords = 16;
const size_t kBatchBytes = 1 << 20;
// Short bodies kept for reuse at most: a few suffice, since one is given
// back for every one read once the pipeline is full.
const size_t kMaxShortSpares = 64;

}  // namespace

// An empty result stands for failure: one missing verifier drops those already made, because each
// worker must have its own.
std::vector<std::unique_ptr<RecordVerifier>> VerifyPipeline::MakeVerifiers(Backer* medium,
                                                                           int32 count) {
  std::vector<std::unique_ptr<RecordVerifier>> verifiers;
  for (int32 i = 0; i < count; i++) {
    std::unique_ptr<RecordVerifier> verifier = medium->MakeRecordVerifier();
    if (!verifier) return {};
    verifiers.push_back(std::move(verifier));
  }
  return verifiers;
}

std::unique_ptr<VerifyPipeline> VerifyPipeline::Make(Backer* medium, int32 threads, size_t budget) {
  if (threads < 2) return nullptr;
  std::vector<std::unique_ptr<RecordVerifier>> verifiers = MakeVerifiers(medium, threads);
  if (verifiers.empty()) return nullptr;
  std::unique_ptr<VerifyPipeline> pipeline(
      new VerifyPipeline(medium, std::move(verifiers), budget, nullptr));
  // The constructor cannot report that its pool failed to start, so that is checked here and the
  // pipeline dropped.
  if (pipeline->pool_->InitCheck() != B_OK) return nullptr;
  return pipeline;
}

std::unique_ptr<VerifyPipeline> VerifyPipeline::Make(Backer* medium, CompressionPool* pool,
                                                     size_t budget) {
  if (pool == nullptr || pool->InitCheck() != B_OK) return nullptr;
  std::vector<std::unique_ptr<RecordVerifier>> verifiers = MakeVerifiers(medium, pool->Threads());
  if (verifiers.empty()) return nullptr;
  return std::unique_ptr<VerifyPipeline>(
      new VerifyPipeline(medium, std::move(verifiers), budget, pool));
}

// Members are initialised in the order the class declares them, so verifiers_ is filled before
// spanBodies_ takes its size from it; the parameter has been moved from by then.
VerifyPipeline::VerifyPipeline(Backer* medium,
                               std::vector<std::unique_ptr<RecordVerifier>> verifiers,
                               size_t budget, CompressionPool* pool)
    : medium_(medium),
      readsSpans_(medium->ReadsRecordSpans()),
      verifiers_(std::move(verifiers)),
      spanBodies_(verifiers_.size()),
      budget_(budget),
      pool_(pool) {
  if (pool_ == nullptr) {
    ownPool_ = std::make_unique<CompressionPool>(static_cast<int32>(verifiers_.size()));
    pool_ = ownPool_.get();
  }
  for (const std::unique_ptr<RecordVerifier>& verifier : verifiers_) verifier->ShareWorkers(pool_);
}

VerifyPipeline::~VerifyPipeline() {
  if (ownPool_) {
    ownPool_.reset();
    return;
  }
  // A lent pool runs on: every batch handed to it ends (those queued at
  // once) before the slots and verifiers go. A paused pool would start none.
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  if (paused_) pool_->SetPaused(false);
  // Records still in batch_ were never counted in batchesOut_, so they do not hold up the wait.
  // Batches under way stop at their next record, as Verify looks at stopping_ before each one.
  std::unique_lock<std::mutex> hold(lock_);
  batchEnded_.wait(hold, [this] { return batchesOut_ == 0; });
}

// With a budget of 64 MiB the longest record is 32 MiB, so there is room while held_ is at most 32
// MiB.
bool VerifyPipeline::HasRoom() const {
  std::lock_guard<std::mutex> hold(lock_);
  // Room for one more of the longest records held keeps the bodies within
  // the budget.
  return pending_.size() < kMaxPendingRecords &&
         held_ + static_cast<size_t>(LargestHeld()) <= budget_;
}

void VerifyPipeline::Add(Outcome outcome, std::vector<uint8> body) {
  auto slot = std::make_unique<Slot>();
  slot->outcome = std::move(outcome);
  slot->body = std::move(body);
  // A reused body may hold more memory than this record fills.
  slot->heldBytes = slot->body.capacity();
  {
    std::lock_guard<std::mutex> hold(lock_);
    held_ += slot->heldBytes;
  }
  lastWasLong_ = slot->body.size() >= kBatchBytes;
  // The raw pointer stays good when the slot goes into pending_, as only the unique_ptr moves.
  batch_.push_back(slot.get());
  batchBytes_ += slot->body.size();
  pending_.push_back(std::move(slot));
  if (batch_.size() >= kBatchRecords || batchBytes_ >= kBatchBytes) SubmitBatch();
}

// heldBytes stays 0, for the bytes go into the worker's own buffer; spans are limited by the
// record count rather than by held_. A span of 1 MiB fills a batch alone, while 4 KiB spans go out
// sixteen at a time.
void VerifyPipeline::AddSpan(Outcome outcome, off_t offset, size_t length) {
  auto slot = std::make_unique<Slot>();
  slot->outcome = std::move(outcome);
  slot->spanOffset = offset;
  slot->spanLength = length;
  batch_.push_back(slot.get());
  batchBytes_ += length;
  pending_.push_back(std::move(slot));
  if (batch_.size() >= kBatchRecords || batchBytes_ >= kBatchBytes) SubmitBatch();
}

void VerifyPipeline::AddKnown(Outcome outcome) {
  auto slot = std::make_unique<Slot>();
  slot->outcome = std::move(outcome);
  // No lock is needed: no worker knows this slot.
  slot->done = true;
  pending_.push_back(std::move(slot));
}

void VerifyPipeline::SubmitBatch() {
  if (batch_.empty()) return;
  std::vector<Slot*> batch;
  batch.swap(batch_);
  batchBytes_ = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Counted before the hand-over, as a quick worker may end the batch and lower the count before
    // SubmitRecord returns.
    batchesOut_++;
  }
  pool_->SubmitRecord([this, batch = std::move(batch)](int32 worker) { Verify(batch, worker); });
}

void VerifyPipeline::Verify(const std::vector<Slot*>& batch, int32 worker) {
  RecordVerifier* verifier = verifiers_[static_cast<size_t>(worker)].get();
  for (Slot* slot : batch) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopping_) break;
    }
    status_t status =
        slot->spanOffset >= 0
            ? VerifySpan(slot, worker)
            : verifier->Verify(slot->outcome.path.c_str(), slot->body.data(), slot->body.size());
    bool wake = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      slot->outcome.status = status;
      if (slot->spanOffset < 0) slot->outcome.bodyRead = verifier->BodyRead();
      slot->done = true;
      wake = waiting_;
    }
    // Once done is set and the lock released, the job's thread may take the slot and destroy it,
    // so nothing from here on uses slot; wake was copied under the lock.
    if (wake) verified_.notify_all();
  }
  std::lock_guard<std::mutex> hold(lock_);
  batchesOut_--;
  // Told under the lock: the destructor cannot see zero and free batchEnded_ while notify_all
  // still uses it.
  if (stopping_) batchEnded_.notify_all();
}

// As the job's thread would: the magic first (unread, or not a record's:
// a medium error), then the body; the bytes told are those the verify read,
// as on the medium.
status_t VerifyPipeline::VerifySpan(Slot* slot, int32 worker) {
  std::vector<uint8>& bytes = spanBodies_[static_cast<size_t>(worker)];
  Outcome& outcome = slot->outcome;
  status_t status = medium_->ReadRecordSpan(slot->spanOffset, slot->spanLength, &bytes);
  StreamUUID magic;
  if (status == B_OK && bytes.size() >= sizeof(magic)) {
    memcpy(&magic, bytes.data(), sizeof(magic));
    UnByteSwapUUID(&magic);
  }
  // A span that reads well but starts with another magic returns B_OK with mediumUnread set, so
  // the flag counts before the status.
  if (status != B_OK || bytes.size() < sizeof(magic) || !SameUUID(magic, fileMagicHeader)) {
    outcome.mediumUnread = true;
    outcome.bytes = static_cast<off_t>(std::min(bytes.size(), sizeof(magic)));
    return status;
  }
  RecordVerifier* verifier = verifiers_[static_cast<size_t>(worker)].get();
  status = verifier->Verify(outcome.path.c_str(), bytes.data() + sizeof(magic),
                            bytes.size() - sizeof(magic));
  outcome.bytes = static_cast<off_t>(sizeof(magic)) + verifier->BodyRead();
  return status;
}

bool VerifyPipeline::OldestDone() const {
  if (pending_.empty()) return false;
  std::lock_guard<std::mutex> hold(lock_);
  return pending_.front()->done;
}

bool VerifyPipeline::TakeOldest(Outcome* outcome) {
  if (pending_.empty()) return false;
  Slot* oldest = pending_.front().get();
  {
    std::unique_lock<std::mutex> hold(lock_);
    if (!oldest->done) {
      // SubmitBatch takes lock_ itself, and the oldest slot may still be in batch_, where no
      // worker would ever finish it.
      hold.unlock();
      SubmitBatch();
      hold.lock();
      waiting_ = true;
      verified_.wait(hold, [oldest] { return oldest->done; });
      waiting_ = false;
    }
    held_ -= oldest->heldBytes;
  }
  *outcome = std::move(oldest->outcome);
  KeepSpare(std::move(oldest->body));
  pending_.pop_front();
  return true;
}

void VerifyPipeline::KeepSpare(std::vector<uint8> body) {
  size_t bytes = body.capacity();
  if (bytes == 0) return;
  bool isLong = bytes >= kBatchBytes;
  std::vector<std::vector<uint8>>& spares = isLong ? longSpares_ : shortSpares_;
  if (!isLong && spares.size() >= kMaxShortSpares) return;
  std::lock_guard<std::mutex> hold(lock_);
  // TakeOldest has already taken this body out of held_, so its bytes are counted once.
  if (held_ + spareBytes_ + bytes > budget_) return;
  spareBytes_ += bytes;
  spares.push_back(std::move(body));
}

std::vector<uint8> VerifyPipeline::SpareBody() {
  // Records of one kind tend to follow each other: a long body is offered
  // after a long record, a short one after a short record.
  std::vector<std::vector<uint8>>& spares = lastWasLong_ ? longSpares_ : shortSpares_;
  if (spares.empty()) return {};
  std::vector<uint8> body = std::move(spares.back());
  spares.pop_back();
  std::lock_guard<std::mutex> hold(lock_);
  spareBytes_ -= body.capacity();
  return body;
}

void VerifyPipeline::SetPaused(bool paused) {
  paused_ = paused;  // the job's thread's alone, as SetPaused is
  pool_->SetPaused(paused);
}

// With all false the telling stops at the first outcome not done, even if later ones are: with 1
// and 3 done and 2 not, just 1 is told.
void VerifyPipeline::TellOutcomes(bool all, const Teller& tell) {
  Outcome outcome;
  while ((all ? !Empty() : OldestDone()) && TakeOldest(&outcome)) tell(outcome);
}

bool VerifyPipeline::ReadyForMore(const Teller& tell) {
  // Resumed first, as TakeOldest below could wait for good on a paused pool.
  SetPaused(false);
  TellOutcomes(false, tell);
  if (HasRoom()) return true;
  Outcome outcome;
  if (TakeOldest(&outcome)) tell(outcome);
  return false;
}
