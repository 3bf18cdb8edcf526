// SegmentHeader: the 24 bytes that open a segment file continuing a backup
// set begun on an earlier removable disk.
#pragma once

#include <cstddef>

#include "media/StreamFormat.h"

struct SegmentHeader {
  StreamUUID magic;     // magicHeader
  int32 version;        // kStreamVersion
  int32 segmentNumber;  // the segment's own number
};
static_assert(sizeof(SegmentHeader) == 24, "SegmentHeader is 24 bytes");
static_assert(offsetof(SegmentHeader, segmentNumber) == 20);

void ByteSwapSegmentHeader(SegmentHeader* header);
void UnByteSwapSegmentHeader(SegmentHeader* header);

// A header for segment `number`, in stream order.
SegmentHeader MakeSegmentHeader(int32 number);
