#include "media/RestoreWriter.h"

#include <algorithm>

#include "media/CompressionPool.h"

namespace {

// Files go to the workers in batches, so that a small file costs no
// wake-up of its own; a worker takes a handful at a time.
const size_t kFilesPerBatch = 16;
const size_t kFilesPerTurn = 4;
// Files taken back are kept to be filled again, up to this many, when
// their memory is small.
const size_t kMostSpares = 64;
const size_t kLargestSpare = 256 << 10;

}  // namespace

RestoreWriter::RestoreWriter(CompressionPool* pool, size_t budget) : pool_(pool), budget_(budget) {}

RestoreWriter::~RestoreWriter() {
  // Every file handed over is written: none stays behind empty. Those not
  // yet handed to the workers are written here.
  fresh_.clear();
  for (const std::shared_ptr<Slot>& slot : pending_) Finish(slot);
}

std::unique_ptr<RestoredFile> RestoreWriter::Spare() {
  if (spares_.empty()) return std::make_unique<RestoredFile>();
  std::unique_ptr<RestoredFile> file = std::move(spares_.back());
  spares_.pop_back();
  return file;
}

bool RestoreWriter::HasRoom() const {
  return pending_.empty() ||
         (pending_.size() < kMostFiles && held_ + static_cast<size_t>(kLargestFile) <= budget_);
}

void RestoreWriter::Add(std::unique_ptr<RestoredFile> file) {
  auto slot = std::make_shared<Slot>();
  slot->heldBytes = file->HeldBytes();
  held_ += slot->heldBytes;
  destinations_.insert(file->destination);
  slot->file = std::move(file);
  pending_.push_back(slot);
  fresh_.push_back(std::move(slot));
  if (fresh_.size() >= kFilesPerBatch) Submit();
}

bool RestoreWriter::Holds(const std::string& destination) const {
  return !destinations_.empty() && destinations_.count(destination) > 0;
}

void RestoreWriter::Settle() {
  Submit();
  for (const std::shared_ptr<Slot>& slot : pending_) Finish(slot);
}

bool RestoreWriter::OldestDone() const {
  return !pending_.empty() && pending_.front()->done.load(std::memory_order_acquire);
}

bool RestoreWriter::TakeOldest(RestoredFile::Outcome* outcome) {
  if (pending_.empty()) return false;
  Submit();
  std::shared_ptr<Slot> slot = std::move(pending_.front());
  pending_.pop_front();
  Finish(slot);
  *outcome = slot->outcome;
  std::unique_ptr<RestoredFile> file = std::move(slot->file);
  held_ -= slot->heldBytes;
  auto named = destinations_.find(file->destination);
  if (named != destinations_.end()) destinations_.erase(named);
  file->Clear();
  if (spares_.size() < kMostSpares && file->HeldBytes() <= kLargestSpare)
    spares_.push_back(std::move(file));
  return true;
}

void RestoreWriter::Submit() {
  if (fresh_.empty()) return;
  size_t added = 0;
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->todo.insert(queue_->todo.end(), fresh_.begin(), fresh_.end());
    if (pool_ != nullptr) {
      size_t wanted = std::min((queue_->todo.size() + kFilesPerTurn - 1) / kFilesPerTurn,
                               static_cast<size_t>(std::max(pool_->Threads(), 1)));
      if (wanted > queue_->turns) added = wanted - queue_->turns;
      queue_->turns += added;
    }
  }
  fresh_.clear();
  // Without a pool TakeOldest writes each one itself.
  std::shared_ptr<Queue> queue = queue_;
  for (size_t i = 0; i < added; i++) pool_->SubmitChunk([queue](int32) { Work(queue); });
}

void RestoreWriter::Finish(const std::shared_ptr<Slot>& slot) {
  std::unique_lock<std::mutex> lock(queue_->mutex);
  if (!slot->started) {
    // Workers take slots in stream order: one not begun lies near the front.
    std::deque<std::shared_ptr<Slot>>& todo = queue_->todo;
    auto queued = std::find(todo.begin(), todo.end(), slot);
    if (queued != todo.end()) todo.erase(queued);
    slot->started = true;
    lock.unlock();
    slot->outcome = slot->file->Write();
    lock.lock();
    slot->done.store(true, std::memory_order_release);
    return;
  }
  queue_->waiting = true;
  queue_->written.wait(lock, [&slot] { return slot->done.load(std::memory_order_relaxed); });
  queue_->waiting = false;
}

void RestoreWriter::Work(const std::shared_ptr<Queue>& queue) {
  std::unique_lock<std::mutex> lock(queue->mutex);
  std::vector<std::shared_ptr<Slot>> turn;
  while (!queue->todo.empty()) {
    turn.clear();
    while (!queue->todo.empty() && turn.size() < kFilesPerTurn) {
      turn.push_back(std::move(queue->todo.front()));
      queue->todo.pop_front();
      turn.back()->started = true;
    }
    lock.unlock();
    // Each is done as soon as it is written: the restore may wait for it.
    for (const std::shared_ptr<Slot>& slot : turn) {
      slot->outcome = slot->file->Write();
      lock.lock();
      slot->done.store(true, std::memory_order_release);
      bool wake = queue->waiting;
      lock.unlock();
      if (wake) queue->written.notify_all();
    }
    lock.lock();
  }
  queue->turns--;
}
