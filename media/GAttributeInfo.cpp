/*
 * Converts an attribute entry's type and size between host and stream byte order in place, and
 * checks that its name is non-empty and terminated.
 */
#include "media/GAttributeInfo.h"

#include <cstring>

#include "media/StreamFormat.h"

void ByteSwapAttributeInfo(GAttributeInfo* info) {
  info->type = StreamOrder32(info->type);
  info->size = static_cast<int64>(StreamOrder64(static_cast<uint64>(info->size)));
}

void UnByteSwapAttributeInfo(GAttributeInfo* info) { ByteSwapAttributeInfo(info); }

bool AttributeNameIsValid(const GAttributeInfo& info) {
  return info.name[0] != '\0' && memchr(info.name, '\0', kAttributeNameSize) != nullptr;
}
