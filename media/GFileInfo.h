// GFileInfo: the 40-byte metadata of one node in a file record.
#pragma once

#include <cstddef>

#include "platform/SupportDefs.h"

struct __attribute__((packed)) GFileInfo {
  uint32 mode;  // kind bits (0xF000) and permission bits
  uint32 uid;
  uint32 gid;
  int64 size;        // the node's size at backup time
  int64 storedSize;  // payload bytes; bit 63 = kStoredRawFlag
  int32 atime;
  int32 mtime;
  int32 crtime;
};
static_assert(sizeof(GFileInfo) == 40, "GFileInfo is 40 bytes");
static_assert(offsetof(GFileInfo, size) == 12);
static_assert(offsetof(GFileInfo, storedSize) == 20);
static_assert(offsetof(GFileInfo, atime) == 28);
static_assert(offsetof(GFileInfo, crtime) == 36);

void ByteSwapFileInfo(GFileInfo* info);
void UnByteSwapFileInfo(GFileInfo* info);

// Node kinds as the stream spells them (mode & kFileKindMask).
const uint32 kFileKindMask = 0xF000;
const uint32 kKindRegularFile = 0x8000;
const uint32 kKindDirectory = 0x4000;
const uint32 kKindSymLink = 0xA000;

inline uint32 FileKind(const GFileInfo& info) { return info.mode & kFileKindMask; }

// Regular files, directories and links carry an attribute block.
inline bool KindHasAttributes(uint32 kind) {
  return kind == kKindRegularFile || kind == kKindDirectory || kind == kKindSymLink;
}
