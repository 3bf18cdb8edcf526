// The file medium on a backup file that fails on purpose (FaultyIO): a disk
// that fills up, and a disk that fails to give back a record, without
// mounting anything.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "media/FaultyIO_testutil.h"
#include "media/FileBacker.h"
#include "media/MediaTest_testutil.h"
#include "platform/Entry.h"
#include "platform/Path.h"

namespace {

// The backup file goes through a FaultyIO that `configure` sets up.
std::function<void(FileBacker*)> FaultyFile(std::function<void(FaultyIO*)> configure) {
  return [configure](FileBacker* backer) {
    backer->SetMediumWrapper([configure](BPositionIO* file) {
      auto faulty = std::make_unique<FaultyIO>(file);
      configure(faulty.get());
      return faulty;
    });
  };
}

// A full disk fails the record that does not fit; every record reported
// written before it is there to restore (as on the tmpfs of FileBackerFullDisk,
// without root).
TEST(FileBackerFaultyMedium, FullDiskFailsTheRecordThatDoesNotFit) {
  const off_t capacity = 1 << 20;
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "raw");
    ScratchDir scratch;
    std::string source = scratch.Child("source");
    MakeDirectory(source);
    for (int i = 0; i < 40; i++) {
      WriteBytes(source + "/f" + std::to_string(100 + i),
                 PatternBytes(60000, false, static_cast<uint32>(i)));
    }
    std::string backupFile = scratch.Child("backup");
    std::vector<StoredRecord> records =
        BackupTree(backupFile, source, compressed, true, SetHeader(),
                   FaultyFile([&](FaultyIO* io) { io->SetCapacity(capacity); }));
    EXPECT_GT(records.size(), 5u);
    EXPECT_LT(records.size(), 20u);  // 1 MiB holds about 17 of them
    EXPECT_LE(ReadBytes(backupFile).size(), static_cast<size_t>(capacity));

    std::string restored = scratch.Child("restored");
    MakeDirectory(restored);
    for (status_t status : RestoreRecords(backupFile, records, restored, compressed))
      EXPECT_EQ(status, B_OK);
    for (const StoredRecord& record : records) {
      EXPECT_TRUE(ReadBytes(restored + "/" + record.relative) ==
                  ReadBytes(source + "/" + record.relative))
          << record.relative;
    }
  }
}

// A record that cannot be read back to its end fails its restore as the
// medium's fault, with the reason, and leaves no half file behind.
TEST(FileBackerFaultyMedium, ReadErrorInsideARecordFailsItsRestore) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "raw");
    ScratchDir scratch;
    std::string source = scratch.Child("source");
    MakeDirectory(source);
    WriteBytes(source + "/big", PatternBytes(500000, false, 3));
    std::string backupFile = scratch.Child("backup");
    std::vector<StoredRecord> records = BackupTree(backupFile, source, compressed);
    ASSERT_EQ(records.size(), 1u);

    FileBacker backer(BPath(backupFile.c_str()), false);
    FaultyFile([](FaultyIO* io) { io->FailReadsAfter(300000, EIO); })(&backer);
    ASSERT_EQ(backer.OpenForRestore(), B_OK);
    ASSERT_EQ(backer.SetCompression(compressed ? 2 : 0), B_OK);
    std::string restored = scratch.Child("restored");
    MakeDirectory(restored);
    backer.SetRestoreRoot(restored.c_str());
    ASSERT_EQ(SeekToRecord(&backer, records[0].offset), B_OK);
    BPath target((restored + "/big").c_str());
    EXPECT_EQ(backer.RestoreFile(&target), B_IO_ERROR);
    EXPECT_TRUE(backer.mediumFailed);
    EXPECT_EQ(backer.partialFile, Backer::kPartialRemoved);
    EXPECT_FALSE(BEntry((restored + "/big").c_str()).Exists());
  }
}

}  // namespace
