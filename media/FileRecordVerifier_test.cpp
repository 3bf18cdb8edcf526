// The verify of a record body held in memory, with workers to share a long
// payload with: records of either framing (the serial one of a run on one
// thread, the chunked one of a run on several) are judged exactly as the
// medium's VerifyFile judges them.
#include "media/FileRecordVerifier.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "media/ChunkedCompressor.h"
#include "media/CompressionPool.h"
#include "media/FileBacker.h"
#include "media/MediaTest_testutil.h"

namespace {

// Flips one byte of the file and gives it back its modification time, so
// that only its data tells it from its record.
void FlipKeepingTime(const std::string& path, long at) {
  std::filesystem::file_time_type modified = std::filesystem::last_write_time(path);
  FILE* file = fopen(path.c_str(), "r+");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(fseek(file, at, SEEK_SET), 0);
  int old = fgetc(file);
  ASSERT_EQ(fseek(file, at, SEEK_SET), 0);
  fputc(old ^ 0x5A, file);
  fclose(file);
  std::filesystem::last_write_time(path, modified);
}

// Each record read into memory and verified there, sharing `pool`.
std::vector<status_t> VerifyHeld(const std::string& backupFile,
                                 const std::vector<StoredRecord>& records, const std::string& root,
                                 CompressionPool* pool) {
  std::vector<status_t> results;
  FileBacker backer(BPath(backupFile.c_str()), false);
  EXPECT_EQ(backer.OpenForRestore(), B_OK);
  EXPECT_EQ(backer.SetCompression(2), B_OK);
  FileRecordVerifier verifier(2, backer.swapOnRead, backer.allAttributes, "");
  verifier.ShareWorkers(pool);
  for (const StoredRecord& record : records) {
    std::vector<uint8> body;
    bool tooLarge = false;
    status_t status = SeekToRecord(&backer, record.offset);
    if (status == B_OK) status = backer.ReadRecordBody(1 << 30, &body, &tooLarge);
    EXPECT_FALSE(tooLarge);
    if (status == B_OK)
      status = verifier.Verify((root + "/" + record.relative).c_str(), body.data(), body.size());
    results.push_back(status);
  }
  return results;
}

TEST(FileRecordVerifier, LongRecordsOfEitherFramingAreJudgedAsVerifyFileJudgesThem) {
  CompressionPool pool(4);
  ASSERT_EQ(pool.InitCheck(), B_OK);
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked framing" : "serial framing");
    ScratchDir scratch;
    std::string tree = scratch.Child("tree");
    MakeDirectory(tree);
    WriteBytes(tree + "/short", PatternBytes(3000, true, 1));
    WriteBytes(tree + "/long", MixedBytes(4 * kParallelChunkSize + 3, 2));
    WriteBytes(tree + "/other", MixedBytes(2 * kParallelChunkSize, 3));
    std::string backupFile = scratch.Child("backup.tbk");
    std::vector<StoredRecord> records =
        BackupTree(backupFile, tree, true, true, SetHeader(), [&](FileBacker* medium) {
          if (chunked) medium->SetCompressionPool(&pool, 8);
        });
    ASSERT_FALSE(records.empty());
    std::vector<status_t> sound(records.size(), B_OK);
    EXPECT_EQ(VerifyRecords(backupFile, records, tree, true), sound);
    EXPECT_EQ(VerifyHeld(backupFile, records, tree, &pool), sound);

    FlipKeepingTime(tree + "/long", 2 * kParallelChunkSize + 4321);
    std::vector<status_t> serial = VerifyRecords(backupFile, records, tree, true);
    EXPECT_NE(serial, sound);
    EXPECT_EQ(VerifyHeld(backupFile, records, tree, &pool), serial);
  }
}

}  // namespace
