// GFileEntry: a position on a backup medium (media number, byte offset), the
// 12-byte value of a file-list item; GBackupEvent holds one as the place of
// a run's backup header. Both are stored little-endian (docs/records.md).
#pragma once

#include <cstddef>

#include "platform/SupportDefs.h"

struct GFileEntry {
  static constexpr size_t kFlatSize = 12;

  uint32 mediaNumber = 0;  // segment or tape (0-based) holding the first byte
  int64 offset = 0;        // byte offset within that segment, tape or file

  void Flatten(uint8 bytes[kFlatSize]) const;
  // B_BAD_DATA unless size is exactly kFlatSize.
  static status_t Unflatten(const void* data, size_t size, GFileEntry* entry);
};
