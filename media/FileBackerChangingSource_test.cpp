// Files that change or fail while the file medium reads them: what is read
// is stored in a sound record and said to have changed; a read that fails in
// the middle is told apart from one that could not open the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/FileBacker.h"
#include "media/MediaTest_testutil.h"
#include "media/MidReadSource_testutil.h"
#include "media/StreamFormat.h"
#include "platform/Entry.h"
#include "platform/Path.h"

namespace {

const size_t kOriginalSize = 300000;
const int64 kChangeAfter = 131072;  // two chunks are read before the change
const time_t kOldMtime = 1000000000;

void Truncate(const std::string& path, off_t size) { ASSERT_EQ(truncate(path.c_str(), size), 0); }

void Append(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// Reads of the file at `path` go through a MidReadSource with `action`.
std::function<void(FileBacker*)> ChangeMidRead(const std::string& path,
                                               std::function<void()> action) {
  return [path, action](FileBacker* backer) {
    backer->SetSourceWrapper([path, action](BDataIO* data, const char* node) {
      std::unique_ptr<BDataIO> source;
      if (path == node) source = std::make_unique<MidReadSource>(data, kChangeAfter, action);
      return source;
    });
  };
}

struct ChangeCase {
  const char* what;
  std::function<void(const std::string& path)> change;
  // What the record holds once the change is made to the original bytes.
  std::function<std::string(const std::string& original)> stored;
  bool changed;
};

const std::string kAppended = PatternBytes(100000, true, 5);

std::vector<ChangeCase> ChangeCases() {
  return {
      {"shrinks behind the reader", [](const std::string& path) { Truncate(path, 65536); },
       [](const std::string& original) { return original.substr(0, kChangeAfter); }, true},
      {"grows", [](const std::string& path) { Append(path, kAppended); },
       [](const std::string& original) { return original + kAppended; }, true},
      {"is left alone", [](const std::string&) {},
       [](const std::string& original) { return original; }, false},
  };
}

// The changed file comes first in the walk; the record behind it must still
// be found, restored and verified.
TEST(FileBackerChangingSource, FileThatChangesMidReadIsStoredAsReadAndSaidToHaveChanged) {
  for (const ChangeCase& c : ChangeCases()) {
    for (bool compressed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (compressed ? ", compressed" : ", raw"));
      ScratchDir scratch;
      std::string root = scratch.Child("tree");
      MakeDirectory(root);
      std::string changing = root + "/a-changing";
      std::string original = PatternBytes(kOriginalSize, compressed, 3);
      WriteBytes(changing, original);
      SetTimes(changing, kOldMtime, kOldMtime);
      WriteBytes(root + "/b-after", "the record behind it");
      std::string backupFile = scratch.Child("backup");

      std::vector<StoredRecord> records =
          BackupTree(backupFile, root, compressed, true, SetHeader(),
                     ChangeMidRead(changing, [&]() { c.change(changing); }));
      ASSERT_EQ(records.size(), 2u);
      EXPECT_EQ(records[0].changed, c.changed);
      EXPECT_FALSE(records[1].changed);

      std::string restored = scratch.Child("restored");
      MakeDirectory(restored);
      EXPECT_EQ(RestoreRecords(backupFile, records, restored, compressed),
                (std::vector<status_t>{B_OK, B_OK}));
      EXPECT_EQ(ReadBytes(restored + "/a-changing"), c.stored(original));
      EXPECT_EQ(ReadBytes(restored + "/b-after"), "the record behind it");
      // The record is what was read: its restored copy verifies, while the
      // file that changed differs from it (in data or in time).
      EXPECT_EQ(VerifyRecords(backupFile, records, restored, compressed),
                (std::vector<status_t>{B_OK, B_OK}));
      std::vector<status_t> againstSource = VerifyRecords(backupFile, records, root, compressed);
      ASSERT_EQ(againstSource.size(), 2u);
      EXPECT_EQ(againstSource[0] != B_OK, c.changed);
      EXPECT_EQ(againstSource[1], B_OK);
    }
  }
}

// A read that fails in the middle of the file leaves nothing of its record
// and says that the reading failed, not the opening.
TEST(FileBackerChangingSource, ReadErrorMidFileIsAReadFailure) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "raw");
    ScratchDir scratch;
    std::string path = scratch.Child("failing");
    WriteBytes(path, PatternBytes(kOriginalSize, compressed, 4));
    FileBacker backer(BPath(scratch.Child("backup").c_str()), true);
    backer.SetSourceWrapper([](BDataIO* data, const char*) {
      return std::make_unique<MidReadSource>(data, kChangeAfter, EIO);
    });
    ASSERT_EQ(backer.OpenForBackup(), B_OK);
    ASSERT_EQ(backer.SetCompression(compressed ? 1 : 0), B_OK);
    off_t start = backer.Position();
    BEntry entry(path.c_str());
    EXPECT_EQ(backer.BackupFile(&entry), B_IO_ERROR);
    EXPECT_TRUE(backer.sourceFailed);
    EXPECT_TRUE(backer.sourceReadFailed);
    EXPECT_EQ(backer.Position(), start);
    // A file that cannot be opened is no read failure.
    BEntry missing(scratch.Child("missing").c_str());
    EXPECT_NE(backer.BackupFile(&missing), B_OK);
    EXPECT_TRUE(backer.sourceFailed);
    EXPECT_FALSE(backer.sourceReadFailed);
    ASSERT_EQ(backer.Close(), B_OK);
  }
}

}  // namespace
