/*
 * Builds small valid records with RecordWriter, damages one field or cuts off the end, and expects
 * RecordReader to answer with an error status. SampleRecord supplies the bytes; ReadWholeRecord
 * and SkipWholeRecord then put them through the two ways a record is consumed, piece by piece or
 * in one SkipRecord call. The offsets below hold only for the path "/f" and have to change
 * together with the sample. Patched values are copied in host order, which matches the stream only
 * where both orders agree.
 */
#include "media/RecordReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/RecordWriter.h"
#include "media/StreamFormat.h"

namespace {

// Offsets within the sample file record for the path "/f".
const size_t kNameLength = 0;
const size_t kPath = 4;
// nameLength takes 4 bytes and "/f" with its NUL takes 3, so GFileInfo starts at 4 + 3 = 7.
const size_t kInfo = 7;
const size_t kStoredSize = kInfo + 20;
// The 40 bytes of GFileInfo and 10 payload bytes come before it: 7 + 40 + 10 = 57. This fits the
// file sample only, as the link sample has 4 + 7 payload bytes.
const size_t kAttributeCount = kInfo + 40 + 10;
const size_t kAttributeName = kAttributeCount + 4;
// An entry has 256 name bytes and a 4-byte type ahead of its 8-byte size, so the size lies at 61 +
// 260 = 321.
const size_t kAttributeSize = kAttributeName + 260;

// A file record "/f" with 10 raw bytes and one 5-byte attribute, or a link
// record "/f" -> "target" with that attribute.
std::vector<uint8> SampleRecord(bool link) {
  BMallocIO stream;
  std::vector<uint8> in(kStreamChunkSize), out(kStreamChunkSize);
  StreamCompressor compressor(in.data(), out.data());
  RecordWriter writer(&stream, &compressor, in.data());
  writer.BeginRecord("/f");
  int64 storedSize = 0;
  if (link) {
    writer.WriteLinkText("target");
  } else {
    BMallocIO source;
    EXPECT_EQ(source.Write("0123456789", 10), static_cast<ssize_t>(10));
    EXPECT_EQ(source.Seek(0, SEEK_SET), static_cast<off_t>(0));
    bool sourceFailed;
    writer.WriteFileData(&source, false, &storedSize, &sourceFailed);
  }
  AttributeSet attributes;
  attributes.Add("user.note", 'CSTR', "hello", 5);
  writer.WriteAttributes(attributes);
  // The mode has to agree with the payload written above, because ReadWholeRecord chooses between
  // link text and file data by FileKind.
  writer.FinishRecord(GFileInfo{link ? 0xa1ffu : 0x81a4u, 0, 0, 10, storedSize, 0, 0, 0});
  const uint8* bytes = static_cast<const uint8*>(stream.Buffer());
  // Copied out because the buffer belongs to `stream`, which ends with this function.
  return std::vector<uint8>(bytes, bytes + stream.BufferLength());
}

void Put32(std::vector<uint8>* bytes, size_t offset, uint32 value) {
  memcpy(bytes->data() + offset, &value, 4);
}

void Put64(std::vector<uint8>* bytes, size_t offset, uint64 value) {
  memcpy(bytes->data() + offset, &value, 8);
}

// Reads the record the way a restore does, holding at most bounded memory.
status_t ReadWholeRecord(const std::vector<uint8>& bytes) {
  BMallocIO stream;
  EXPECT_EQ(stream.Write(bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(stream.Seek(0, SEEK_SET), static_cast<off_t>(0));
  RecordReader reader(&stream);
  std::string path;
  GFileInfo info;
  bool storedRaw;
  status_t status = reader.ReadRecordStart(&path, &info, &storedRaw);
  if (status != B_OK) return status;
  if (FileKind(info) == kKindSymLink) {
    char text[kMaxLinkLength];
    status = reader.ReadLinkText(text);
  } else {
    std::vector<uint8> chunk(kStreamChunkSize);
    BMallocIO sink;
    bool outputFailed;
    // The null expander takes the payload as raw, which is how SampleRecord wrote it.
    status = reader.CopyPayload(info.storedSize, info.size, nullptr, 0, chunk.data(), &sink,
                                &outputFailed);
  }
  if (status != B_OK) return status;
  uint32 count;
  status = reader.ReadAttributeCount(&count);
  for (uint32 i = 0; status == B_OK && i < count; i++) {
    GAttributeInfo attribute;
    status = reader.ReadAttributeInfo(&attribute);
    if (status != B_OK) break;
    // ReadAttributeInfo has already held the size against the bytes left, so this allocation stays
    // small. Sizing the vector before that check would ask for whatever a damaged field says.
    std::vector<uint8> data(static_cast<size_t>(attribute.size));
    status = reader.ReadData(data.data(), data.size());
  }
  return status;
}

status_t SkipWholeRecord(const std::vector<uint8>& bytes) {
  BMallocIO stream;
  EXPECT_EQ(stream.Write(bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(stream.Seek(0, SEEK_SET), static_cast<off_t>(0));
  RecordReader reader(&stream);
  std::string path;
  return reader.SkipRecord(&path);
}

TEST(RecordReader, SampleRecordsAreSound) {
  EXPECT_EQ(B_OK, ReadWholeRecord(SampleRecord(false)));
  EXPECT_EQ(B_OK, SkipWholeRecord(SampleRecord(false)));
  EXPECT_EQ(B_OK, ReadWholeRecord(SampleRecord(true)));
  EXPECT_EQ(B_OK, SkipWholeRecord(SampleRecord(true)));
}

struct Corruption {
  const char* what;
  // Chooses the sample to damage, and with it which offsets apply.
  bool link;
  size_t offset;
  int width;  // 1, 4 or 8 bytes
  uint64 value;
};

TEST(RecordReader, RefusesHostileLengths) {
  const size_t kLinkLength = kInfo + 40;
  const size_t kLinkText = kLinkLength + 4;
  // Each value breaks one rule in an otherwise whole record. With attributeCount 2, the entries
  // need 2 * 268 = 536 bytes but only 268 + 5 = 273 follow the count. Attribute size 6 asks for
  // one byte more than the 5 left. nameLength 2 ends the path at "/f", before its NUL, and
  // linkLength 3 gives "tar" without one.
  const Corruption cases[] = {
      {"negative nameLength", false, kNameLength, 4, 0xffffffff},
      {"zero nameLength", false, kNameLength, 4, 0},
      {"huge nameLength", false, kNameLength, 4, 0x7fffffff},
      {"nameLength past the end", false, kNameLength, 4, 5000},
      {"path without its NUL", false, kNameLength, 4, 2},
      {"NUL inside the path", false, kPath + 1, 1, 0},
      {"storedSize past the end", false, kStoredSize, 8, 1000},
      {"huge storedSize", false, kStoredSize, 8, 0x7fffffffffffffffull},
      {"huge storedSize with the raw flag", false, kStoredSize, 8, 0xffffffffffffffffull},
      {"huge attributeCount", false, kAttributeCount, 4, 0xffffffff},
      {"attributeCount past the end", false, kAttributeCount, 4, 2},
      {"empty attribute name", false, kAttributeName, 1, 0},
      {"negative attribute size", false, kAttributeSize, 8, 0xfffffffffffffff0ull},
      {"huge attribute size", false, kAttributeSize, 8, 0x00ffffffffffffffull},
      {"attribute size past the end", false, kAttributeSize, 8, 6},
      {"negative linkLength", true, kLinkLength, 4, 0xffffffff},
      {"zero linkLength", true, kLinkLength, 4, 0},
      {"linkLength beyond a link's limit", true, kLinkLength, 4, 5000},
      {"link text without its NUL", true, kLinkLength, 4, 3},
      {"NUL inside the link text", true, kLinkText + 2, 1, 0},
  };
  for (const Corruption& corruption : cases) {
    std::vector<uint8> bytes = SampleRecord(corruption.link);
    if (corruption.width == 1) bytes[corruption.offset] = static_cast<uint8>(corruption.value);
    if (corruption.width == 4)
      Put32(&bytes, corruption.offset, static_cast<uint32>(corruption.value));
    if (corruption.width == 8) Put64(&bytes, corruption.offset, corruption.value);
    EXPECT_NE(B_OK, ReadWholeRecord(bytes)) << corruption.what;
    // Skipping needs neither the link text's NULs nor the path's.
    if (strstr(corruption.what, "NUL") == nullptr || strstr(corruption.what, "path") != nullptr) {
      // The two path cases that mention a NUL are still checked here; just the two link text cases
      // are left out.
      EXPECT_NE(B_OK, SkipWholeRecord(bytes)) << corruption.what;
    }
  }
}

TEST(RecordReader, AnyTruncationIsReported) {
  for (bool link : {false, true}) {
    std::vector<uint8> bytes = SampleRecord(link);
    // Stops one short of the full size, since the whole record is valid. Cut 0 is an empty stream,
    // and the last cut lacks just the final byte of the attribute's data.
    for (size_t cut = 0; cut < bytes.size(); cut++) {
      std::vector<uint8> truncated(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut));
      EXPECT_NE(B_OK, ReadWholeRecord(truncated)) << cut;
      EXPECT_NE(B_OK, SkipWholeRecord(truncated)) << cut;
    }
  }
}

// A stream that ends before nameLength gives B_ERROR, not B_BAD_DATA, so a caller can tell the end
// of the records from a damaged one.
TEST(RecordReader, EmptyStreamEndsWithMinusOne) { EXPECT_EQ(B_ERROR, SkipWholeRecord({})); }

}  // namespace
