// The facts a file list shows beside its paths, read from the records of a
// real backup file: every record gives its node's size and time, and a
// place where no sound record starts gives a status.
#include "media/RecordFacts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "media/FileBacker.h"
#include "media/GFileInfo.h"
#include "media/MediaTest_testutil.h"
#include "platform/Path.h"
#include "platform/TestDirectory_testutil.h"

namespace {

struct Backup {
  TestDirectory folder;
  std::string root;
  std::string file;
  std::vector<StoredRecord> records;
};

// Fills the tree first and backs it up last, so the times set here are the ones the records hold.
void MakeBackup(Backup* backup, bool compress) {
  backup->root = backup->folder.Child("root");
  // Beside root and not in it, so writing the backup file leaves root's own modification time
  // alone.
  backup->file = backup->folder.Child("backup");
  MakeDirectory(backup->root);
  MakeDirectory(backup->root + "/sub");
  WriteBytes(backup->root + "/small", "0123456789");
  WriteBytes(backup->root + "/sub/large", PatternBytes(300000, true));
  WriteBytes(backup->root + "/empty", "");
  SetTimes(backup->root + "/small", 1000, 1000000001);
  SetTimes(backup->root + "/sub/large", 1000, 1200000000);
  SetTimes(backup->root + "/empty", 1000, 86400);
  // Set after large was created inside: a new entry renews its folder's time.
  SetTimes(backup->root + "/sub", 1000, 1300000000);
  backup->records = BackupTree(backup->file, backup->root, compress);
}

TEST(RecordFactsTest, EveryRecordOfABackupFileGivesItsSizeAndTime) {
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "stored");
    Backup backup;
    MakeBackup(&backup, compress);
    // small, sub, sub/large and empty make four; a record with an empty relative path stands for
    // the root itself.
    ASSERT_GE(backup.records.size(), 4u);
    FileBacker backer(BPath(backup.file.c_str()), false);
    ASSERT_EQ(backer.OpenForRestore(), B_OK);
    for (const StoredRecord& record : backup.records) {
      SCOPED_TRACE(record.relative);
      struct stat node;
      std::string path = backup.root + (record.relative.empty() ? "" : "/" + record.relative);
      ASSERT_EQ(lstat(path.c_str(), &node), 0);
      RecordFacts facts;
      ASSERT_EQ(ReadRecordFacts(&backer, record.offset, &facts), B_OK);
      EXPECT_EQ(facts.mode & kFileKindMask, node.st_mode & S_IFMT);
      // What st_size holds for a folder is up to the file system, so sizes are compared for
      // regular files alone.
      if (S_ISREG(node.st_mode)) {
        EXPECT_EQ(facts.size, node.st_size);
      }
      EXPECT_EQ(facts.mtime, node.st_mtime);
    }
    EXPECT_EQ(backer.Close(), B_OK);
  }
}

TEST(RecordFactsTest, APlaceWithoutASoundRecordStartGivesAStatus) {
  Backup backup;
  MakeBackup(&backup, false);
  ASSERT_FALSE(backup.records.empty());
  // Despite its name, this is the offset of the last entry in records.
  off_t first = backup.records.back().offset;
  struct stat whole;
  ASSERT_EQ(stat(backup.file.c_str(), &whole), 0);
  struct Case {
    const char* what;
    off_t offset;
    off_t truncateTo;  // -1: the file stays whole
  };
  // Nothing restores the file between cases, so the two that need it whole come first. The third
  // keeps the 16 bytes of the magic and 2 of the 4 bytes of the path length.
  const Case cases[] = {
      {"inside a record", first + 1, -1},
      {"past the end", whole.st_size + 100, -1},
      {"a record cut after its magic", first, first + 16 + 2},
      {"a record cut inside its path", first, first + 16 + 4 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.truncateTo >= 0) {
      ASSERT_EQ(truncate(backup.file.c_str(), c.truncateTo), 0);
    }
    // Opened anew in each round, after the file has been cut.
    FileBacker backer(BPath(backup.file.c_str()), false);
    ASSERT_EQ(backer.OpenForRestore(), B_OK);
    RecordFacts facts;
    status_t status = ReadRecordFacts(&backer, c.offset, &facts);
    // The statuses may differ by case, so only failure itself is required.
    EXPECT_NE(status, B_OK);
    // Still the default 0: a failed read must not leave a half-filled result.
    EXPECT_EQ(facts.size, 0);
    EXPECT_EQ(backer.Close(), B_OK);
  }
}

}  // namespace
