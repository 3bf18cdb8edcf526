#include "platform/NodeMetadata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SymLink.h"
#include "platform/TargetDirectory.h"
#include "platform/TestDirectory_testutil.h"

namespace {

// Permissions and both times to the nanosecond through the open node; a
// link's own times through its path-only descriptor, its target untouched.
TEST(NodeMetadata, PermissionsAndTimesGoOnTheNodeItself) {
  TestDirectory dir;
  BDirectory parent(dir.Path().c_str());
  TargetDirectory made;
  ASSERT_EQ(B_OK, made.Create(&parent, "d", nullptr));
  struct timespec accessed = {1000000000, 111111111};
  struct timespec modified = {1100000000, 222222222};
  ASSERT_EQ(B_OK, restore_node_permissions_and_times(&made, 0750, accessed, modified));
  struct stat st;
  ASSERT_EQ(0, stat(dir.Child("d").c_str(), &st));
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(st.st_atim.tv_sec, accessed.tv_sec);
  EXPECT_EQ(st.st_atim.tv_nsec, accessed.tv_nsec);
  EXPECT_EQ(st.st_mtim.tv_sec, modified.tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, modified.tv_nsec);

  std::string target = dir.MakeFile("target", "data");
  ASSERT_EQ(0, chmod(target.c_str(), 0644));
  struct stat targetBefore;
  ASSERT_EQ(0, stat(target.c_str(), &targetBefore));
  BSymLink link;
  ASSERT_EQ(B_OK, parent.CreateSymLink("link", target.c_str(), &link));
  NodeMetadata metadata{getuid(), getgid(), 0700, 1000000000, 1100000000, 5, 7};
  bool ownerAndGroupSet = false;
  ASSERT_EQ(B_OK, restore_node_metadata(&link, metadata, &ownerAndGroupSet));
  EXPECT_TRUE(ownerAndGroupSet);
  ASSERT_EQ(0, lstat(dir.Child("link").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 7);
  struct stat targetAfter;
  ASSERT_EQ(0, stat(target.c_str(), &targetAfter));
  EXPECT_EQ(targetAfter.st_mode & 07777, 0644u);
  EXPECT_EQ(targetAfter.st_mtim.tv_sec, targetBefore.st_mtim.tv_sec);
  EXPECT_EQ(targetAfter.st_mtim.tv_nsec, targetBefore.st_mtim.tv_nsec);
}

}  // namespace
