/*
 * Converts an event to and from its fixed record: 256 bytes of name, 4 of time, the last 12 for
 * the position.
 */
#include "store/GBackupEvent.h"

#include <cstring>

void GBackupEvent::SetFileListName(const char* name) {
  memset(fileListName, 0, sizeof fileListName);
  // strncpy adds no NUL when it copies all 255 characters; the zeroed last byte ends the name.
  if (name != nullptr) strncpy(fileListName, name, kNameSize - 1);
}

void GBackupEvent::Flatten(uint8 bytes[kFlatSize]) const {
  memset(bytes, 0, kFlatSize);
  // Only the name itself is copied, so the bytes after its NUL are zero.
  memcpy(bytes, fileListName, strnlen(fileListName, kNameSize - 1));
  uint32 time = uint32(backupTime);
  // Lowest byte first on any host: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; i++) bytes[kNameSize + i] = uint8(time >> (8 * i));
  position.Flatten(bytes + kNameSize + 4);
}

status_t GBackupEvent::Unflatten(const void* data, size_t size, GBackupEvent* event) {
  if (data == nullptr || event == nullptr || size != kFlatSize) return B_BAD_DATA;
  const uint8* bytes = static_cast<const uint8*>(data);
  if (memchr(bytes, 0, kNameSize) == nullptr) return B_BAD_DATA;
  // Filled apart from *event, so a bad position leaves the caller's event unchanged.
  GBackupEvent result;
  memcpy(result.fileListName, bytes, kNameSize);
  uint32 time = 0;
  for (int i = 3; i >= 0; i--) time = time << 8 | bytes[kNameSize + i];
  result.backupTime = int32(time);
  status_t status =
      GFileEntry::Unflatten(bytes + kNameSize + 4, GFileEntry::kFlatSize, &result.position);
  if (status != B_OK) return status;
  *event = result;
  return B_OK;
}
