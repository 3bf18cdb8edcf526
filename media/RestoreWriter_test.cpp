// The restore writer on a real pool and real files: outcomes come back in
// the order the files were handed over, each file whole with its
// attributes, permissions and times; a file of a name still pending is
// known until its outcome is taken; Settle and the writer's end leave no
// file unwritten; a file that does not fit is removed and said so.
#include "media/RestoreWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "media/CompressionPool.h"
#include "media/MediaTest_testutil.h"
#include "platform/Directory.h"
#include "platform/TestDirectory_testutil.h"
#include "platform/TmpfsMount_testutil.h"

namespace {

class RestoreWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    UseFolder(scratch_.Path());
  }

  void UseFolder(const std::string& path) {
    folderPath_ = path;
    folder_ = std::make_shared<BDirectory>(path.c_str());
    ASSERT_EQ(folder_->InitCheck(), B_OK);
  }

  // The file `leaf` made in `folder` and filled for the writer.
  std::unique_ptr<RestoredFile> Made(RestoreWriter* writer, const std::string& leaf,
                                     const std::string& data, uint32 mode = 0640) {
    std::unique_ptr<RestoredFile> file = writer->Spare();
    EXPECT_EQ(file->out.Create(folder_.get(), leaf.c_str(), true), B_OK);
    file->parent = folder_;
    file->leaf = leaf;
    file->destination = folderPath_ + "/" + leaf;
    file->info.mode = 0x8000 | mode;
    file->info.uid = getuid();
    file->info.gid = getgid();
    file->info.size = static_cast<int64>(data.size());
    file->info.atime = 1400000000;
    file->info.mtime = 1500000000;
    file->data.assign(data.begin(), data.end());
    file->holeBlockSize = 4096;
    EXPECT_EQ(file->attributes.Add("leaf", 'CSTR', leaf.data(), leaf.size()), B_OK);
    return file;
  }

  void ExpectWritten(const std::string& leaf, const std::string& data) {
    NodeView view = ViewNode(folderPath_ + "/" + leaf);
    ASSERT_TRUE(view.exists) << leaf;
    EXPECT_EQ(view.data, data) << leaf;
    EXPECT_EQ(view.mode & 07777, 0640u) << leaf;
    EXPECT_EQ(view.mtime, 1500000000) << leaf;
    // A typed attribute keeps its type beside the value.
    EXPECT_NE(view.xattrs["user.leaf"].find(leaf), std::string::npos) << leaf;
  }

  TestDirectory scratch_;
  std::string folderPath_;
  std::shared_ptr<BDirectory> folder_;
};

TEST_F(RestoreWriterTest, OutcomesComeInTheOrderGivenAndEveryFileIsWhole) {
  CompressionPool pool(4);
  ASSERT_EQ(pool.InitCheck(), B_OK);
  RestoreWriter writer(&pool, 8 << 20);
  const int kFiles = 300;
  for (int i = 0; i < kFiles; i++) {
    ASSERT_TRUE(writer.HasRoom());
    std::string leaf = "f" + std::to_string(i);
    writer.Add(Made(&writer, leaf, PatternBytes(i * 37, i % 2 == 0, i)));
    EXPECT_TRUE(writer.Holds(scratch_.Child(leaf)));
    if (i % 50 == 49) {
      // Half of them taken back as they come, the rest at the end.
      RestoredFile::Outcome outcome;
      ASSERT_TRUE(writer.TakeOldest(&outcome));
      EXPECT_EQ(outcome.status, B_OK);
    }
  }
  writer.Settle();
  EXPECT_TRUE(writer.OldestDone());
  for (int i = 0; i < kFiles; i++)
    ExpectWritten("f" + std::to_string(i), PatternBytes(i * 37, i % 2 == 0, i));
  int taken = kFiles / 50;
  RestoredFile::Outcome outcome;
  while (writer.TakeOldest(&outcome)) {
    EXPECT_EQ(outcome.status, B_OK);
    EXPECT_FALSE(outcome.attributesMissing);
    taken++;
  }
  EXPECT_EQ(taken, kFiles);
  EXPECT_TRUE(writer.Empty());
  EXPECT_FALSE(writer.Holds(scratch_.Child("f7")));
}

TEST_F(RestoreWriterTest, FilesNotTakenBackAreWrittenWhenTheWriterGoes) {
  CompressionPool pool(2);
  ASSERT_EQ(pool.InitCheck(), B_OK);
  {
    RestoreWriter writer(&pool, 8 << 20);
    // Fewer than a batch: none has reached a worker yet.
    for (int i = 0; i < 5; i++)
      writer.Add(Made(&writer, "g" + std::to_string(i), PatternBytes(9000, true, i)));
  }
  for (int i = 0; i < 5; i++) ExpectWritten("g" + std::to_string(i), PatternBytes(9000, true, i));
  // Without a pool the writer writes each file itself.
  {
    RestoreWriter alone(nullptr, 8 << 20);
    alone.Add(Made(&alone, "h", "alone"));
    RestoredFile::Outcome outcome;
    ASSERT_TRUE(alone.TakeOldest(&outcome));
    EXPECT_EQ(outcome.status, B_OK);
  }
  ExpectWritten("h", "alone");
}

TEST_F(RestoreWriterTest, AFileThatDoesNotFitIsRemovedAndSaidSo) {
  TmpfsMount tmpfs(scratch_.Child("small"), "64k");
  if (!tmpfs.Mounted()) GTEST_SKIP() << tmpfs.Reason();
  UseFolder(scratch_.Child("small"));
  CompressionPool pool(2);
  RestoreWriter writer(&pool, 8 << 20);
  for (const char* leaf : {"fits", "too-long"}) {
    std::unique_ptr<RestoredFile> file =
        Made(&writer, leaf, PatternBytes(leaf[0] == 'f' ? 8000 : 200000, false, 1));
    file->attributes.Clear();  // not every tmpfs keeps them
    writer.Add(std::move(file));
  }
  RestoredFile::Outcome fits, tooLong;
  ASSERT_TRUE(writer.TakeOldest(&fits));
  ASSERT_TRUE(writer.TakeOldest(&tooLong));
  EXPECT_EQ(fits.status, B_OK);
  EXPECT_EQ(tooLong.status, B_DEVICE_FULL);
  EXPECT_EQ(tooLong.partialFile, Backer::kPartialRemoved);
  EXPECT_EQ(ViewNode(scratch_.Child("small/fits")).data, PatternBytes(8000, false, 1));
  EXPECT_FALSE(ViewNode(scratch_.Child("small/too-long")).exists);
}

}  // namespace
