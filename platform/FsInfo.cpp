/*
 * Walks the mount table and describes single devices from it. next_dev yields device numbers, and
 * fs_stat_dev turns one into a record by joining its mount table entry with statvfs, a stat of the
 * mount point and a sysfs flag. The calls that return int64 carry either a device or a negative
 * status in the one value.
 */
#include "platform/FsInfo.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/MountTable.h"

namespace {

// A file that is missing or holds no number reads as false, so a device without a sysfs entry
// counts as not removable.
bool ReadFlag(const std::string& path) {
  FILE* file = fopen(path.c_str(), "re");
  if (file == nullptr) return false;
  int value = 0;
  bool set = fscanf(file, "%d", &value) == 1 && value != 0;
  fclose(file);
  return set;
}

// Removable media as sysfs says; a partition asks its disk.
bool IsRemovableDevice(dev_t device) {
  std::string block =
      "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  struct stat st;
  // The sysfs entry is a link into the device tree, where a partition's directory lies inside its
  // disk's. For 8:1 the ".." therefore leads from the partition to the disk, which has the
  // "removable" file.
  if (stat((block + "/partition").c_str(), &st) == 0) return ReadFlag(block + "/../removable");
  return ReadFlag(block + "/removable");
}

// Text too long for the field is cut, and the result is still terminated.
void CopyText(char* destination, size_t size, const std::string& text) {
  snprintf(destination, size, "%s", text.c_str());
}

}  // namespace

int64 next_dev(int32* cookie) {
  if (cookie == nullptr || *cookie < 0) return B_BAD_VALUE;
  std::vector<MountEntry> entries;
  status_t status = MountTable::Read(&entries);
  if (status != B_OK) return status;
  // The cookie is an index into a table read afresh on each call. With three entries, cookies 0 to
  // 2 give a device and 3 ends the walk; it moves on only when a device is returned.
  if (static_cast<size_t>(*cookie) >= entries.size()) return B_BAD_VALUE;
  return static_cast<int64>(entries[static_cast<size_t>((*cookie)++)].device);
}

status_t fs_stat_dev(dev_t device, fs_info* info) {
  if (info == nullptr) return B_BAD_VALUE;
  MountEntry mount;
  status_t status = MountTable::Find(device, &mount);
  if (status != B_OK) return status;
  struct statvfs space;
  if (statvfs(mount.mountPoint.c_str(), &space) != 0) return status_from_last_errno();
  struct stat root;
  // AT_NO_AUTOMOUNT keeps a mere query from triggering a mount at that path.
  if (fstatat(AT_FDCWD, mount.mountPoint.c_str(), &root, AT_NO_AUTOMOUNT) != 0) {
    return status_from_last_errno();
  }
  // Cleared only after the last call that can fail, so an error leaves the caller's record
  // untouched. The flags below are added to this zero.
  memset(info, 0, sizeof(*info));
  info->dev = device;
  info->root = root.st_ino;
  if (space.f_flag & ST_RDONLY) info->flags |= B_FS_IS_READONLY;
  if (MountTable::IsPersistentType(mount.fsType)) info->flags |= B_FS_IS_PERSISTENT;
  if (MountTable::KeepsUserAttributes(mount.fsType)) {
    info->flags |= B_FS_HAS_ATTR | B_FS_HAS_MIME | B_FS_HAS_QUERY;
  }
  if (IsRemovableDevice(device)) info->flags |= B_FS_IS_REMOVABLE;
  info->block_size = static_cast<off_t>(space.f_frsize);
  info->io_size = static_cast<off_t>(space.f_bsize);
  // Block counts are in units of f_frsize, not f_bsize: 1000 blocks with a block_size of 4096 are
  // 4096000 bytes.
  info->total_blocks = static_cast<off_t>(space.f_blocks);
  info->free_blocks = static_cast<off_t>(space.f_bavail);
  info->total_nodes = static_cast<off_t>(space.f_files);
  info->free_nodes = static_cast<off_t>(space.f_ffree);
  CopyText(info->device_name, sizeof(info->device_name), mount.source);
  CopyText(info->volume_name, sizeof(info->volume_name), mount.mountPoint);
  CopyText(info->fsh_name, sizeof(info->fsh_name), mount.fsType);
  return B_OK;
}

int64 dev_for_path(const char* path) {
  if (path == nullptr) return B_BAD_VALUE;
  struct stat st;
  if (stat(path, &st) != 0) return status_from_last_errno();
  return static_cast<int64>(st.st_dev);
}

status_t unmount(const char* path) {
  if (path == nullptr) return B_BAD_VALUE;
  return umount2(path, UMOUNT_NOFOLLOW) == 0 ? B_OK : status_from_last_errno();
}
