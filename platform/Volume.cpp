/*
 * Keeps just a device number and a status, and looks up mount point, sizes and flags by that
 * number whenever they are asked for. SetTo has to succeed first; until then the flag questions
 * answer false and the other lookups give back status_. A volume unmounted later keeps its B_OK
 * status, and the failure shows in the lookup instead.
 */
#include "platform/Volume.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/Directory.h"
#include "platform/FsInfo.h"
#include "platform/MountTable.h"

status_t BVolume::SetTo(dev_t device) {
  Unset();
  MountEntry mount;
  status_t status = MountTable::Find(device, &mount);
  if (status != B_OK) return status_ = status;
  device_ = device;
  return status_ = B_OK;
}

void BVolume::Unset() {
  device_ = 0;
  status_ = B_NO_INIT;
}

status_t BVolume::GetRootDirectory(BDirectory* directory) const {
  if (directory == nullptr) return B_BAD_VALUE;
  if (status_ != B_OK) return status_;
  MountEntry mount;
  status_t status = MountTable::Find(device_, &mount);
  if (status != B_OK) return status;
  status = directory->SetTo(mount.mountPoint.c_str());
  if (status != B_OK) return status;
  // Another file system may be mounted over this one's mount point, and the path then leads there.
  // The device comparison catches that, and the caller's directory is unset so that it does not
  // stay on the wrong volume.
  struct stat st;
  if (directory->GetStat(&st) != B_OK || st.st_dev != device_) {
    directory->Unset();
    return B_ENTRY_NOT_FOUND;
  }
  return B_OK;
}

off_t BVolume::Capacity() const {
  if (status_ != B_OK) return status_;
  fs_info info;
  status_t status = fs_stat_dev(device_, &info);
  if (status != B_OK) return status;
  return info.total_blocks * info.block_size;
}

off_t BVolume::FreeBytes() const {
  if (status_ != B_OK) return status_;
  fs_info info;
  status_t status = fs_stat_dev(device_, &info);
  if (status != B_OK) return status;
  return info.free_blocks * info.block_size;
}

status_t BVolume::GetName(char* name) const { return GetName(name, B_FILE_NAME_LENGTH); }

status_t BVolume::GetName(char* name, size_t size) const {
  if (name == nullptr || size == 0) return B_BAD_VALUE;
  if (status_ != B_OK) return status_;
  MountEntry mount;
  status_t status = MountTable::Find(device_, &mount);
  if (status != B_OK) return status;
  // The terminator needs a byte too: "/home" has 5 characters, so a size of 6 is enough and 5
  // gives B_NAME_TOO_LONG with name untouched.
  if (mount.mountPoint.size() >= size) return B_NAME_TOO_LONG;
  memcpy(name, mount.mountPoint.c_str(), mount.mountPoint.size() + 1);
  return B_OK;
}

// False also covers an unset volume and a failed lookup, not just a missing flag.
bool BVolume::HasFlag(uint32 flag) const {
  if (status_ != B_OK) return false;
  fs_info info;
  return fs_stat_dev(device_, &info) == B_OK && (info.flags & flag) != 0;
}

bool BVolume::IsRemovable() const { return HasFlag(B_FS_IS_REMOVABLE); }
bool BVolume::IsReadOnly() const { return HasFlag(B_FS_IS_READONLY); }
bool BVolume::IsPersistent() const { return HasFlag(B_FS_IS_PERSISTENT); }
bool BVolume::IsShared() const { return HasFlag(B_FS_IS_SHARED); }
bool BVolume::KnowsMime() const { return HasFlag(B_FS_HAS_MIME); }
bool BVolume::KnowsAttr() const { return HasFlag(B_FS_HAS_ATTR); }
bool BVolume::KnowsQuery() const { return HasFlag(B_FS_HAS_QUERY); }

// Two unset volumes are equal, both holding device 0 and B_NO_INIT.
bool BVolume::operator==(const BVolume& other) const {
  return status_ == other.status_ && device_ == other.device_;
}
