/*
 * Checks the path queries against real nodes in a temporary directory. One test runs a table of
 * names through both status calls, so that following a link and describing it are compared side by
 * side. The other asks about a writable folder, then mounts a tmpfs below it, remounts that
 * read-only and asks about both. Its mount half is skipped where the tmpfs cannot be mounted.
 */
#include "platform/PathStatus.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/TestDirectory_testutil.h"
#include "platform/TmpfsMount_testutil.h"

namespace {

// What each path names, asked through a link and of the link itself.
TEST(PathStatusTest, FollowsALinkOrDescribesItAsAsked) {
  TestDirectory dir;
  ASSERT_FALSE(dir.Path().empty());
  ASSERT_FALSE(dir.MakeFile("file", "12345").empty());
  ASSERT_EQ(0, symlink("file", dir.Child("link").c_str()));
  // symlink does not look at its target, so this succeeds although nothing is named missing.
  ASSERT_EQ(0, symlink("missing", dir.Child("dangling").c_str()));
  struct Case {
    const char* leaf;
    status_t followed;
    mode_t followedType;
    status_t own;
    mode_t ownType;
  };
  // A type of 0 fills the rows that expect an error; types are compared only after B_OK.
  // file/below is not merely absent: its parent is a regular file, which gives B_NOT_A_DIRECTORY.
  const std::vector<Case> cases = {
      {"file", B_OK, S_IFREG, B_OK, S_IFREG},
      {"link", B_OK, S_IFREG, B_OK, S_IFLNK},
      {"dangling", B_ENTRY_NOT_FOUND, 0, B_OK, S_IFLNK},
      {"missing", B_ENTRY_NOT_FOUND, 0, B_ENTRY_NOT_FOUND, 0},
      {"file/below", B_NOT_A_DIRECTORY, 0, B_NOT_A_DIRECTORY, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    std::string path = dir.Child(c.leaf);
    struct stat st = {};
    ASSERT_EQ(c.followed, get_path_status(path.c_str(), &st));
    if (c.followed == B_OK) {
      EXPECT_EQ(c.followedType, st.st_mode & S_IFMT);
      // Both rows that get here end at file, whose text 12345 is 5 bytes long.
      EXPECT_EQ(5, st.st_size);
    }
    ASSERT_EQ(c.own, get_link_status(path.c_str(), &st));
    if (c.own == B_OK) {
      EXPECT_EQ(c.ownType, st.st_mode & S_IFMT);
    }
  }
  struct stat st;
  EXPECT_EQ(B_BAD_VALUE, get_path_status(nullptr, &st));
  EXPECT_EQ(B_BAD_VALUE, get_link_status(dir.Path().c_str(), nullptr));
}

// The answer is the mount's own: a folder on a volume remounted read-only
// says so, the folder holding that mount does not.
TEST(PathStatusTest, TellsAReadOnlyMountFromAWritableOne) {
  TestDirectory dir;
  ASSERT_FALSE(dir.Path().empty());
  // Starts as the opposite of the expected answer, so a call that left it unwritten would be
  // noticed.
  bool readOnly = true;
  ASSERT_EQ(B_OK, get_mount_read_only(dir.Path().c_str(), &readOnly));
  EXPECT_FALSE(readOnly);
  EXPECT_EQ(B_ENTRY_NOT_FOUND, get_mount_read_only(dir.Child("missing").c_str(), &readOnly));
  EXPECT_EQ(B_BAD_VALUE, get_mount_read_only(nullptr, &readOnly));

  std::string mountPoint = dir.Child("volume");
  TmpfsMount volume(mountPoint, "64k");
  if (!volume.Mounted()) GTEST_SKIP() << volume.Reason();
  ASSERT_EQ(0, mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr));
  readOnly = false;
  ASSERT_EQ(B_OK, get_mount_read_only(mountPoint.c_str(), &readOnly));
  EXPECT_TRUE(readOnly);
  ASSERT_EQ(B_OK, get_mount_read_only(dir.Path().c_str(), &readOnly));
  EXPECT_FALSE(readOnly);
}

}  // namespace
