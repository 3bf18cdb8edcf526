/*
 * Finds the size and sector size behind a path or an open descriptor. The path form opens the node
 * and hands the descriptor to the other form, which uses fstat to choose between block device
 * ioctls and the plain file size. Because the type is read from the descriptor, the node checked
 * is the node measured.
 */
#include "platform/RawDevice.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "platform/Errors.h"

namespace {

constexpr uint32 kImageSectorSize = 512;

// Fills info only after both ioctls and the range check succeed, so a failure leaves it untouched.
status_t BlockDeviceInfo(int fd, raw_device_info* info) {
  uint64_t bytes = 0;
  if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) return status_from_last_errno();
  int sectorSize = 0;
  if (ioctl(fd, BLKSSZGET, &sectorSize) != 0) return status_from_last_errno();
  // Checked before the casts: a size above INT64_MAX would turn negative as int64.
  if (bytes > static_cast<uint64_t>(INT64_MAX) || sectorSize <= 0) return B_BAD_DATA;
  info->size = static_cast<int64>(bytes);
  info->bytes_per_sector = static_cast<uint32>(sectorSize);
  info->is_image = false;
  return B_OK;
}

}  // namespace

status_t get_raw_device_info(int fd, raw_device_info* info) {
  if (info == nullptr || fd < 0) return B_BAD_VALUE;
  struct stat st;
  if (fstat(fd, &st) != 0) return status_from_last_errno();
  if (S_ISBLK(st.st_mode)) return BlockDeviceInfo(fd, info);
  if (!S_ISREG(st.st_mode)) return B_UNSUPPORTED;
  info->size = static_cast<int64>(st.st_size);
  info->bytes_per_sector = kImageSectorSize;
  info->is_image = true;
  return B_OK;
}

status_t get_raw_device_info(const char* path, raw_device_info* info) {
  if (path == nullptr || info == nullptr) return B_BAD_VALUE;
  // O_NONBLOCK: a FIFO or an odd device node must not hang the dialog.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return status_from_last_errno();
  status_t status = get_raw_device_info(fd, info);
  close(fd);
  return status;
}
