#include "media/SparseOutput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "media/MediaTest_testutil.h"
#include "platform/File.h"

namespace {

off_t AllocatedBytes(const std::string& path) {
  struct stat st = {};
  stat(path.c_str(), &st);
  return static_cast<off_t>(st.st_blocks) * 512;
}

// Pieces of every alignment: only whole zero blocks become holes, the bytes
// read back are the bytes written, a file that ends in a hole has its length.
TEST(SparseOutput, WholeZeroBlocksBecomeHoles) {
  ScratchDir scratch;
  std::string path = scratch.Child("out");
  const size_t block = 4096;
  std::string expected;
  expected += std::string(3 * block, '\0');
  expected += "data";
  expected += std::string(5 * block + 17, '\0');
  expected += PatternBytes(block, false);
  expected += std::string(8 * block, '\0');
  // With the total size known or not (the last piece then goes out at once).
  for (off_t total : {off_t(-1), static_cast<off_t>(expected.size())})
    for (size_t piece : {size_t(1000), block, size_t(65536), size_t(3 * block + 5)}) {
      SCOPED_TRACE(std::to_string(piece) + " bytes a piece, total " + std::to_string(total));
      BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
      ASSERT_EQ(file.InitCheck(), B_OK);
      SparseOutput out(&file, block, total);
      for (size_t at = 0; at < expected.size(); at += piece) {
        size_t size = std::min(piece, expected.size() - at);
        ASSERT_EQ(out.Write(expected.data() + at, size), static_cast<ssize_t>(size));
      }
      ASSERT_EQ(out.Finish(), B_OK);
      file.Unset();
      EXPECT_EQ(ReadBytes(path), expected);
      EXPECT_LE(AllocatedBytes(path), static_cast<off_t>(4 * block));
    }
}

// A 2 GiB file holding 1 MiB of data restores taking about 1 MiB.
TEST(SparseOutput, ASparseFileRestoresSparse) {
  ScratchDir scratch;
  std::string source = scratch.Child("source");
  std::string restored = scratch.Child("restored");
  MakeDirectory(source);
  MakeDirectory(restored);
  std::string sparse = source + "/sparse";
  int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  const off_t size = off_t(2) << 30;
  std::string data = PatternBytes(1 << 20, false);
  ASSERT_EQ(pwrite(fd, data.data(), data.size(), size / 2), static_cast<ssize_t>(data.size()));
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
  std::string backup = scratch.Child("backup");
  std::vector<StoredRecord> records = BackupTree(backup, source, true);
  ASSERT_EQ(records.size(), 1u);
  for (status_t status : RestoreRecords(backup, records, restored, true)) EXPECT_EQ(status, B_OK);
  struct stat st;
  ASSERT_EQ(stat((restored + "/sparse").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, size);
  EXPECT_LE(AllocatedBytes(restored + "/sparse"), off_t(1100) << 10);
  EXPECT_GE(AllocatedBytes(restored + "/sparse"), off_t(1) << 20);
  for (status_t status : VerifyRecords(backup, records, restored, true)) EXPECT_EQ(status, B_OK);
}

}  // namespace
