/*
 * Runs TargetDirectory against a real scratch directory. The first test makes, reopens and then
 * refuses entries of several kinds with one reused object; the second provokes errors from the
 * system and from a parent that was never opened.
 */
#include "platform/TargetDirectory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Entry.h"
#include "platform/TargetFile.h"
#include "platform/TestDirectory_testutil.h"

namespace {

TEST(TargetDirectory, MakesOrOpensADirectoryAndNothingElse) {
  TestDirectory dir;
  BDirectory parent(dir.Path().c_str());
  TargetDirectory made;
  bool madeHere = false;
  ASSERT_EQ(B_OK, made.Create(&parent, "new", &madeHere));
  EXPECT_TRUE(madeHere);
  // Nodes made in it land in the very directory.
  TargetFile file;
  ASSERT_EQ(B_OK, file.Create(&made, "inner", true));
  EXPECT_EQ(0, access(dir.Child("new/inner").c_str(), F_OK));
  // The flag is still true from the first call, so this also shows that Create resets it.
  EXPECT_EQ(B_OK, made.Create(&parent, "new", &madeHere));
  EXPECT_FALSE(madeHere);
  EXPECT_EQ(B_OK, made.Open(&parent, "new"));

  ASSERT_EQ(0, mkdir(dir.Child("target").c_str(), 0755));
  // The link leads to a real directory, so following it would succeed and the refusal must come
  // from the link itself.
  ASSERT_EQ(0, symlink(dir.Child("target").c_str(), dir.Child("link").c_str()));
  dir.MakeFile("file", "data");
  struct Case {
    const char* leaf;
    status_t expected;
  };
  const Case cases[] = {{"link", B_NOT_A_DIRECTORY},
                        {"file", B_NOT_A_DIRECTORY},
                        {"missing", B_ENTRY_NOT_FOUND},
                        {"a/b", B_BAD_VALUE},
                        {"..", B_BAD_VALUE},
                        {".", B_BAD_VALUE},
                        {"", B_BAD_VALUE}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, made.Open(&parent, c.leaf)) << c.leaf;
    // The object has to remember the same status that the call returned.
    EXPECT_EQ(c.expected, made.InitCheck()) << c.leaf;
    // The missing leaf is left out because Create would make it.
    if (c.expected != B_ENTRY_NOT_FOUND) {
      EXPECT_EQ(c.expected, made.Create(&parent, c.leaf, nullptr)) << c.leaf;
    }
  }
  // Nothing was made through the link or beside the file.
  EXPECT_EQ(-1, access(dir.Child("target/inner").c_str(), F_OK));
  struct stat st;
  // lstat looks at the link itself, where stat would report the directory behind it.
  ASSERT_EQ(0, lstat(dir.Child("link").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(TargetDirectory, FailsWithTheSystemsReason) {
  TestDirectory dir;
  BDirectory parent(dir.Path().c_str());
  TargetDirectory made;
  // Longer than the 255 bytes that common file systems allow for a name.
  std::string longName(300, 'n');
  EXPECT_EQ(B_NAME_TOO_LONG, made.Create(&parent, longName.c_str(), nullptr));
  BDirectory unset;
  EXPECT_EQ(B_NO_INIT, made.Create(&unset, "x", nullptr));
}

}  // namespace
