#include "platform/RemovableDisk.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Errors.h"
#include "platform/FsInfo.h"
#include "platform/MountTable.h"
#include "platform/ProgramLauncher.h"

extern char** environ;

status_t device_number_of(const char* devicePath, dev_t* number) {
  if (devicePath == nullptr || number == nullptr) return B_BAD_VALUE;
  struct stat st;
  if (stat(devicePath, &st) != 0) return status_from_errno(errno);
  if (!S_ISBLK(st.st_mode)) return B_BAD_VALUE;
  *number = st.st_rdev;
  return B_OK;
}

status_t mounted_volume_of(const char* devicePath, dev_t* volume) {
  dev_t wanted = 0;
  status_t status = device_number_of(devicePath, &wanted);
  if (status != B_OK) return status;
  int32 cookie = 0;
  for (int64 device = next_dev(&cookie); device >= 0; device = next_dev(&cookie)) {
    if (static_cast<dev_t>(device) == wanted) {
      *volume = wanted;
      return B_OK;
    }
  }
  return B_ENTRY_NOT_FOUND;
}

int64 free_bytes_at(const char* path) {
  struct statvfs info;
  if (statvfs(path, &info) != 0) return status_from_errno(errno);
  return static_cast<int64>(info.f_bavail) * static_cast<int64>(info.f_frsize);
}

namespace {

// Runs `udisksctl unmount -b devicePath` and waits for it; B_ENTRY_NOT_FOUND
// when the program is not installed.
status_t ask_disk_service(const char* devicePath) {
  std::string program;
  status_t status = find_program("udisksctl", &program);
  if (status != B_OK) return status;
  std::vector<char*> arguments = {const_cast<char*>(program.c_str()), const_cast<char*>("unmount"),
                                  const_cast<char*>("-b"), const_cast<char*>(devicePath), nullptr};
  pid_t child = 0;
  int spawned = posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments.data(), environ);
  if (spawned != 0) return status_from_errno(spawned);
  int exitStatus = 0;
  while (waitpid(child, &exitStatus, 0) < 0) {
    if (errno != EINTR) return status_from_errno(errno);
  }
  return WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0 ? B_OK : B_ERROR;
}

}  // namespace

status_t unmount_removable(const char* mountPoint, const char* devicePath) {
  // The disk's own file system is written out first, so that a disk taken
  // out of a drive that could not be unmounted still holds what was put
  // on it; other file systems are none of the medium's business.
  int volume = open(mountPoint, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (volume >= 0) {
    (void)syncfs(volume);  // the unmount that follows writes out the rest
    close(volume);
  }
  status_t status = unmount(mountPoint);
  if (status == B_OK || devicePath == nullptr) return status;
  return ask_disk_service(devicePath);
}

bool device_is_mounted(const char* devicePath, std::string* where) {
  dev_t wanted = 0;
  if (device_number_of(devicePath, &wanted) != B_OK) return false;
  // A whole disk's partitions are the folders of its sysfs folder that hold
  // a "partition" file; each names its device in "dev" (major:minor).
  std::vector<dev_t> devices = {wanted};
  std::string sysfs =
      "/sys/dev/block/" + std::to_string(major(wanted)) + ":" + std::to_string(minor(wanted));
  if (DIR* folder = opendir(sysfs.c_str())) {
    while (struct dirent* entry = readdir(folder)) {
      std::string child = sysfs + "/" + entry->d_name;
      if (entry->d_name[0] == '.' || access((child + "/partition").c_str(), F_OK) != 0) continue;
      FILE* file = fopen((child + "/dev").c_str(), "r");
      if (file == nullptr) continue;
      unsigned int majorNumber = 0, minorNumber = 0;
      if (fscanf(file, "%u:%u", &majorNumber, &minorNumber) == 2)
        devices.push_back(makedev(majorNumber, minorNumber));
      fclose(file);
    }
    closedir(folder);
  }
  std::vector<MountEntry> mounts;
  if (MountTable::Read(&mounts) != B_OK) return false;
  for (const MountEntry& mount : mounts) {
    for (dev_t device : devices) {
      if (mount.device != device) continue;
      if (where != nullptr) *where = mount.mountPoint;
      return true;
    }
  }
  return false;
}
