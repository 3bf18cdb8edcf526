// The restore's read-ahead on a real compressed backup file: it hands over
// each payload it read ahead inflated to the byte, declines the damaged
// one, and a restore through it of the whole set or of parts of it (records
// passed over) gives back every file whole and names only the damaged one.
#include "media/RestoreReadAhead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/FileBacker.h"
#include "media/GFileInfo.h"
#include "media/MediaTest_testutil.h"
#include "media/StreamFormat.h"
#include "platform/File.h"
#include "platform/Path.h"

namespace {

class RestoreReadAheadTest : public ::testing::Test {
 protected:
  std::string Source() const { return scratch_.Child("source"); }
  std::string Restored() const { return scratch_.Child("restored"); }
  std::string Backup() const { return scratch_.Child("backup"); }
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    MakeDirectory(Source());
    MakeDirectory(Restored());
  }

  // Files of their own contents between folders and a link, some empty,
  // some larger than one chunk of the stream; the record of `damaged`
  // declares a size its data does not come to.
  std::vector<StoredRecord> BackUpTree(const std::string& damaged) {
    for (int folder = 0; folder < 4; folder++) {
      std::string dir = Source() + "/d" + std::to_string(folder);
      MakeDirectory(dir);
      for (int i = 0; i < 60; i++) {
        size_t size = i % 10 == 0 ? 0 : (i % 7 == 0 ? 300000 : 100 + 37 * i);
        WriteBytes(dir + "/f" + std::to_string(i), PatternBytes(size, true, folder * 100 + i));
      }
    }
    EXPECT_EQ(symlink("d0/f1", (Source() + "/link").c_str()), 0);
    std::vector<StoredRecord> records = BackupTree(Backup(), Source(), true);
    for (const StoredRecord& record : records)
      if (record.relative == damaged) SetRecordSize(Backup(), record.offset, 5);
    return records;
  }

  // Takes every regular file's payload from a read-ahead of a 1 MiB budget
  // with `reserved` of it kept for others, checking each one handed over
  // against its source; the files declined, in medium order.
  std::vector<std::string> TakeEach(const std::vector<StoredRecord>& records, size_t reserved) {
    std::vector<std::string> declined;
    FileBacker backer(BPath(Backup().c_str()), false);
    EXPECT_EQ(backer.OpenForRestore(), B_OK);
    BFile medium(Backup().c_str(), B_READ_ONLY);
    EXPECT_EQ(medium.InitCheck(), B_OK);
    RestoreReadAhead ahead(1 << 20, 3);
    ahead.SetReserved(reserved);
    ahead.Start(&medium, true, kStreamVersion);
    int handed = 0;
    for (const StoredRecord& record : records) {
      EXPECT_EQ(SeekToRecord(&backer, record.offset), B_OK);
      off_t start = backer.Position();
      GFileInfo info;
      EXPECT_EQ(backer.ReadRecordStart(&info), B_OK);
      if (FileKind(info) != kKindRegularFile) continue;
      const uint8* data = nullptr;
      if (!ahead.Take(start, backer.Position(), info.storedSize & kStoredSizeMask, info.size,
                      &data)) {
        declined.push_back(record.relative);
        continue;
      }
      handed++;
      std::string source = ReadBytes(Source() + "/" + record.relative);
      EXPECT_EQ((size_t)info.size, source.size()) << record.relative;
      if ((size_t)info.size == source.size()) {
        EXPECT_EQ(memcmp(data, source.data(), source.size()), 0) << record.relative;
      }
    }
    EXPECT_EQ(handed + (int)declined.size(), 240);
    return declined;
  }

  ScratchDir scratch_;
};

TEST_F(RestoreReadAheadTest, HandsOverEachPayloadInflatedAndDeclinesTheDamagedOne) {
  const std::string damaged = "d1/f3";
  std::vector<StoredRecord> records = BackUpTree(damaged);
  std::vector<std::string> declined = TakeEach(records, 0);
  // The first, before anything was read ahead, and the damaged one.
  ASSERT_EQ(declined.size(), 2u);
  EXPECT_EQ(declined[1], damaged);
}

// What the budget keeps for others is not read ahead into: the payloads
// that would not fit beside it are read by the restore itself.
TEST_F(RestoreReadAheadTest, KeepsOutOfThePartReservedForOthers) {
  std::vector<StoredRecord> records = BackUpTree("");
  std::vector<std::string> declined = TakeEach(records, 768 << 10);
  int longOnes = 0;
  for (size_t i = 1; i < declined.size(); i++) {
    EXPECT_EQ(ReadBytes(Source() + "/" + declined[i]).size(), 300000u) << declined[i];
    longOnes++;
  }
  EXPECT_EQ(longOnes, 4 * 8);
}

TEST_F(RestoreReadAheadTest, RestoresWholeOrInPartsAndNamesOnlyTheDamaged) {
  const std::string damaged = "d2/f8";
  std::vector<StoredRecord> records = BackUpTree(damaged);
  struct Part {
    const char* what;
    size_t from;
    size_t step;
  };
  const Part parts[] = {{"every record", 0, 1},
                        {"every third", 0, 3},
                        {"from the middle", 120, 1},
                        {"every seventh from the third", 2, 7}};
  for (const Part& part : parts) {
    SCOPED_TRACE(part.what);
    std::vector<StoredRecord> chosen;
    for (size_t i = part.from; i < records.size(); i += part.step) chosen.push_back(records[i]);
    std::string restored = Restored() + "/" + std::to_string(&part - parts);
    MakeDirectory(restored);
    std::vector<status_t> results = RestoreRecords(Backup(), chosen, restored, true);
    ASSERT_EQ(results.size(), chosen.size());
    for (size_t i = 0; i < chosen.size(); i++) {
      const std::string& relative = chosen[i].relative;
      if (relative == damaged) {
        EXPECT_EQ(results[i], B_BAD_DATA);
        EXPECT_FALSE(ViewNode(restored + "/" + relative).exists);
        continue;
      }
      EXPECT_EQ(results[i], B_OK) << relative;
      if (S_ISREG(ViewNode(Source() + "/" + relative).mode)) {
        EXPECT_EQ(ReadBytes(restored + "/" + relative), ReadBytes(Source() + "/" + relative))
            << relative;
      }
    }
  }
}

}  // namespace
