// RemovableDisk: the disk in a removable-disk drive. The drive is named by
// a device file (or a link to one, such as /dev/disk/by-label/BACKUP); the
// disk in it is the mounted volume whose device number equals the device
// file's st_rdev, so that links and loop devices match too. Also the ways
// of letting go of such a disk, and of asking whether any part of a disk
// is mounted before it is overwritten.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/SupportDefs.h"

// The device number (st_rdev) a device file stands for: B_BAD_VALUE when
// the path names no block device, or the status of stat().
status_t device_number_of(const char* devicePath, dev_t* number);

// The mounted volume of the disk in the drive: B_OK with *volume set,
// B_ENTRY_NOT_FOUND when nothing of that device is mounted.
status_t mounted_volume_of(const char* devicePath, dev_t* volume);

// Bytes free for this process on the file system holding path (statvfs
// f_bavail × f_frsize), or a negative status. One system call: the medium
// asks before every write.
int64 free_bytes_at(const char* path);

// Flushes the file system at mountPoint and unmounts it; where the
// process may not unmount (no privilege, a mount the desktop manages), asks
// the desktop's disk service, `udisksctl unmount -b devicePath`, when it is
// installed. Returns the status of the last attempt.
status_t unmount_removable(const char* mountPoint, const char* devicePath);

// Whether the device, or (for a whole disk) any partition of it, holds a
// mounted file system; *where receives the first mount point found.
bool device_is_mounted(const char* devicePath, std::string* where);
