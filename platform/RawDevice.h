// Size and sector size of a raw device for the disk duplication: a block
// device answers BLKGETSIZE64 and BLKSSZGET; a regular file stands for a
// disk image and gives its own size with 512-byte sectors. Sizes are 64-bit.
#pragma once

#include "platform/SupportDefs.h"

struct raw_device_info {
  int64 size = 0;               // bytes
  uint32 bytes_per_sector = 0;  // logical sector size
  bool is_image = false;        // a regular file, not a block device
};

// Of an open descriptor. B_UNSUPPORTED for anything but a block device or a
// regular file.
status_t get_raw_device_info(int fd, raw_device_info* info);

// Opens path read-only (a device without a medium answers B_DEV_NO_MEDIA)
// and asks the descriptor.
status_t get_raw_device_info(const char* path, raw_device_info* info);
