#include "media/StreamFormat.h"

#include <bit>
#include <cstring>

// In stream order: d0 9c fa d7 dd 1b d2 11 80 2c 00 80 5f 51 d3 f5
const StreamUUID magicHeader = {
    0xd7fa9cd0, 0x1bdd, 0x11d2, {0x80, 0x2c, 0x00, 0x80, 0x5f, 0x51, 0xd3, 0xf5}};
// In stream order: d0 9c fb 37 dd 1b a2 11 80 2a c0 80 6f 15 d3 15
const StreamUUID fileMagicHeader = {
    0x37fb9cd0, 0x1bdd, 0x11a2, {0x80, 0x2a, 0xc0, 0x80, 0x6f, 0x15, 0xd3, 0x15}};

uint16 StreamOrder16(uint16 value) {
  if constexpr (std::endian::native == std::endian::little) return value;
  return __builtin_bswap16(value);
}

uint32 StreamOrder32(uint32 value) {
  if constexpr (std::endian::native == std::endian::little) return value;
  return __builtin_bswap32(value);
}

uint64 StreamOrder64(uint64 value) {
  if constexpr (std::endian::native == std::endian::little) return value;
  return __builtin_bswap64(value);
}

void ByteSwapUUID(StreamUUID* uuid) {
  uuid->data1 = StreamOrder32(uuid->data1);
  uuid->data2 = StreamOrder16(uuid->data2);
  uuid->data3 = StreamOrder16(uuid->data3);
}

void UnByteSwapUUID(StreamUUID* uuid) { ByteSwapUUID(uuid); }

bool SameUUID(const StreamUUID& a, const StreamUUID& b) {
  return memcmp(&a, &b, sizeof(StreamUUID)) == 0;
}
