/*
 * Checks which locks exclude each other, first between two FileLock objects in one process, then
 * between a parent and forked children, and last how TryLock treats missing files and links. Each
 * test works on a file in its own TestDirectory.
 */
#include "platform/FileLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Errors.h"
#include "platform/TestDirectory_testutil.h"

namespace {

// The status named second is what the second TryLock must return while the first lock is held.
struct LockCase {
  const char* name;
  bool firstExclusive;
  bool secondExclusive;
  status_t second;
};

// Two holders in one process: each has its own open file description, so
// they meet as two runs would.
TEST(FileLockTest, HoldersInOneProcessExcludeEachOther) {
  const LockCase cases[] = {
      {"writer then writer", true, true, B_BUSY},
      {"writer then reader", true, false, B_BUSY},
      {"reader then writer", false, true, B_BUSY},
      {"reader then reader", false, false, B_OK},
  };
  TestDirectory folder;
  std::string path = folder.MakeFile("medium", "data");
  for (const LockCase& test : cases) {
    SCOPED_TRACE(test.name);
    FileLock first, second;
    ASSERT_EQ(first.TryLock(path.c_str(), test.firstExclusive, false), B_OK);
    EXPECT_EQ(second.TryLock(path.c_str(), test.secondExclusive, false), test.second);
    EXPECT_EQ(second.IsLocked(), test.second == B_OK);
    first.Unlock();
    // With the first lock gone the second succeeds in each case. In the reader pair it already
    // holds a lock, which TryLock gives up before taking it anew.
    EXPECT_EQ(second.TryLock(path.c_str(), test.secondExclusive, false), B_OK);
  }
}

TEST(FileLockTest, AnotherProcessWaitsForTheHolder) {
  TestDirectory folder;
  std::string path = folder.MakeFile("medium");
  FileLock held;
  ASSERT_EQ(held.TryLock(path.c_str(), false, false), B_OK);
  // The child inherits the parent's descriptor, but its own TryLock opens the file again and so
  // competes as a separate holder. Its exit does not drop the parent's lock, because the parent
  // still has that description open.
  auto childTries = [&path](bool exclusive) {
    pid_t child = fork();
    if (child == 0) {
      FileLock lock;
      status_t status = lock.TryLock(path.c_str(), exclusive, false);
      // The exit code carries the result: 0 for locked, 1 for busy, 2 for another failure. _exit
      // skips the exit handlers and buffer flushing copied from the parent.
      _exit(status == B_OK ? 0 : status == B_BUSY ? 1 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(childTries(true), 1);   // a writer waits for a reader
  EXPECT_EQ(childTries(false), 0);  // readers share
  held.Unlock();
  EXPECT_EQ(childTries(true), 0);
}

TEST(FileLockTest, MakesAMissingFileOnlyWhenAsked) {
  TestDirectory folder;
  std::string path = folder.Child("Home lock");
  FileLock lock;
  EXPECT_EQ(lock.TryLock(path.c_str(), true, false), B_ENTRY_NOT_FOUND);
  EXPECT_FALSE(lock.IsLocked());
  ASSERT_EQ(lock.TryLock(path.c_str(), true, true), B_OK);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A link in the last place is not followed.
  std::string link = folder.Child("link");
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  FileLock other;
  EXPECT_NE(other.TryLock(link.c_str(), true, false), B_OK);
  EXPECT_FALSE(other.IsLocked());
}

}  // namespace
