/*
 * Checks the byte layout that RecordWriter produces and that RecordReader gets the same contents
 * back. RecordFixture holds one in-memory stream with its compressor and writer; WriteFile appends
 * a complete file record at the current position, and ReadFile seeks to a record and restores its
 * data. Layout tests compare fixed offsets worked out from the path length, so a changed path
 * moves every offset after it. They copy integers in host order, which relies on the host and the
 * stream agreeing.
 */
#include "media/RecordWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/RecordReader.h"
#include "media/StreamExpander.h"
#include "media/StreamFormat.h"

namespace {

std::vector<uint8> Bytes(const BMallocIO& io) {
  const uint8* data = static_cast<const uint8*>(io.Buffer());
  return std::vector<uint8>(data, data + io.BufferLength());
}

// Gives the same bytes on every run. The compressible kind repeats a 14-character text; the other
// takes bits 16 to 23 of a linear congruential generator, whose lowest bits repeat too soon to
// resist compression.
std::vector<uint8> TestData(size_t length, bool compressible) {
  std::vector<uint8> data(length);
  uint32 seed = 12345;
  for (size_t i = 0; i < length; i++) {
    seed = seed * 1103515245u + 12345u;
    data[i] = compressible ? static_cast<uint8>("backup stream "[i % 14])
                           : static_cast<uint8>(seed >> 16);
  }
  return data;
}

int32 Int32At(const std::vector<uint8>& bytes, size_t offset) {
  int32 value;
  // memcpy because the offset need not be aligned: the link test reads an int32 at offset 47.
  memcpy(&value, bytes.data() + offset, 4);
  return value;
}

GFileInfo InfoAt(const std::vector<uint8>& bytes, size_t offset) {
  GFileInfo info;
  memcpy(&info, bytes.data() + offset, sizeof(info));
  UnByteSwapFileInfo(&info);
  return info;
}

// One medium with its buffers, writing record bodies into memory.
class RecordFixture : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so the buffers must stay above compressor_
  // and writer_, which take pointers to them. The compressor and the raw copy share in_, which
  // works as WriteFileData uses one or the other for a payload.
  RecordFixture()
      : in_(kStreamChunkSize),
        out_(kStreamChunkSize),
        compressor_(in_.data(), out_.data()),
        writer_(&stream_, &compressor_, in_.data()) {}

  // Writes a regular-file record for `data` and returns its storedSize.
  int64 WriteFile(const char* path, const std::vector<uint8>& data, bool compress) {
    BMallocIO source;
    if (!data.empty()) {
      EXPECT_EQ(source.Write(data.data(), data.size()), static_cast<ssize_t>(data.size()));
    }
    EXPECT_EQ(source.Seek(0, SEEK_SET), static_cast<off_t>(0));
    EXPECT_EQ(B_OK, writer_.BeginRecord(path));
    // Both results start with wrong values, so the checks pass only if WriteFileData really sets
    // them.
    int64 storedSize = -1;
    bool sourceFailed = true;
    EXPECT_EQ(B_OK, writer_.WriteFileData(&source, compress, &storedSize, &sourceFailed));
    EXPECT_FALSE(sourceFailed);
    // Uses the plain attribute block, so these records carry no extension and therefore no
    // checksums.
    EXPECT_EQ(B_OK, writer_.WriteAttributes(AttributeSet()));
    GFileInfo info{0x81a4, 0, 0, static_cast<int64>(data.size()), storedSize, 1, 2, 3};
    EXPECT_EQ(B_OK, writer_.FinishRecord(info));
    return storedSize;
  }

  // Reads the regular-file record at `offset` back to its full contents.
  std::vector<uint8> ReadFile(off_t offset, bool compressed, int flush = Z_NO_FLUSH) {
    // Moves the shared stream and leaves it behind the record, so a later WriteFile would write
    // there unless the position is set again.
    EXPECT_EQ(stream_.Seek(offset, SEEK_SET), static_cast<off_t>(offset));
    RecordReader reader(&stream_);
    std::string path;
    GFileInfo info;
    bool storedRaw;
    EXPECT_EQ(B_OK, reader.ReadRecordStart(&path, &info, &storedRaw));
    StreamExpander expander(out_.data());
    EXPECT_EQ(B_OK, expander.Begin());
    BMallocIO restored;
    bool outputFailed;
    std::vector<uint8> chunk(kStreamChunkSize);
    // The record's raw flag wins over the caller's `compressed`: a raw payload is copied as it is
    // even in a compressed set.
    StreamExpander* expanding = compressed && !storedRaw ? &expander : nullptr;
    EXPECT_EQ(B_OK, reader.CopyPayload(info.storedSize, info.size, expanding, flush, chunk.data(),
                                       &restored, &outputFailed));
    // 99 makes sure that the 0 expected below comes from the reader.
    uint32 count = 99;
    EXPECT_EQ(B_OK, reader.ReadAttributeCount(&count));
    EXPECT_EQ(count, 0u);
    return Bytes(restored);
  }

  BMallocIO stream_;
  std::vector<uint8> in_;
  std::vector<uint8> out_;
  StreamCompressor compressor_;
  RecordWriter writer_;
};

TEST_F(RecordFixture, DirectoryRecordIsPathInfoAndEmptyAttributeBlock) {
  ASSERT_EQ(B_OK, writer_.BeginRecord("/boot/home"));
  ASSERT_EQ(B_OK, writer_.WriteAttributes(AttributeSet()));
  ASSERT_EQ(B_OK, writer_.FinishRecord(GFileInfo{0x41ed, 1, 2, 4096, 0, 10, 20, 30}));
  std::vector<uint8> bytes = Bytes(stream_);
  // nameLength, 10 characters and a NUL, GFileInfo and the attribute count: 4 + 11 + 40 + 4 = 59.
  // That puts GFileInfo at 15 and the count at 55.
  ASSERT_EQ(bytes.size(), 4u + 11 + 40 + 4);
  EXPECT_EQ(Int32At(bytes, 0), 11);
  EXPECT_EQ(0, memcmp(bytes.data() + 4, "/boot/home", 11));
  GFileInfo info = InfoAt(bytes, 15);
  EXPECT_EQ(info.mode, 0x41edu);
  EXPECT_EQ(info.size, 4096);
  EXPECT_EQ(info.storedSize, 0);
  EXPECT_EQ(info.mtime, 20);
  EXPECT_EQ(Int32At(bytes, 55), 0);
  // FinishRecord wrote at offset 15, yet the position is still the record's end.
  EXPECT_EQ(stream_.Position(), 59);
}

TEST_F(RecordFixture, LinkRecordCarriesItsText) {
  ASSERT_EQ(B_OK, writer_.BeginRecord("/l"));
  ASSERT_EQ(B_OK, writer_.WriteLinkText("../target"));
  AttributeSet none;
  ASSERT_EQ(B_OK, writer_.WriteAttributes(none));
  ASSERT_EQ(B_OK, writer_.FinishRecord(GFileInfo{0xa1ff, 0, 0, 9, 0, 0, 0, 0}));
  std::vector<uint8> bytes = Bytes(stream_);
  // linkLength lies at 4 + 3 + 40 = 47 and the text at 51. "../target" counts 10 with its NUL,
  // though the size in GFileInfo is 9.
  ASSERT_EQ(bytes.size(), 4u + 3 + 40 + 4 + 10 + 4);
  EXPECT_EQ(Int32At(bytes, 47), 10);
  EXPECT_EQ(0, memcmp(bytes.data() + 51, "../target", 10));
}

TEST_F(RecordFixture, EmptyFileHasNoPayloadEitherWay) {
  for (bool compress : {false, true}) {
    // Both steps are needed to start over: SetSize drops the earlier record, and Seek puts the
    // next one at offset 0, where the length check expects it.
    EXPECT_EQ(stream_.SetSize(0), B_OK);
    EXPECT_EQ(stream_.Seek(0, SEEK_SET), static_cast<off_t>(0));
    EXPECT_EQ(0, WriteFile("/e", {}, compress));
    // The compressed case must not even leave a zlib header: the record is 51 bytes either way.
    EXPECT_EQ(stream_.BufferLength(), 4u + 3 + 40 + 4) << compress;
  }
}

TEST_F(RecordFixture, TenBytesRaw) {
  std::vector<uint8> data = TestData(10, true);
  EXPECT_EQ(10, WriteFile("/f", data, false));
  std::vector<uint8> bytes = Bytes(stream_);
  ASSERT_EQ(bytes.size(), 4u + 3 + 40 + 10 + 4);
  // The payload starts at 4 + 3 + 40 = 47.
  EXPECT_EQ(0, memcmp(bytes.data() + 47, data.data(), 10));
  EXPECT_EQ(ReadFile(0, false), data);
}

TEST_F(RecordFixture, TenBytesCompressedIsOneUnfinishedZlibStream) {
  std::vector<uint8> data = TestData(10, true);
  int64 storedSize = WriteFile("/f", data, true);
  std::vector<uint8> bytes = Bytes(stream_);
  ASSERT_EQ(bytes.size(), 4u + 3 + 40 + storedSize + 4);
  const uint8* payload = bytes.data() + 47;
  EXPECT_EQ(payload[0], 0x78);  // zlib header, default level
  EXPECT_EQ(payload[1], 0x9c);
  // Ends with the full flush's empty stored block, no Z_FINISH trailer.
  const uint8 flushMarker[4] = {0x00, 0x00, 0xff, 0xff};
  EXPECT_EQ(0, memcmp(payload + storedSize - 4, flushMarker, 4));

  // Inflated with zlib directly, so the format is checked without relying on StreamExpander.
  z_stream zstream;
  memset(&zstream, 0, sizeof(zstream));
  ASSERT_EQ(Z_OK, inflateInit(&zstream));
  uint8 output[64];
  zstream.next_in = const_cast<uint8*>(payload);
  zstream.avail_in = static_cast<uInt>(storedSize);
  zstream.next_out = output;
  zstream.avail_out = sizeof(output);
  // The output buffer has room for far more than 10 bytes, so one call yields everything. Z_OK
  // shows that no final block was met; a finished stream would give Z_STREAM_END.
  EXPECT_EQ(Z_OK, inflate(&zstream, Z_SYNC_FLUSH));  // not Z_STREAM_END
  EXPECT_EQ(sizeof(output) - zstream.avail_out, 10u);
  EXPECT_EQ(0, memcmp(output, data.data(), 10));
  inflateEnd(&zstream);
  EXPECT_EQ(ReadFile(0, true), data);
}

TEST_F(RecordFixture, WholeChunkFilesCompressedRestoreToFullLength) {
  // Where a length is an exact multiple of the chunk size, no short last read marks the end of the
  // file. The closing flush must be there all the same, or the tail of the data could not be
  // restored.
  for (size_t length : {size_t{65536}, size_t{131072}}) {
    for (bool compressible : {true, false}) {
      EXPECT_EQ(stream_.SetSize(0), B_OK);
      EXPECT_EQ(stream_.Seek(0, SEEK_SET), static_cast<off_t>(0));
      std::vector<uint8> data = TestData(length, compressible);
      int64 storedSize = WriteFile("/big", data, true);
      std::vector<uint8> bytes = Bytes(stream_);
      const uint8 flushMarker[4] = {0x00, 0x00, 0xff, 0xff};
      // "/big" takes 5 bytes with its NUL, so the payload starts at 4 + 5 + 40 = 49 and the marker
      // is its last 4 bytes.
      EXPECT_EQ(0, memcmp(bytes.data() + 49 + storedSize - 4, flushMarker, 4));
      EXPECT_EQ(ReadFile(0, true, Z_NO_FLUSH), data) << length << " " << compressible;
      EXPECT_EQ(ReadFile(0, true, Z_SYNC_FLUSH), data) << length << " " << compressible;
    }
  }
}

TEST_F(RecordFixture, RecordsFollowEachOtherAndSkipCleanly) {
  std::vector<uint8> small = TestData(10, true);
  std::vector<uint8> large = TestData(200000, false);
  WriteFile("/a", small, true);
  // The position after each record is where the next begins, and SkipRecord must land exactly
  // there. One byte off would make the following nameLength meaningless.
  off_t second = stream_.Position();
  WriteFile("/b", large, true);
  off_t third = stream_.Position();
  WriteFile("/c", small, false);
  off_t end = stream_.Position();

  EXPECT_EQ(stream_.Seek(0, SEEK_SET), static_cast<off_t>(0));
  RecordReader reader(&stream_);
  std::string path;
  ASSERT_EQ(B_OK, reader.SkipRecord(&path));
  EXPECT_EQ(path, "/a");
  EXPECT_EQ(stream_.Position(), second);
  ASSERT_EQ(B_OK, reader.SkipRecord(&path));
  EXPECT_EQ(path, "/b");
  EXPECT_EQ(stream_.Position(), third);
  ASSERT_EQ(B_OK, reader.SkipRecord(&path));
  EXPECT_EQ(path, "/c");
  EXPECT_EQ(stream_.Position(), end);
  EXPECT_EQ(B_ERROR, reader.SkipRecord(&path));  // the stream ended
  // The middle record is still readable on its own after the skips, as ReadFile seeks and uses its
  // own reader.
  EXPECT_EQ(ReadFile(second, true), large);
}

TEST_F(RecordFixture, RawFlagIsMaskedByReaders) {
  std::vector<uint8> data = TestData(300, false);
  BMallocIO source;
  EXPECT_EQ(source.Write(data.data(), data.size()), static_cast<ssize_t>(data.size()));
  EXPECT_EQ(source.Seek(0, SEEK_SET), static_cast<off_t>(0));
  ASSERT_EQ(B_OK, writer_.BeginRecord("/x.zip"));
  int64 storedSize;
  bool sourceFailed;
  ASSERT_EQ(B_OK, writer_.WriteFileData(&source, false, &storedSize, &sourceFailed));
  ASSERT_EQ(B_OK, writer_.WriteAttributes(AttributeSet()));
  // The caller adds the flag here; WriteFileData returns the plain count of 300. Unless the reader
  // clears bit 63 again, storedSize would come out negative.
  ASSERT_EQ(B_OK, writer_.FinishRecord(
                      GFileInfo{0x81a4, 0, 0, 300, storedSize | kStoredRawFlag, 0, 0, 0}));

  std::vector<uint8> bytes = Bytes(stream_);
  // "/x.zip" takes 7 bytes, so GFileInfo starts at 11. storedSize is at 20 within it, and its
  // highest byte, last in little-endian order, is at 27.
  EXPECT_EQ(bytes[4 + 7 + 27], 0x80);  // bit 63 of storedSize
  EXPECT_EQ(ReadFile(0, true), data);  // raw despite a compressed set
}

TEST_F(RecordFixture, AttributeBlockLayout) {
  AttributeSet attributes;
  ASSERT_EQ(B_OK, attributes.Add("BEOS:TYPE", 'MIMS', "text/plain", 11));
  ASSERT_EQ(B_OK, attributes.Add("raw", 'RAWT', "\x01\x02", 2));
  // 256 characters would fill the name field and leave no room for the NUL. Neither refused name
  // may leave an entry behind, as the count of 2 below confirms.
  EXPECT_EQ(B_NAME_TOO_LONG, attributes.Add(std::string(256, 'n').c_str(), 'RAWT', "", 0));
  EXPECT_EQ(B_BAD_VALUE, attributes.Add("", 'RAWT', "", 0));
  ASSERT_EQ(B_OK, attributes.WriteBlock(&stream_));
  std::vector<uint8> bytes = Bytes(stream_);
  // An entry is 256 name bytes, 4 type bytes and 8 size bytes, 268 in all. Data follows without
  // padding, so the second entry starts at the odd offset 4 + 268 + 11 = 283.
  ASSERT_EQ(bytes.size(), 4u + 268 + 11 + 268 + 2);
  EXPECT_EQ(Int32At(bytes, 0), 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 4), "BEOS:TYPE");
  // "BEOS:TYPE" takes 10 bytes with its NUL, and the rest of the name field must be zero.
  for (size_t i = 4 + 10; i < 4 + 256; i++) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(Int32At(bytes, 4 + 256), static_cast<int32>('MIMS'));
  // Reads the low half of the 64-bit size, which is enough for 11.
  EXPECT_EQ(Int32At(bytes, 4 + 260), 11);
  EXPECT_EQ(0, memcmp(bytes.data() + 4 + 268, "text/plain", 11));
  EXPECT_EQ(0, memcmp(bytes.data() + 4 + 268 + 11 + 268, "\x01\x02", 2));
}

}  // namespace
