/*
 * Keeps a page as the raw bytes of its file image and decodes a slot only when asked, so writing
 * needs no conversion. Changes made with SetSlot stay in memory until one of the update calls
 * runs. Those write relative to the page's offset, which must have been set by reading the page or
 * through SetOffset.
 */
#include "store/LocatorPage.h"

#include <cstring>

namespace {

int32 ReadInt32(const uint8* bytes) {
  uint32 value =
      uint32(bytes[0]) | uint32(bytes[1]) << 8 | uint32(bytes[2]) << 16 | uint32(bytes[3]) << 24;
  return static_cast<int32>(value);
}

int64 ReadInt64(const uint8* bytes) {
  uint64 value = 0;
  for (int i = 7; i >= 0; i--) value = value << 8 | bytes[i];
  return static_cast<int64>(value);
}

void WriteInt32(uint8* bytes, int32 value) {
  uint32 bits = static_cast<uint32>(value);
  for (int i = 0; i < 4; i++) bytes[i] = static_cast<uint8>(bits >> (8 * i));
}

void WriteInt64(uint8* bytes, int64 value) {
  uint64 bits = static_cast<uint64>(value);
  for (int i = 0; i < 8; i++) bytes[i] = static_cast<uint8>(bits >> (8 * i));
}

}  // namespace

LocatorPage::LocatorPage() {
  // Covers the link entry too: its end marker has the same value as a free hash, so a new page
  // ends the chain.
  for (int32 entry = 0; entry < kEntryCount; entry++) SetSlot(entry, kFreeHash, 0);
}

status_t LocatorPage::ReadFromDisk(BPositionIO* file) {
  // Taken before Read, which moves the position on.
  offset_ = file->Position();
  ssize_t count = file->Read(bytes_, kSize);
  return count == kSize ? B_OK : B_ERROR;
}

status_t LocatorPage::UpdateOnDisk(BPositionIO* file) const {
  ssize_t count = file->WriteAt(offset_, bytes_, kSize);
  return count == kSize ? B_OK : B_ERROR;
}

status_t LocatorPage::UpdateEntryOnDisk(BPositionIO* file, int32 entry) const {
  // The limit is 341, not 340, so that the link entry can be written as well.
  if (entry < 0 || entry >= kEntryCount) return B_BAD_INDEX;
  ssize_t count =
      file->WriteAt(offset_ + int64(entry) * kEntrySize, bytes_ + entry * kEntrySize, kEntrySize);
  return count == kEntrySize ? B_OK : B_ERROR;
}

long LocatorPage::FindHash(long hash) const {
  // Stops before the link entry, whose marker could otherwise pass for a free slot. As -1 marks a
  // free slot, it cannot serve as an item's hash.
  for (int32 slot = 0; slot < kSlotCount; slot++) {
    if (SlotHash(slot) == hash) return slot;
  }
  return -1;
}

long LocatorPage::FindUnused() const { return FindHash(kFreeHash); }

int32 LocatorPage::SlotHash(int32 slot) const { return ReadInt32(bytes_ + slot * kEntrySize); }

int64 LocatorPage::SlotOffset(int32 slot) const {
  return ReadInt64(bytes_ + slot * kEntrySize + 4);
}

void LocatorPage::SetSlot(int32 slot, int32 hash, int64 offset) {
  WriteInt32(bytes_ + slot * kEntrySize, hash);
  WriteInt64(bytes_ + slot * kEntrySize + 4, offset);
}
