/*
 * Turns a RecordExtension into its fixed 80-byte value and back, and keeps attribute names of the
 * user's apart from the extension's own. Encoding and decoding use the same offsets and must
 * change together, along with kRecordExtensionVersion. The bytes are placed by shifts, so the
 * value is little-endian on any host.
 */
#include "media/RecordExtension.h"

#include <cstring>

#include "platform/Errors.h"

const char* const kRecordExtensionName = "tandro:record";
const char* const kReservedAttributePrefix = "tandro:";

namespace {

void Put32(uint8* at, uint32 value) {
  for (int i = 0; i < 4; i++) at[i] = static_cast<uint8>(value >> (8 * i));
}

void Put64(uint8* at, uint64 value) {
  for (int i = 0; i < 8; i++) at[i] = static_cast<uint8>(value >> (8 * i));
}

uint32 Get32(const uint8* at) {
  uint32 value = 0;
  for (int i = 3; i >= 0; i--) value = (value << 8) | at[i];
  return value;
}

uint64 Get64(const uint8* at) {
  uint64 value = 0;
  for (int i = 7; i >= 0; i--) value = (value << 8) | at[i];
  return value;
}

// Takes 12 bytes, which is why the three times lie at 24, 36 and 48. Seconds before 1970 survive
// the cast: -1 is stored as eight 0xff bytes and read back as -1.
void PutTime(uint8* at, const RecordTime& time) {
  Put64(at, static_cast<uint64>(time.seconds));
  Put32(at + 8, time.nanoseconds);
}

RecordTime GetTime(const uint8* at) {
  return RecordTime{static_cast<int64>(Get64(at)), Get32(at + 8)};
}

}  // namespace

// `value` must have room for kRecordExtensionSize bytes: the last field starts at 76 and ends at
// 80. The checksums must stay at 8 to 23, the range the header's constants describe.
void EncodeRecordExtension(const RecordExtension& extension, uint8* value) {
  Put32(value, kRecordExtensionVersion);
  Put32(value + 4, extension.flags);
  Put64(value + 8, extension.payloadChecksum);
  Put64(value + 16, extension.metadataChecksum);
  PutTime(value + 24, extension.modified);
  PutTime(value + 36, extension.accessed);
  PutTime(value + 48, extension.changed);
  Put64(value + 60, extension.device);
  Put64(value + 68, extension.inode);
  Put32(value + 76, extension.linkCount);
}

status_t DecodeRecordExtension(const uint8* value, size_t size, RecordExtension* extension) {
  if (size < 4) return B_BAD_DATA;
  // Tested before the full size, so that a shorter value of another version is B_UNSUPPORTED and
  // not B_BAD_DATA.
  if (Get32(value) != kRecordExtensionVersion) return B_UNSUPPORTED;
  if (size < kRecordExtensionSize) return B_BAD_DATA;
  extension->flags = Get32(value + 4);
  extension->payloadChecksum = Get64(value + 8);
  extension->metadataChecksum = Get64(value + 16);
  extension->modified = GetTime(value + 24);
  extension->accessed = GetTime(value + 36);
  extension->changed = GetTime(value + 48);
  extension->device = Get64(value + 60);
  extension->inode = Get64(value + 68);
  extension->linkCount = Get32(value + 76);
  // A full second or more in the nanoseconds cannot be a valid time. The fields are already filled
  // in by then, so the caller must go by the status.
  for (const RecordTime* time : {&extension->modified, &extension->accessed, &extension->changed})
    if (time->nanoseconds >= 1000000000u) return B_BAD_DATA;
  return B_OK;
}

// "tandro:record" becomes "tandro:tandro:record"; "note" stays as it is.
std::string StoredAttributeName(const char* name) {
  size_t prefixLength = strlen(kReservedAttributePrefix);
  if (strncmp(name, kReservedAttributePrefix, prefixLength) != 0) return name;
  return std::string(kReservedAttributePrefix) + name;
}

std::string RestoredAttributeName(const char* name) {
  size_t prefixLength = strlen(kReservedAttributePrefix);
  // Only a doubled prefix was added by StoredAttributeName. A name with a single one, as on media
  // written before the extension, is kept.
  if (strncmp(name, kReservedAttributePrefix, prefixLength) == 0 &&
      strncmp(name + prefixLength, kReservedAttributePrefix, prefixLength) == 0)
    return name + prefixLength;
  return name;
}

bool IsRecordExtension(const char* name, uint32 type) {
  return type == kRecordExtensionType && strcmp(name, kRecordExtensionName) == 0;
}
