// The file system's attribute indexes. Linux file systems keep none: the
// index folder of a mounted volume lists no index, an index has no status,
// and creating one does nothing (docs/volumes.md). The calls keep the
// platform's shape, so that the volume copy's index step runs unchanged.
#pragma once

#include <sys/types.h>

#include <ctime>

#include "platform/SupportDefs.h"

struct index_info {
  uint32 type;
  off_t size;
  time_t modification_time;
  time_t creation_time;
  uid_t uid;
  gid_t gid;
};

// The listing of one volume's indexes.
struct index_dir {
  dev_t device;
};

struct index_entry {
  char name[256];
};

// Null when no volume with that device is mounted.
index_dir* fs_open_index_dir(dev_t device);
// The next index, or null after the last (at once on Linux).
index_entry* fs_read_index_dir(index_dir* directory);
status_t fs_close_index_dir(index_dir* directory);
// B_ENTRY_NOT_FOUND: there is no such index (there are none); B_BAD_VALUE for
// a device that is not mounted.
status_t fs_stat_index(dev_t device, const char* name, index_info* info);
// B_OK on a mounted volume, where it does nothing; B_BAD_VALUE otherwise.
status_t fs_create_index(dev_t device, const char* name, uint32 type, uint32 flags);
