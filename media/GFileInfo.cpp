/*
 * Converts a node's metadata between host and stream byte order in place, with one swap serving
 * both directions.
 */
#include "media/GFileInfo.h"

#include "media/StreamFormat.h"

namespace {

// Casts carry the signed fields' bits through unchanged, including bit 63 of storedSize. A
// multi-byte field missing here would stay in the wrong order.
void SwapFileInfo(GFileInfo* info) {
  info->mode = StreamOrder32(info->mode);
  info->uid = StreamOrder32(info->uid);
  info->gid = StreamOrder32(info->gid);
  info->size = static_cast<int64>(StreamOrder64(static_cast<uint64>(info->size)));
  info->storedSize = static_cast<int64>(StreamOrder64(static_cast<uint64>(info->storedSize)));
  info->atime = static_cast<int32>(StreamOrder32(static_cast<uint32>(info->atime)));
  info->mtime = static_cast<int32>(StreamOrder32(static_cast<uint32>(info->mtime)));
  info->crtime = static_cast<int32>(StreamOrder32(static_cast<uint32>(info->crtime)));
}

}  // namespace

void ByteSwapFileInfo(GFileInfo* info) { SwapFileInfo(info); }
void UnByteSwapFileInfo(GFileInfo* info) { SwapFileInfo(info); }
