// One locator page of an item-store database: 341 entries of (hash, offset),
// the first 340 slots pointing at item records and the last one linking to
// the next page. Kept in memory as the exact 4092 bytes of the file, followed
// by the page's own file offset.
#pragma once

#include "platform/DataIO.h"
#include "platform/SupportDefs.h"

class LocatorPage {
 public:
  static constexpr int32 kEntrySize = 12;
  static constexpr int32 kEntryCount = 341;
  static constexpr int32 kSlotCount = 340;
  static constexpr int32 kLinkEntry = 340;
  static constexpr int32 kSize = kEntrySize * kEntryCount;  // 4092
  static constexpr int32 kFreeHash = -1;
  static constexpr int32 kLastPageMarker = -1;

  // A new, empty page: every hash and the link marker -1, every offset 0.
  LocatorPage();

  // Takes the stream's current position as the page's offset and reads
  // kSize bytes there. 0, or -1 on a short or failing read.
  status_t ReadFromDisk(BPositionIO* file);
  // Writes the whole page at its offset. 0 or -1.
  status_t UpdateOnDisk(BPositionIO* file) const;
  // Writes one entry (slot or link) of the page at its place in the file.
  // 0 or -1. The file then holds exactly what UpdateOnDisk would write.
  status_t UpdateEntryOnDisk(BPositionIO* file, int32 entry) const;

  // First slot 0..339 holding the hash, or -1.
  long FindHash(long hash) const;
  // First free slot 0..339, or -1.
  long FindUnused() const;

  int32 SlotHash(int32 slot) const;
  int64 SlotOffset(int32 slot) const;
  void SetSlot(int32 slot, int32 hash, int64 offset);

  int32 NextMarker() const { return SlotHash(kLinkEntry); }
  int64 NextOffset() const { return SlotOffset(kLinkEntry); }
  bool HasNext() const { return NextMarker() != kLastPageMarker; }
  void SetNext(int64 offset) { SetSlot(kLinkEntry, 0, offset); }

  int64 Offset() const { return offset_; }
  void SetOffset(int64 offset) { offset_ = offset; }
  const uint8* Bytes() const { return bytes_; }

 private:
  uint8 bytes_[kSize];
  int64 offset_ = 0;
};
