// Where device files are looked up. Device folders (tape/scsi, disk) live
// below a device root: "/dev", unless the environment variable
// TANDRO_DEV_ROOT names another folder (tests and trial setups use one).
// sysfs is read below "/sys" unless TANDRO_SYSFS_ROOT names another folder.
// Only absolute values count; trailing slashes are dropped.
// See docs/devices.md.
#pragma once

#include <string>
#include <vector>

#include "platform/SupportDefs.h"

std::string device_root();
std::string sysfs_root();

// The names of the whole disks that sysfs marks removable
// (<sysfs root>/block/NAME/removable holds 1), in the order the folder gives
// them, as paths relative to the device root ("sdb", "cciss/c0d0": sysfs
// writes '/' as '!'). Names that would leave the device root are dropped.
status_t get_removable_disks(std::vector<std::string>* names);
