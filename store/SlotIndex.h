// The item store's in-memory index: a compact multimap from a 64-bit digest
// of a key to the slots (page * 340 + slot) whose records hold that key. It
// only proposes candidates; the store still checks the record on disk.
#pragma once

#include <vector>

#include "platform/SupportDefs.h"

class SlotIndex {
 public:
  SlotIndex();

  void Insert(uint64 digest, int64 slot);
  // Removes one (digest, slot) pair; false when it is not there.
  bool Remove(uint64 digest, int64 slot);
  void Clear();
  size_t Count() const { return count_; }

  // Calls visit(slot) for every slot stored under digest.
  template <typename Visitor>
  void ForEach(uint64 digest, Visitor visit) const {
    for (size_t at = Home(digest);; at = (at + 1) & mask_) {
      const Entry& entry = entries_[at];
      if (entry.slot < 0) return;
      if (entry.digest == digest) visit(entry.slot);
    }
  }

 private:
  struct Entry {
    uint64 digest = 0;
    int64 slot = -1;  // -1: empty
  };

  size_t Home(uint64 digest) const;
  void Grow();

  std::vector<Entry> entries_;
  size_t mask_;
  size_t count_ = 0;
};
