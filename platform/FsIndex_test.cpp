/*
 * Runs the index calls against the device of the root directory, which must count as mounted, and
 * against a number that must not.
 */
#include "platform/FsIndex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/TypeConstants.h"

namespace {

TEST(FsIndexTest, AMountedVolumeListsNoIndexAndCreatingOneDoesNothing) {
  struct stat root;
  ASSERT_EQ(stat("/", &root), 0);
  index_dir* indexes = fs_open_index_dir(root.st_dev);
  ASSERT_NE(indexes, nullptr);
  EXPECT_EQ(fs_read_index_dir(indexes), nullptr);
  EXPECT_EQ(fs_close_index_dir(indexes), B_OK);
  EXPECT_EQ(fs_create_index(root.st_dev, "Media:Artist", B_STRING_TYPE, 0), B_OK);
  index_info info;
  // Not found even after the successful create, which shows that nothing was kept.
  EXPECT_EQ(fs_stat_index(root.st_dev, "Media:Artist", &info), B_ENTRY_NOT_FOUND);
}

TEST(FsIndexTest, ADeviceThatIsNotMountedHasNoIndexFolder) {
  // The cast wraps to a number near the top of the range, which no mount is expected to have.
  dev_t nowhere = static_cast<dev_t>(-2);
  EXPECT_EQ(fs_open_index_dir(nowhere), nullptr);
  index_info info;
  EXPECT_EQ(fs_stat_index(nowhere, "name", &info), B_BAD_VALUE);
  EXPECT_EQ(fs_create_index(nowhere, "name", B_STRING_TYPE, 0), B_BAD_VALUE);
}

}  // namespace
