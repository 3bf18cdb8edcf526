/*
 * Checks restored metadata and the predicted owner of a new node against what stat reports in a
 * temporary directory. The first test works through open nodes, once on a directory and once on a
 * link whose target has to stay as it was. The second makes a file in each prepared folder and
 * compares its owner and group with the prediction; it needs root to give folders away.
 */
#include "platform/NodeMetadata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SymLink.h"
#include "platform/TargetDirectory.h"
#include "platform/TargetFile.h"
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
  // Differs from the 0700 given to the link below, so a change that followed the link would show.
  ASSERT_EQ(0, chmod(target.c_str(), 0644));
  struct stat targetBefore;
  ASSERT_EQ(0, stat(target.c_str(), &targetBefore));
  BSymLink link;
  ASSERT_EQ(B_OK, parent.CreateSymLink("link", target.c_str(), &link));
  // The last two values are the nanoseconds, 5 for access and 7 for modification. ownerKnown stays
  // false, so the owner and group are really set rather than skipped as already right.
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

// What new_node_owner tells of a folder is what a node made there has; a
// folder whose group or owner leaves it open tells nothing.
TEST(NodeMetadata, TheOwnerOfANewNodeIsToldOnlyWhereItIsSure) {
  if (geteuid() != 0) GTEST_SKIP() << "folders of other owners and groups need root";
  TestDirectory dir;
  const gid_t other = 65534;
  struct Case {
    const char* folder;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool known;
  };
  // With the set-group-id bit the folder's group decides; without it a foreign group leaves the
  // answer to the mount options. A foreign owner ends the prediction before the group is looked
  // at.
  const Case cases[] = {{"mine", 0, 0, 0755, true},
                        {"set-group", 0, other, 02775, true},
                        {"other-group", 0, other, 0775, false},
                        {"other-owner", other, 0, 0777, false}};
  for (const Case& c : cases) {
    std::string folder = dir.Child(c.folder);
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    ASSERT_EQ(0, chown(folder.c_str(), c.owner, c.group));
    // mkdir's mode is subject to the umask; chmod gives the exact bits, set-group-id included.
    ASSERT_EQ(0, chmod(folder.c_str(), c.mode));
    BDirectory directory(folder.c_str());
    bool known = false;
    // Neither expected answer contains 1, so a result that was never filled in fails the
    // comparison.
    uid_t owner = 1;
    gid_t group = 1;
    ASSERT_EQ(B_OK, new_node_owner(&directory, &known, &owner, &group)) << c.folder;
    EXPECT_EQ(known, c.known) << c.folder;
    TargetFile file;
    ASSERT_EQ(B_OK, file.Create(&directory, "new", true)) << c.folder;
    struct stat st;
    ASSERT_EQ(0, stat((folder + "/new").c_str(), &st));
    if (known) {
      EXPECT_EQ(st.st_uid, owner) << c.folder;
      EXPECT_EQ(st.st_gid, group) << c.folder;
    }
  }
  BDirectory unset;
  // Starts as true to show that it is cleared even when the directory is not open.
  bool known = true;
  uid_t owner = 0;
  gid_t group = 0;
  EXPECT_EQ(B_NO_INIT, new_node_owner(&unset, &known, &owner, &group));
  EXPECT_FALSE(known);
}

}  // namespace
