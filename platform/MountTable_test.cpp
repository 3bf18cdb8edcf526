/*
 * Checks how text in the layout of Linux's mountinfo becomes a list of mounts: octal escapes are
 * decoded, damaged lines dropped, the list reduced to one entry per device, and type names sorted
 * by two yes-or-no questions. The input is literal text, not the machine's own mount list.
 */
#include "platform/MountTable.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

namespace {

// A backslash with three octal digits stands for one byte: \040 is 4 * 8 = 32, a space, and \134
// is 64 + 24 + 4 = 92, the backslash itself. Too few digits, or a 9 among them, must leave the
// text unchanged.
TEST(MountTable, Unescape) {
  struct Case {
    const char* field;
    const char* expected;
  } cases[] = {
      {"/media/My\\040Disk", "/media/My Disk"},
      {"/a\\011b\\012c\\134d", "/a\tb\nc\\d"},
      {"/trailing\\04", "/trailing\\04"},
      {"/not\\9octal", "/not\\9octal"},
  };
  for (const Case& c : cases) EXPECT_EQ(MountTable::Unescape(c.field), c.expected);
}

TEST(MountTable, ParsesLinesAndSkipsDamagedOnes) {
  std::string text =
      "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
      "36 28 8:17 / /media/usb\\040stick rw,nosuid shared:5 master:1 - vfat /dev/sdb1 rw\n"
      "garbage\n"
      "40 28 x:y / /bad rw - ext4 /dev/x rw\n"
      "41 28 8:1 / /nosep rw ext4 /dev/x rw\n";
  std::vector<MountEntry> mounts = MountTable::Parse(text);
  // Fatal on purpose, since the lines below index the vector. Three of five lines go: one has no
  // fields, one has letters as its device number, one lacks the lone dash.
  ASSERT_EQ(mounts.size(), 2u);
  EXPECT_EQ(mounts[0].device, makedev(254, 0));
  EXPECT_EQ(mounts[0].mountPoint, "/");
  EXPECT_EQ(mounts[0].fsType, "ext4");
  EXPECT_EQ(mounts[0].source, "/dev/vda");
  EXPECT_EQ(mounts[1].mountPoint, "/media/usb stick");
  EXPECT_EQ(mounts[1].fsType, "vfat");
  EXPECT_EQ(mounts[1].source, "/dev/sdb1");
}

TEST(MountTable, OneEntryPerDevice) {
  std::string text =
      "1 0 8:1 /srv/data /data rw - ext4 /dev/sda1 rw\n"  // a bind of a subfolder first
      "2 0 8:1 / /mnt/whole rw - ext4 /dev/sda1 rw\n"
      "3 0 8:1 / /m rw - ext4 /dev/sda1 rw\n"  // shorter, also the root
      "4 0 0:30 / /hidden rw - tmpfs tmpfs rw\n"
      "5 0 0:31 / /hidden rw - tmpfs tmpfs rw\n"  // mounted over the one before
      "6 0 8:2 / /other rw - xfs /dev/sda2 rw\n";
  std::vector<MountEntry> devices = MountTable::OnePerDevice(MountTable::Parse(text));
  // Six mounts on four devices leave three entries: 8:1 counts once, and 0:30 goes because 0:31
  // covers its mount point.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].mountPoint, "/m");  // at the place of the device's first mount
  EXPECT_EQ(devices[1].device, makedev(0, 31));
  EXPECT_EQ(devices[2].mountPoint, "/other");
}

TEST(MountTable, TypesDecideTheFlags) {
  for (const char* type : {"ext4", "xfs", "btrfs", "zfs", "bcachefs"}) {
    EXPECT_TRUE(MountTable::KeepsUserAttributes(type)) << type;
    EXPECT_TRUE(MountTable::IsPersistentType(type)) << type;
  }
  for (const char* type : {"proc", "sysfs", "tmpfs", "devtmpfs", "cgroup2", "devpts"}) {
    EXPECT_FALSE(MountTable::IsPersistentType(type)) << type;
    EXPECT_FALSE(MountTable::KeepsUserAttributes(type)) << type;
  }
  EXPECT_TRUE(MountTable::IsPersistentType("vfat"));
  EXPECT_FALSE(MountTable::KeepsUserAttributes("vfat"));
  EXPECT_TRUE(MountTable::IsPersistentType("overlay"));
}

}  // namespace
