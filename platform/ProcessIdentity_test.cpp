#include "platform/ProcessIdentity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace {

// /proc/self belongs to the process and to the user it runs as.
TEST(ProcessIdentityTest, NamesThisProcessAndItsUser) {
  struct stat self;
  ASSERT_EQ(0, stat("/proc/self", &self));
  std::string ownFolder = "/proc/" + std::to_string(current_process_id());
  struct stat own;
  ASSERT_EQ(0, stat(ownFolder.c_str(), &own));
  EXPECT_EQ(self.st_ino, own.st_ino);
  EXPECT_EQ(self.st_uid, current_user_id());
}

}  // namespace
