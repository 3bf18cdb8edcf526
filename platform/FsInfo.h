// Device-level calls: walking the mounted devices, describing one,
// the device of a path, unmounting. (sync() is the C library's.)
//
// Device numbers are Linux's st_dev. Where a message carries one in an
// int32 field it holds the low 32 bits (every major below 4096 with minor
// below 2^20 fits); read it back with dev_t(uint32(value)).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include "platform/OS.h"
#include "platform/StorageDefs.h"
#include "platform/SupportDefs.h"

enum : uint32 {
  B_FS_IS_READONLY = 0x00000001,
  B_FS_IS_REMOVABLE = 0x00000002,
  B_FS_IS_PERSISTENT = 0x00000004,
  B_FS_IS_SHARED = 0x00000008,
  B_FS_HAS_MIME = 0x00010000,
  B_FS_HAS_ATTR = 0x00020000,
  B_FS_HAS_QUERY = 0x00040000,
};

struct fs_info {
  dev_t dev;
  ino_t root;
  uint32 flags;
  off_t block_size;  // fragment size (statvfs f_frsize)
  off_t io_size;     // preferred transfer size (f_bsize)
  off_t total_blocks;
  off_t free_blocks;  // blocks available to this process (f_bavail)
  off_t total_nodes;
  off_t free_nodes;
  char device_name[B_PATH_NAME_LENGTH];  // the mount source, "/dev/sdb1"
  char volume_name[B_PATH_NAME_LENGTH];  // the mount point, "/media/usb"
  char fsh_name[B_OS_NAME_LENGTH];       // the file-system type, "ext4"
};

// The device after *cookie (start with 0), advancing the cookie; B_BAD_VALUE
// after the last. Returns a device number or a negative status.
int64 next_dev(int32* cookie);

status_t fs_stat_dev(dev_t device, fs_info* info);

// The device holding path (links followed), or a negative status.
int64 dev_for_path(const char* path);

// Unmounts the file system mounted at path (a link there is not followed).
status_t unmount(const char* path);
