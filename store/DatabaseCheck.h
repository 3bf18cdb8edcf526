// DatabaseCheck: decides, before a database file is used, whether it is in
// the item store's format at all. A file that fails is never written: the
// store moves it aside instead (docs/item-store.md, "Damaged files").
//
// Every open checks the chain of locator pages (each page whole, links that
// neither loop nor point outside the file), the occupied slots (each
// pointing at a record header that lies inside the file and outside every
// page) and the record the file ends with, which is where a cut-off file
// shows. A thorough check, for opens that may write, also reads every
// record's header and key: no two slots at one record, magic, lengths that
// stay inside the file and clear of pages and other records, a key of the
// slot's hash.
#pragma once

#include <vector>

#include "platform/DataIO.h"
#include "platform/SupportDefs.h"

class DatabaseCheck {
 public:
  explicit DatabaseCheck(BPositionIO* file) : file_(file) {}

  // B_OK for a sound file (an empty one included), B_DAMAGED_DATABASE for a
  // damaged one, or the error of a read that failed.
  [[nodiscard]] status_t Run(bool thorough);

 private:
  struct Slot {
    int64 offset;
    int32 hash;
  };

  [[nodiscard]] status_t CheckChain();
  [[nodiscard]] status_t CheckSlots(bool thorough);
  const Slot& LastSlot() const;
  [[nodiscard]] status_t CheckRecord(const Slot& slot, int64 limit, bool withKey);
  bool OverlapsPage(int64 start, int64 end) const;
  // The file's bytes [offset, offset + size) from a window read in large
  // pieces (records are checked in file order); null with *status set when
  // they cannot all be had.
  const uint8* BytesAt(int64 offset, size_t size, status_t* status);

  BPositionIO* file_;
  std::vector<uint8> window_;
  int64 windowStart_ = 0;
  size_t windowCount_ = 0;
  int64 size_ = 0;
  std::vector<int64> pageOffsets_;  // in ascending order once the chain is read
  std::vector<Slot> slots_;         // occupied slots; in file order after a thorough check
};
