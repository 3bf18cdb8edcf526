/*
 * Turns the kernel's mount list into one entry per device. Read loads the text, Parse splits it
 * into entries, the device numbers are refreshed from the file system, and OnePerDevice then
 * removes hidden and repeated mounts. Find searches a fresh list on each call, so nothing is
 * cached between calls. Two type tables answer the questions about persistence and attributes.
 */
#include "platform/MountTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace {

// Stops the reading loop from growing the text without limit.
constexpr size_t kMaxMountInfoSize = 16 * 1024 * 1024;

constexpr const char* kVirtualTypes[] = {
    "proc",        "sysfs",  "tmpfs",      "devtmpfs",        "ramfs",       "cgroup",
    "cgroup2",     "devpts", "mqueue",     "debugfs",         "tracefs",     "securityfs",
    "pstore",      "bpf",    "configfs",   "fusectl",         "hugetlbfs",   "autofs",
    "binfmt_misc", "nsfs",   "rpc_pipefs", "efivarfs",        "selinuxfs",   "nfsd",
    "rootfs",      "sockfs", "pipefs",     "fuse.gvfsd-fuse", "fuse.portal",
};

constexpr const char* kAttributeTypes[] = {
    "ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "zfs", "bcachefs", "jfs", "reiserfs",
};

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream stream(line);
  std::string field;
  while (stream >> field) fields.push_back(field);
  return fields;
}

int OctalDigit(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

// Reads until read() returns 0, because files under /proc do not report a useful size in advance.
// On failure, text may hold a part of the content.
status_t ReadWholeFile(const char* path, std::string* text) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return status_from_last_errno();
  text->clear();
  char buffer[65536];
  for (;;) {
    ssize_t count = read(fd, buffer, sizeof(buffer));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      // The status is taken before close(), which may change errno.
      status_t status = status_from_last_errno();
      close(fd);
      return status;
    }
    if (count == 0) break;
    text->append(buffer, static_cast<size_t>(count));
    if (text->size() > kMaxMountInfoSize) {
      close(fd);
      return B_NO_MEMORY;
    }
  }
  close(fd);
  return B_OK;
}

}  // namespace

std::string MountTable::Unescape(const std::string& field) {
  std::string result;
  for (size_t i = 0; i < field.size(); i++) {
    // Needs a backslash followed by three octal digits; anything else is copied as it is. For
    // "\040" the value is 0 * 64 + 4 * 8 + 0 = 32, a space, and i then skips the digits.
    if (field[i] == '\\' && i + 3 < field.size() && OctalDigit(field[i + 1]) >= 0 &&
        OctalDigit(field[i + 2]) >= 0 && OctalDigit(field[i + 3]) >= 0) {
      int value =
          OctalDigit(field[i + 1]) * 64 + OctalDigit(field[i + 2]) * 8 + OctalDigit(field[i + 3]);
      result += static_cast<char>(value);
      i += 3;
    } else {
      result += field[i];
    }
  }
  return result;
}

std::vector<MountEntry> MountTable::Parse(const std::string& text) {
  std::vector<MountEntry> mounts;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // id parent major:minor root mountpoint options [optional…] - type source superoptions
    std::vector<std::string> fields = SplitFields(line);
    // Fields 0 to 5 are fixed, and any number of optional ones may follow, so the search for "-"
    // starts at 6. The type and source must both come after it.
    size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") separator++;
    if (separator + 2 >= fields.size()) continue;
    const std::string& numbers = fields[2];
    size_t colon = numbers.find(':');
    if (colon == std::string::npos) continue;
    char* end = nullptr;
    unsigned long major_number = strtoul(numbers.c_str(), &end, 10);
    // The number must end exactly at the colon, so "8:1" passes and "8x:1" is skipped.
    if (end != numbers.c_str() + colon) continue;
    unsigned long minor_number = strtoul(numbers.c_str() + colon + 1, &end, 10);
    if (*end != '\0') continue;
    MountEntry entry;
    entry.device = makedev(major_number, minor_number);
    // Unescaping comes after splitting; a decoded space would otherwise break the field in two.
    entry.root = Unescape(fields[3]);
    entry.mountPoint = Unescape(fields[4]);
    entry.options = fields[5];
    entry.fsType = Unescape(fields[separator + 1]);
    entry.source = Unescape(fields[separator + 2]);
    if (entry.mountPoint.empty() || entry.mountPoint[0] != '/') continue;
    mounts.push_back(entry);
  }
  return mounts;
}

std::vector<MountEntry> MountTable::OnePerDevice(const std::vector<MountEntry>& mounts) {
  std::vector<MountEntry> visible;
  for (size_t i = 0; i < mounts.size(); i++) {
    bool hidden = false;
    // File order matters: a later mount on the same path covers this one.
    for (size_t later = i + 1; later < mounts.size(); later++) {
      if (mounts[later].mountPoint == mounts[i].mountPoint) hidden = true;
    }
    if (!hidden) visible.push_back(mounts[i]);
  }
  std::vector<MountEntry> devices;
  for (const MountEntry& mount : visible) {
    MountEntry* kept = nullptr;
    for (MountEntry& candidate : devices) {
      if (candidate.device == mount.device) kept = &candidate;
    }
    if (kept == nullptr) {
      devices.push_back(mount);
      continue;
    }
    bool keptShowsRoot = kept->root == "/";
    bool showsRoot = mount.root == "/";
    // Showing the file system's root beats a shorter path: "/" at /mnt/disk replaces "/sub" at /a.
    // Between equals the shorter path wins, and a tie keeps the earlier one. Replacement happens
    // in place, so the device keeps its position.
    if ((showsRoot && !keptShowsRoot) ||
        (showsRoot == keptShowsRoot && mount.mountPoint.size() < kept->mountPoint.size())) {
      *kept = mount;
    }
  }
  return devices;
}

status_t MountTable::Read(std::vector<MountEntry>* entries) {
  std::string text;
  status_t status = ReadWholeFile("/proc/self/mountinfo", &text);
  if (status != B_OK) return status;
  std::vector<MountEntry> mounts = Parse(text);
  for (MountEntry& mount : mounts) {
    // st_dev is what nodes report; btrfs subvolumes differ from mountinfo.
    // AT_NO_AUTOMOUNT: looking must not mount anything.
    struct stat st;
    // Has to run before OnePerDevice, which compares these numbers. If the call fails, the number
    // from mountinfo stays.
    if (fstatat(AT_FDCWD, mount.mountPoint.c_str(), &st, AT_NO_AUTOMOUNT) == 0) {
      mount.device = st.st_dev;
    }
  }
  *entries = OnePerDevice(mounts);
  return B_OK;
}

// Unknown types count as persistent, whereas KeepsUserAttributes answers false for them.
bool MountTable::IsPersistentType(const std::string& fsType) {
  for (const char* type : kVirtualTypes) {
    if (fsType == type) return false;
  }
  return true;
}

bool MountTable::KeepsUserAttributes(const std::string& fsType) {
  for (const char* type : kAttributeTypes) {
    if (fsType == type) return true;
  }
  return false;
}

status_t MountTable::Find(dev_t device, MountEntry* entry) {
  std::vector<MountEntry> entries;
  status_t status = Read(&entries);
  if (status != B_OK) return status;
  for (const MountEntry& candidate : entries) {
    if (candidate.device == device) {
      *entry = candidate;
      return B_OK;
    }
  }
  // The list was read correctly, but no mount has this device; entry is left untouched.
  return B_BAD_VALUE;
}
