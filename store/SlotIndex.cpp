/*
 * Open-addressing hash table with linear probing, whose capacity stays a power of two so that
 * mask_ can wrap positions. Insert and Remove start at the digest's home cell and walk forward; an
 * empty cell ends a chain. Equal pairs may be stored more than once.
 */
#include "store/SlotIndex.h"

namespace {
constexpr size_t kInitialCapacity = 64;
}

SlotIndex::SlotIndex() : entries_(kInitialCapacity), mask_(kInitialCapacity - 1) {}

size_t SlotIndex::Home(uint64 digest) const {
  // Fold the high bits in so that a digest with weak low bits still spreads.
  return static_cast<size_t>(digest ^ (digest >> 29) ^ (digest >> 47)) & mask_;
}

void SlotIndex::Insert(uint64 digest, int64 slot) {
  // Keeps at least half the cells empty, so that every probe ends: the 33rd entry gives 66 > 64
  // and doubles the table.
  if ((count_ + 1) * 2 > entries_.size()) Grow();
  size_t at = Home(digest);
  while (entries_[at].slot >= 0) at = (at + 1) & mask_;
  entries_[at].digest = digest;
  entries_[at].slot = slot;
  count_++;
}

bool SlotIndex::Remove(uint64 digest, int64 slot) {
  size_t at = Home(digest);
  for (;; at = (at + 1) & mask_) {
    if (entries_[at].slot < 0) return false;
    if (entries_[at].digest == digest && entries_[at].slot == slot) break;
  }
  // Backward-shift deletion keeps every probe chain unbroken.
  size_t hole = at;
  for (size_t next = (hole + 1) & mask_; entries_[next].slot >= 0; next = (next + 1) & mask_) {
    size_t home = Home(entries_[next].digest);
    // An entry may move only if its home is not cyclically after the hole and up to next. With
    // hole 5 and next 7, home 5 moves and home 6 stays.
    bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
    if (movable) {
      entries_[hole] = entries_[next];
      hole = next;
    }
  }
  entries_[hole] = Entry();
  count_--;
  return true;
}

void SlotIndex::Clear() {
  entries_.assign(kInitialCapacity, Entry());
  mask_ = kInitialCapacity - 1;
  count_ = 0;
}

void SlotIndex::Grow() {
  std::vector<Entry> old;
  old.swap(entries_);
  entries_.assign(old.size() * 2, Entry());
  mask_ = entries_.size() - 1;
  count_ = 0;
  for (const Entry& entry : old) {
    if (entry.slot >= 0) Insert(entry.digest, entry.slot);
  }
}
