// GAttributeInfo: the 268-byte entry that precedes one attribute's data in
// a file record's attribute block.
#pragma once

#include <cstddef>

#include "platform/SupportDefs.h"

const size_t kAttributeNameSize = 256;  // with the NUL; bytes after it are ignored

struct __attribute__((packed)) GAttributeInfo {
  char name[kAttributeNameSize];
  uint32 type;  // type code, e.g. 'MIMS'
  int64 size;   // data bytes that follow
};
static_assert(sizeof(GAttributeInfo) == 268, "GAttributeInfo is 268 bytes");
static_assert(offsetof(GAttributeInfo, type) == 256);
static_assert(offsetof(GAttributeInfo, size) == 260);

void ByteSwapAttributeInfo(GAttributeInfo* info);
void UnByteSwapAttributeInfo(GAttributeInfo* info);

// True when the name holds its NUL within the 256 bytes and is not empty.
bool AttributeNameIsValid(const GAttributeInfo& info);
