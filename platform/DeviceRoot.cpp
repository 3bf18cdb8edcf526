/*
 * Locates the device and sysfs folders, which environment variables can redirect, and lists the
 * removable disks. The listing walks the block folder under the sysfs root, turns each entry into
 * a device name and keeps those whose "removable" file reads as one.
 */
#include "platform/DeviceRoot.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/Errors.h"

namespace {

std::string RootFromEnvironment(const char* variable, const char* fallback) {
  const char* value = getenv(variable);
  // A relative or empty value is ignored; "/tmp/dev//" becomes "/tmp/dev", while "/" stays as it
  // is.
  if (value == nullptr || value[0] != '/') return fallback;
  std::string root = value;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// "1" (with or without a newline) in a small sysfs attribute file.
bool ReadsOne(int directoryFd, const std::string& relativePath) {
  // O_NOFOLLOW concerns only the last path component, so the link that leads to the device's
  // folder is still followed.
  int fd = openat(directoryFd, relativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char text[8] = {};
  ssize_t count = read(fd, text, sizeof(text) - 1);
  close(fd);
  return count >= 1 && text[0] == '1' && (count == 1 || text[1] == '\n');
}

// sysfs names a disk below a subfolder of /dev with '!' for '/'.
bool DeviceNameFromSysfs(const std::string& sysfsName, std::string* deviceName) {
  std::string name = sysfsName;
  for (char& c : name) {
    if (c == '!') c = '/';
  }
  size_t start = 0;
  // The bound includes the end of the name so that a trailing slash shows up as an empty component
  // and is refused. "cciss!c0d0" becomes "cciss/c0d0", while "..!sda" is refused.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string component = name.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") return false;
    start = end + 1;
  }
  *deviceName = name;
  return true;
}

}  // namespace

std::string device_root() { return RootFromEnvironment("TANDRO_DEV_ROOT", "/dev"); }

std::string sysfs_root() { return RootFromEnvironment("TANDRO_SYSFS_ROOT", "/sys"); }

status_t get_removable_disks(std::vector<std::string>* names) {
  if (names == nullptr) return B_BAD_VALUE;
  names->clear();
  std::string blockFolder = sysfs_root() + "/block";
  DIR* folder = opendir(blockFolder.c_str());
  if (folder == nullptr) return status_from_last_errno();
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart; it is
    // cleared on each pass because a failed open in the loop may have set it.
    errno = 0;
    struct dirent* item = readdir(folder);
    if (item == nullptr) break;
    std::string leaf = item->d_name;
    if (leaf == "." || leaf == "..") continue;
    std::string deviceName;
    if (!DeviceNameFromSysfs(leaf, &deviceName)) continue;
    // Entries of /sys/block are links to the device's own folder.
    if (ReadsOne(dirfd(folder), leaf + "/removable")) names->push_back(deviceName);
  }
  // The status is taken before closedir, which may change errno.
  status_t status = errno == 0 ? B_OK : status_from_last_errno();
  closedir(folder);
  return status;
}
