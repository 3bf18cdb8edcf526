/*
 * Checks how TargetFile creates, empties and refuses files, and that room reserved for a file can
 * be released again. Both tests look at the result through stat on the path, not through the
 * object under test.
 */
#include "platform/TargetFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Directory.h"
#include "platform/FileSpace.h"
#include "platform/TestDirectory_testutil.h"

namespace {

TEST(TargetFile, CreatesPrivatelyAndNeverThroughALink) {
  TestDirectory dir;
  BDirectory directory(dir.Path().c_str());
  TargetFile file;
  ASSERT_EQ(B_OK, file.Create(&directory, "new", true));
  EXPECT_EQ(file.Write("data", 4), 4);
  struct stat st;
  ASSERT_EQ(0, stat(dir.Child("new").c_str(), &st));
  // The mask drops the file type bits, leaving only the permissions to compare.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  EXPECT_EQ(B_FILE_EXISTS, file.Create(&directory, "new", true));
  ASSERT_EQ(B_OK, file.Create(&directory, "new", false));  // emptied
  ASSERT_EQ(0, stat(dir.Child("new").c_str(), &st));
  EXPECT_EQ(st.st_size, 0);

  std::string target = dir.MakeFile("target", "keep");
  ASSERT_EQ(0, symlink(target.c_str(), dir.Child("link").c_str()));
  EXPECT_NE(B_OK, file.Create(&directory, "link", false));
  EXPECT_NE(B_OK, file.Create(&directory, "link", true));
  EXPECT_EQ(B_BAD_VALUE, file.Create(&directory, "a/b", true));
  ASSERT_EQ(0, stat(target.c_str(), &st));
  // The four bytes of "keep" are still there, so the non-exclusive attempt did not empty the file
  // through the link.
  EXPECT_EQ(st.st_size, 4);
}

TEST(FileSpace, ReservedRoomIsGivenBack) {
  TestDirectory dir;
  std::string path = dir.MakeFile("f", "12345");
  BFile file(path.c_str(), B_READ_WRITE);
  status_t status = reserve_file_space(&file, 5, 1 << 20);
  if (status == B_UNSUPPORTED) GTEST_SKIP() << "this file system cannot reserve room";
  ASSERT_EQ(B_OK, status);
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  // The reservation must not change the visible size; it shows only in the blocks.
  EXPECT_EQ(st.st_size, 5);
  // st_blocks counts units of 512 bytes, so 1 MiB is at least 2048 of them.
  EXPECT_GE(st.st_blocks * 512, 1 << 20);
  ASSERT_EQ(B_OK, release_file_space(&file));
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_LT(st.st_blocks * 512, 1 << 20);
}

}  // namespace
