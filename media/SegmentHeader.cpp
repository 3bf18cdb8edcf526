/*
 * Fills a segment header in host order, then converts its fields in place to stream order.
 */
#include "media/SegmentHeader.h"

void ByteSwapSegmentHeader(SegmentHeader* header) {
  ByteSwapUUID(&header->magic);
  header->version = static_cast<int32>(StreamOrder32(static_cast<uint32>(header->version)));
  header->segmentNumber =
      static_cast<int32>(StreamOrder32(static_cast<uint32>(header->segmentNumber)));
}

// The conversion is its own inverse, so a second pass restores host order.
void UnByteSwapSegmentHeader(SegmentHeader* header) { ByteSwapSegmentHeader(header); }

SegmentHeader MakeSegmentHeader(int32 number) {
  SegmentHeader header{magicHeader, kStreamVersion, number};
  ByteSwapSegmentHeader(&header);
  return header;
}
