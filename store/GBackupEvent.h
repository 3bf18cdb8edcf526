// GBackupEvent: one backup run in a catalog's events database (272 bytes,
// little-endian): the name of the run's file list, its start time and where
// its backup header begins on the medium. Key: the file-list name.
#pragma once

#include <cstddef>

#include "platform/SupportDefs.h"
#include "store/GFileEntry.h"

struct GBackupEvent {
  static constexpr size_t kFlatSize = 272;
  static constexpr size_t kNameSize = 256;

  char fileListName[kNameSize] = {};  // NUL-terminated, zeros after the NUL
  int32 backupTime = 0;               // seconds since 1970
  GFileEntry position;

  // Sets fileListName, cut to 255 characters, the rest zeroed.
  void SetFileListName(const char* name);
  void Flatten(uint8 bytes[kFlatSize]) const;
  // B_BAD_DATA unless size is kFlatSize and the name ends within its 256 bytes.
  static status_t Unflatten(const void* data, size_t size, GBackupEvent* event);
};
