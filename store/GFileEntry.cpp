/*
 * Packs a backup position into a fixed 12-byte record and unpacks it again, shifting byte by byte
 * so the result does not depend on the host's byte order.
 */
#include "store/GFileEntry.h"

void GFileEntry::Flatten(uint8 bytes[kFlatSize]) const {
  for (int i = 0; i < 4; i++) bytes[i] = uint8(mediaNumber >> (8 * i));
  uint64 bits = uint64(offset);
  for (int i = 0; i < 8; i++) bytes[4 + i] = uint8(bits >> (8 * i));
}

status_t GFileEntry::Unflatten(const void* data, size_t size, GFileEntry* entry) {
  if (data == nullptr || entry == nullptr || size != kFlatSize) return B_BAD_DATA;
  const uint8* bytes = static_cast<const uint8*>(data);
  uint32 number = 0;
  // Starts at the highest byte: 02 01 00 00 gives 0x0102, or 258.
  for (int i = 3; i >= 0; i--) number = number << 8 | bytes[i];
  uint64 bits = 0;
  for (int i = 7; i >= 0; i--) bits = bits << 8 | bytes[4 + i];
  entry->mediaNumber = number;
  entry->offset = int64(bits);
  return B_OK;
}
