#include "media/RecordPipeline.h"

#include "media/Backer.h"
#include "media/ChunkedCompressor.h"
#include "media/CompressionPool.h"
#include "media/RecordPreparer.h"

namespace {

// Entries held ahead at most: each holds its folder open.
const size_t kMaxPendingEntries = 256;
// Once full, the job is given room again only when this many have been
// written, and then adds them in a row: the pool is woken once per batch.
const size_t kRefillEntries = 64;

}  // namespace

std::unique_ptr<RecordPipeline> RecordPipeline::Make(Backer* medium, int32 threads, size_t budget) {
  if (threads < 2) return nullptr;
  std::vector<std::unique_ptr<RecordPreparer>> preparers;
  for (int32 i = 0; i < threads; i++) {
    std::unique_ptr<RecordPreparer> preparer = medium->MakeRecordPreparer();
    if (!preparer) return nullptr;
    preparers.push_back(std::move(preparer));
  }
  std::unique_ptr<RecordPipeline> pipeline(
      new RecordPipeline(medium, std::move(preparers), budget));
  if (pipeline->pool_->InitCheck() != B_OK) return nullptr;
  return pipeline;
}

RecordPipeline::RecordPipeline(Backer* medium,
                               std::vector<std::unique_ptr<RecordPreparer>> preparers,
                               size_t budget)
    : medium_(medium), preparers_(std::move(preparers)), budget_(budget) {
  pool_ = std::make_unique<CompressionPool>(static_cast<int32>(preparers_.size()));
  // A long file's chunks, input and output, share the budget with the
  // records held ahead.
  size_t chunks = 2 * static_cast<size_t>(pool_->Threads());
  size_t affordable = budget_ / (4 * kParallelChunkSize);
  if (chunks > affordable) chunks = affordable;
  // A long file made whole ahead shares the workers with the one before
  // it, whose chunks come first: enough in flight to keep them all busy.
  wholeChunksInFlight_ = static_cast<size_t>(pool_->Threads()) + 1;
  if (wholeChunksInFlight_ > chunks) wholeChunksInFlight_ = chunks;
  medium_->SetCompressionPool(pool_.get(), chunks);
}

RecordPipeline::~RecordPipeline() {
  medium_->SetCompressionPool(nullptr, 0);
  pool_.reset();
}

int32 RecordPipeline::Threads() const { return pool_->Threads(); }

bool RecordPipeline::HasRoom() {
  if (pending_.size() >= kMaxPendingEntries) refilling_ = false;
  if (!refilling_ && pending_.size() + kRefillEntries > kMaxPendingEntries) return false;
  refilling_ = true;
  std::lock_guard<std::mutex> hold(lock_);
  return held_ + reserved_ < budget_;
}

void RecordPipeline::Add(const BEntry& entry) {
  auto slot = std::make_unique<Slot>();
  slot->record.entry = entry;
  Slot* added = slot.get();
  pending_.push_back(std::move(slot));
  pool_->SubmitRecord([this, added](int32 worker) { Prepare(added, worker); });
}

void RecordPipeline::Prepare(Slot* slot, int32 worker) {
  RecordPreparer* preparer = preparers_[static_cast<size_t>(worker)].get();
  preparer->Prepare(&slot->record);
  // A long file waits for the job's thread to start it (StartDeferred), in
  // walk order.
  {
    std::lock_guard<std::mutex> hold(lock_);
    slot->done = true;
    if (slot->record.inPlace && preparer->MakesLongRecords()) {
      slot->deferred = true;
      slot->longFile = true;
      deferred_++;
    }
    held_ += slot->record.body.size();
  }
  prepared_.notify_all();
}

size_t RecordPipeline::WholeCost(int64 length) const {
  size_t chunks = static_cast<size_t>(length / static_cast<int64>(kParallelChunkSize)) + 1;
  if (chunks > wholeChunksInFlight_) chunks = wholeChunksInFlight_;
  return WholeRecordSize(length) + 2 * chunks * kParallelChunkSize;
}

void RecordPipeline::PrepareWhole(Slot* slot, int32 worker, size_t cost) {
  RecordPreparer* preparer = preparers_[static_cast<size_t>(worker)].get();
  preparer->PrepareWhole(&slot->record, pool_.get(), wholeChunksInFlight_);
  {
    std::lock_guard<std::mutex> hold(lock_);
    reserved_ -= cost;
    slot->done = true;
    held_ += slot->record.body.size();
  }
  prepared_.notify_all();
}

// Called by the job's thread alone, under lock_, between its records. The
// oldest long file is left to the medium, which writes its chunks as they
// are done while the workers compress the long files after it; those are
// started as long as they fit.
void RecordPipeline::StartDeferred() {
  bool longBefore = false;
  for (std::unique_ptr<Slot>& pending : pending_) {
    Slot* slot = pending.get();
    if (deferred_ == 0) break;
    if (!slot->longFile) continue;
    bool oldestLong = !longBefore;
    longBefore = true;
    if (!slot->deferred || oldestLong) continue;
    size_t cost = WholeCost(slot->record.length);
    if (!Affords(cost)) break;
    slot->deferred = false;
    slot->done = false;
    deferred_--;
    reserved_ += cost;
    pool_->SubmitRecord([this, slot, cost](int32 worker) { PrepareWhole(slot, worker, cost); });
  }
}

PreparedRecord* RecordPipeline::Oldest() {
  if (pending_.empty()) return nullptr;
  Slot* oldest = pending_.front().get();
  // Every record made frees room: a deferred one may start meanwhile.
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    StartDeferred();
    if (oldest->done) return &oldest->record;
    prepared_.wait(hold);
  }
}

void RecordPipeline::DropOldest() {
  if (pending_.empty()) return;
  // Freed once the lock is let go: a long body takes a while to give back.
  std::unique_ptr<Slot> written = std::move(pending_.front());
  std::lock_guard<std::mutex> hold(lock_);
  held_ -= written->record.body.size();
  if (written->deferred) deferred_--;
  pending_.pop_front();
  StartDeferred();
}

void RecordPipeline::SetPaused(bool paused) { pool_->SetPaused(paused); }
