// The backup stream's identifiers, version, flags and the bounds that
// readers apply to every length they find in a stream.
#pragma once

#include "platform/SupportDefs.h"

// A 16-byte identifier laid out as a GUID: one 32-bit, two 16-bit fields and
// eight single bytes. The stream holds it little-endian.
struct StreamUUID {
  uint32 data1;
  uint16 data2;
  uint16 data3;
  uint8 data4[8];
};
static_assert(sizeof(StreamUUID) == 16, "StreamUUID is 16 bytes");

// Marks a backup set header (three times in a row) and a continuation segment.
extern const StreamUUID magicHeader;
// Marks the start of a file record.
extern const StreamUUID fileMagicHeader;

// Stream order <-> host order (no change on a little-endian host).
void ByteSwapUUID(StreamUUID* uuid);
void UnByteSwapUUID(StreamUUID* uuid);

// Byte-for-byte equality of two identifiers.
bool SameUUID(const StreamUUID& a, const StreamUUID& b);

const int32 kStreamVersion = 0x00020000;

// Bit 63 of GFileInfo::storedSize: the payload is stored raw although the
// backup set is compressed.
const int64 kStoredRawFlag = INT64_MIN;
const int64 kStoredSizeMask = INT64_MAX;

// Data moves in chunks of this size; the zlib output buffer has the same size.
const size_t kStreamChunkSize = 65536;

// Upper bounds for lengths read from a stream. A length beyond them is damage.
const int32 kMaxPathLength = 65536;          // nameLength, with the NUL
const int32 kMaxLinkLength = 4096;           // linkLength, with the NUL
const int32 kMaxHeaderStringLength = 65536;  // each BackupHeader string, with the NUL
const int64 kMaxAttributeSize = 16 << 20;    // attribute data held in memory at once

// Host-order integer <-> little-endian stream order.
uint16 StreamOrder16(uint16 value);
uint32 StreamOrder32(uint32 value);
uint64 StreamOrder64(uint64 value);
