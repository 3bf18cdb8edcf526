// MountTable: the mounted file systems of /proc/self/mountinfo, one entry
// per device. Each entry's device is st_dev of its mount point. Where
// several mounts show the same device (bind mounts, a file system mounted
// twice), the device is listed once, at the place of its first mount, under
// the mount that shows the file system's own root ("/" in the root field),
// and among those the shortest mount point; a mount hidden under a later
// mount on the same mount point is left out. File-system types decide
// persistence and attribute support (docs/volumes.md).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/SupportDefs.h"

struct MountEntry {
  dev_t device = 0;
  std::string root;        // the mounted directory within its file system
  std::string mountPoint;  // absolute path
  std::string fsType;      // "ext4", "fuse.sshfs" …
  std::string source;      // "/dev/sdb1", "tmpfs" …
  std::string options;     // per-mount options, "rw,relatime"
};

class MountTable {
 public:
  // Reads /proc/self/mountinfo, one entry per device.
  static status_t Read(std::vector<MountEntry>* entries);

  // Parses mountinfo text (devices taken from its major:minor field) in
  // file order, every line; malformed lines are skipped.
  static std::vector<MountEntry> Parse(const std::string& text);

  // Drops hidden mounts and repeats of a device, as described above.
  static std::vector<MountEntry> OnePerDevice(const std::vector<MountEntry>& mounts);

  // Undoes mountinfo's octal escapes ("\040" for a space).
  static std::string Unescape(const std::string& field);

  static bool IsPersistentType(const std::string& fsType);
  static bool KeepsUserAttributes(const std::string& fsType);

  // The entry for device, when it is mounted.
  static status_t Find(dev_t device, MountEntry* entry);
};
