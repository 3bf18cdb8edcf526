/*
 * Expects the path and folder of the running test binary to match the build directory, so it must
 * run from there.
 */
#include "platform/ExecutablePath.h"

#include <gtest/gtest.h>
#include <string>

TEST(ExecutablePathTest, NamesThisTestProgram) {
  std::string path;
  ASSERT_EQ(GetExecutablePath(&path), B_OK);
  EXPECT_EQ(path, std::string(TANDRO_BUILD_DIR) + "/platform/platform_tests");
  std::string folder;
  ASSERT_EQ(GetExecutableFolder(&folder), B_OK);
  EXPECT_EQ(folder, std::string(TANDRO_BUILD_DIR) + "/platform");
}
