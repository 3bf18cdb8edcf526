/*
 * Checks the volume, roster and fs_info calls against the file systems of the machine the tests
 * run on, taking expected device and inode numbers from stat(). The first three tests read what is
 * already mounted. The fixture adds a volume of its own, in the order image, file system, mount,
 * and its test follows that volume from listing through a refused and then a successful unmount.
 * Volumes are looked up by name, which here is the path of the mount point.
 */
#include "platform/Volume.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/Directory.h"
#include "platform/FsInfo.h"
#include "platform/MountedImage_testutil.h"
#include "platform/TestDirectory_testutil.h"
#include "platform/VolumeRoster.h"

namespace {

// Takes the first volume whose name equals wanted exactly, and leaves *found alone when the roster
// runs out. A volume that cannot give its name is passed over and does not end the search.
bool FindVolumeNamed(const std::string& wanted, BVolume* found) {
  BVolumeRoster roster;
  BVolume volume;
  while (roster.GetNextVolume(&volume) == B_OK) {
    char name[B_PATH_NAME_LENGTH];
    if (volume.GetName(name, sizeof(name)) == B_OK && wanted == name) {
      *found = volume;
      return true;
    }
  }
  return false;
}

// Returns the raw status from system(), so callers test only for zero. Nothing is quoted here: a
// path with a space must arrive already in quotes.
int Shell(const std::string& command) { return system((command + " >/dev/null 2>&1").c_str()); }

TEST(VolumeTest, RootIsListedAsSlash) {
  BVolume root;
  ASSERT_TRUE(FindVolumeNamed("/", &root));
  BVolume boot;
  BVolumeRoster roster;
  ASSERT_EQ(roster.GetBootVolume(&boot), B_OK);
  EXPECT_TRUE(boot == root);
  struct stat st;
  ASSERT_EQ(stat("/", &st), 0);
  EXPECT_EQ(boot.Device(), st.st_dev);
  EXPECT_EQ(dev_for_path("/"), static_cast<int64>(st.st_dev));
  EXPECT_GT(boot.Capacity(), 0);
  EXPECT_GE(boot.FreeBytes(), 0);
  EXPECT_LE(boot.FreeBytes(), boot.Capacity());
  BDirectory rootDir;
  ASSERT_EQ(boot.GetRootDirectory(&rootDir), B_OK);
  EXPECT_TRUE(rootDir.IsRootDirectory());

  fs_info info;
  ASSERT_EQ(fs_stat_dev(boot.Device(), &info), B_OK);
  EXPECT_STREQ(info.volume_name, "/");
  EXPECT_EQ(info.root, st.st_ino);
  EXPECT_GT(info.total_blocks, 0);
  EXPECT_NE(info.fsh_name[0], '\0');
  EXPECT_EQ(fs_stat_dev(static_cast<dev_t>(0xFFFFFFF0), &info), B_BAD_VALUE);
  EXPECT_EQ(BVolume(static_cast<dev_t>(0xFFFFFFF0)).InitCheck(), B_BAD_VALUE);
}

TEST(VolumeTest, DevicesAreListedOnce) {
  int32 cookie = 0;
  std::vector<int64> seen;
  // The cookie carries the position between calls, and a negative value ends the list. Asking once
  // more with the spent cookie must fail again and not start over.
  for (int64 device; (device = next_dev(&cookie)) >= 0;) {
    for (int64 earlier : seen) EXPECT_NE(earlier, device);
    seen.push_back(device);
  }
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(next_dev(&cookie), B_BAD_VALUE);
}

TEST(VolumeTest, ProcIsNotPersistent) {
  // A path inside the mount, not the mount point itself, so the lookup has to find the file system
  // that holds it.
  int64 device = dev_for_path("/proc/self");
  ASSERT_GE(device, 0);
  BVolume proc(static_cast<dev_t>(device));
  ASSERT_EQ(proc.InitCheck(), B_OK);
  EXPECT_FALSE(proc.IsPersistent());
  EXPECT_FALSE(proc.KnowsQuery());
}

// A real ext4 file system in an image file, loop-mounted for one test.
class LoopVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "loop mounts need root";
    ASSERT_FALSE(dir_.Path().empty());
    image_ = dir_.Child("image");
    mountPoint_ = dir_.Child("mount point");
    ASSERT_EQ(mkdir(mountPoint_.c_str(), 0755), 0);
    if (Shell("dd if=/dev/zero of='" + image_ + "' bs=1M count=8") != 0 ||
        Shell("mkfs.ext4 -q -F '" + image_ + "'") != 0) {
      GTEST_SKIP() << "cannot make an ext4 image (dd/mkfs.ext4 missing?)";
    }
    if (Shell("mount -o loop '" + image_ + "' '" + mountPoint_ + "'") != 0) {
      GTEST_SKIP() << "mount -o loop failed (no loop devices in this machine?)";
    }
    // Set only after the mount succeeded, because TearDown also runs after a skip or a failed
    // assertion in SetUp.
    mounted_ = true;
  }

  void TearDown() override {
    // A lazy unmount detaches the mount even if a failed test still holds something open in it.
    if (mounted_) umount2(mountPoint_.c_str(), MNT_DETACH);
  }

  TestDirectory dir_;
  std::string image_;
  std::string mountPoint_;
  bool mounted_ = false;
};

TEST_F(LoopVolume, AppearsWithItsMountPointAndGoesWithIt) {
  BVolume volume;
  ASSERT_TRUE(FindVolumeNamed(mountPoint_, &volume));
  struct stat st;
  ASSERT_EQ(stat(mountPoint_.c_str(), &st), 0);
  EXPECT_EQ(volume.Device(), st.st_dev);
  EXPECT_TRUE(volume.KnowsQuery());
  EXPECT_TRUE(volume.IsPersistent());
  EXPECT_FALSE(volume.IsReadOnly());
  EXPECT_GT(volume.Capacity(), 4 * 1024 * 1024);
  char shortName[B_FILE_NAME_LENGTH];
  ASSERT_EQ(volume.GetName(shortName), B_OK);
  EXPECT_EQ(mountPoint_, shortName);

  fs_info info;
  ASSERT_EQ(fs_stat_dev(volume.Device(), &info), B_OK);
  EXPECT_STREQ(info.fsh_name, "ext4");
  EXPECT_EQ(std::string(info.device_name).compare(0, 9, "/dev/loop"), 0);
  EXPECT_TRUE(info.flags & B_FS_IS_PERSISTENT);
  EXPECT_TRUE(info.flags & B_FS_HAS_QUERY);

  // The root directory's creation time identifies the volume.
  BDirectory root;
  ASSERT_EQ(volume.GetRootDirectory(&root), B_OK);
  time_t created = 0;
  ASSERT_EQ(root.GetCreationTime(&created), B_OK);
  EXPECT_GT(created, 0);
  // An open directory keeps the volume busy.
  EXPECT_EQ(unmount(mountPoint_.c_str()), B_BUSY);
  // Must come before the next unmount, which would otherwise meet the same open directory.
  root.Unset();

  ASSERT_EQ(unmount_when_free(mountPoint_.c_str()), B_OK);
  mounted_ = false;
  BVolume gone;
  EXPECT_FALSE(FindVolumeNamed(mountPoint_, &gone));
  // st was filled while the volume was mounted, so it holds the number of a device that is now
  // gone.
  EXPECT_EQ(volume.SetTo(st.st_dev), B_BAD_VALUE);
}

}  // namespace
