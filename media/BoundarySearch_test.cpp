/*
 * Checks the boundary search on streams built in memory with the real header and record writers.
 * The builder returns the position of each header and record, and the tests compare those with
 * what FindNextBoundary reports. Searches start one byte behind a known boundary, which makes that
 * boundary itself unreachable, as if its magic were damaged.
 */
#include "media/BoundarySearch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/BackupHeader.h"
#include "media/RecordWriter.h"
#include "media/StreamFormat.h"

namespace {

// Builds a stream of headers and raw file records in memory.
class StreamBuilder {
 public:
  StreamBuilder()
      : in_(kStreamChunkSize),
        out_(kStreamChunkSize),
        compressor_(in_.data(), out_.data()),
        writer_(&stream_, &compressor_, in_.data()) {}

  off_t Header(const char* catalog) {
    off_t position = stream_.Position();
    std::vector<uint8> block = MakeBackupHeaderBlock(100, false, catalog, "all files", "name == *");
    EXPECT_EQ(stream_.Write(block.data(), block.size()), static_cast<ssize_t>(block.size()));
    return position;
  }

  // Writes the magic directly, then has RecordWriter add the path, data, attributes and file info
  // in that order. Returns the position of the magic, which is what the search reports for a
  // record.
  off_t Record(const char* path, const std::vector<uint8>& data) {
    off_t position = stream_.Position();
    StreamUUID magic = fileMagicHeader;
    ByteSwapUUID(&magic);
    EXPECT_EQ(stream_.Write(&magic, sizeof(magic)), static_cast<ssize_t>(sizeof(magic)));
    BMallocIO source;
    if (!data.empty()) {
      EXPECT_EQ(source.Write(data.data(), data.size()), static_cast<ssize_t>(data.size()));
    }
    EXPECT_EQ(source.Seek(0, SEEK_SET), static_cast<off_t>(0));
    writer_.BeginRecord(path);
    int64 storedSize;
    bool sourceFailed;
    writer_.WriteFileData(&source, false, &storedSize, &sourceFailed);
    writer_.WriteAttributes(AttributeSet());
    // The file info comes last because it needs storedSize, which WriteFileData fills in.
    writer_.FinishRecord(GFileInfo{0x81a4, 0, 0, storedSize, storedSize, 0, 0, 0});
    return position;
  }

  BMallocIO stream_;

 private:
  // The order of these members matters: compressor_ and writer_ are constructed with pointers into
  // the buffers and to stream_, so those must be declared first.
  std::vector<uint8> in_, out_;
  StreamCompressor compressor_;
  RecordWriter writer_;
};

// File data that imitates both kinds of boundary. The record magic at 100 is followed by 'x' bytes
// instead of a record. The three header magics at 200 look right, but the length fields behind
// them read as 0x78787878, more than the stream holds.
std::vector<uint8> WithFakeRecordMagic() {
  std::vector<uint8> data(300, 'x');
  StreamUUID magic = fileMagicHeader;
  ByteSwapUUID(&magic);
  memcpy(data.data() + 100, &magic, 16);  // followed by junk, not a record
  StreamUUID header = magicHeader;
  ByteSwapUUID(&header);
  for (int i = 0; i < 3; i++) memcpy(data.data() + 200 + 16 * i, &header, 16);
  return data;
}

TEST(BoundarySearch, SkipsDamageToTheNextRecordOrHeader) {
  StreamBuilder builder;
  builder.Header("Home");
  off_t damaged = builder.Record("/a", std::vector<uint8>(50, 'a'));
  off_t decoy = builder.Record("/b", WithFakeRecordMagic());
  off_t header = builder.Header("Work");
  // An empty record that ends the stream, so it is accepted because nothing follows it.
  off_t last = builder.Record("/d", {});

  StreamBoundary found;
  ASSERT_EQ(B_OK, FindNextBoundary(&builder.stream_, damaged + 1, true, true, &found));
  EXPECT_EQ(found.position, decoy);
  EXPECT_FALSE(found.isHeader);
  // Inside /b's data the magics are not followed by a record or a whole header.
  ASSERT_EQ(B_OK, FindNextBoundary(&builder.stream_, decoy + 1, true, true, &found));
  EXPECT_EQ(found.position, header);
  EXPECT_TRUE(found.isHeader);
  ASSERT_EQ(B_OK, FindNextBoundary(&builder.stream_, header + 1, true, true, &found));
  EXPECT_EQ(found.position, last);
  // Behind the last record's first byte no further boundary exists.
  EXPECT_EQ(B_ENTRY_NOT_FOUND, FindNextBoundary(&builder.stream_, last + 1, true, true, &found));
  // Old backup sets: only headers count.
  ASSERT_EQ(B_OK, FindNextBoundary(&builder.stream_, damaged + 1, false, true, &found));
  // With records not accepted, the search passes over the intact record /b and stops at the next
  // header.
  EXPECT_EQ(found.position, header);
}

TEST(BoundarySearch, FindsBoundariesAcrossSearchWindows) {
  StreamBuilder builder;
  builder.Header("Home");
  // The length is chosen so that the next magic begins before the end of the first window and
  // finishes after it. That holds while the record's other bytes, its magic included, number 60 to
  // 74; the two asserts below catch a format change that breaks this.
  off_t big = builder.Record("/big", std::vector<uint8>((1 << 20) - 74, 'z'));
  off_t after = builder.Record("/after", {});
  // The magic straddles the end of the first search window.
  ASSERT_GT(after + 16, big + 1 + (1 << 20));
  ASSERT_LT(after, big + 1 + (1 << 20));
  StreamBoundary found;
  ASSERT_EQ(B_OK, FindNextBoundary(&builder.stream_, big + 1, true, true, &found));
  EXPECT_EQ(found.position, after);
}

TEST(BoundarySearch, CutRecordIsNoBoundary) {
  StreamBuilder builder;
  builder.Header("Home");
  off_t cut = builder.Record("/a", std::vector<uint8>(500, 'a'));
  // Keeps the record's magic but cuts its 500 bytes of data short, so skipping the record must
  // fail.
  EXPECT_EQ(builder.stream_.SetSize(cut + 100), B_OK);
  StreamBoundary found;
  EXPECT_FALSE(RecordStartsAt(&builder.stream_, cut, true));
  // Starting at 1 passes over the header at 0. Its second and third magic copies are still hits,
  // but no three copies in a row start there.
  EXPECT_EQ(B_ENTRY_NOT_FOUND, FindNextBoundary(&builder.stream_, 0 + 1, true, true, &found));
}

}  // namespace
