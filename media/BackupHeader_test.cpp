/*
 * Pins the byte layout of the stream records and the behaviour of the backup header code. The
 * layout tests convert a record to stream order and compare its raw bytes with literals, so a
 * changed field order, width or byte order shows up. The header tests make a block with
 * MakeBackupHeaderBlock, in some cases damage it, and hand it to ReadBackupHeader through a memory
 * stream or directly to DecodeBackupHeader.
 */
#include "media/BackupHeader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "media/GAttributeInfo.h"
#include "media/GFileInfo.h"
#include "media/SegmentHeader.h"

namespace {

// Written as literals and not derived from magicHeader, so that a change to the constant or to
// ByteSwapUUID makes the comparisons fail.
const uint8 kMagicBytes[16] = {0xd0, 0x9c, 0xfa, 0xd7, 0xdd, 0x1b, 0xd2, 0x11,
                               0x80, 0x2c, 0x00, 0x80, 0x5f, 0x51, 0xd3, 0xf5};
const uint8 kFileMagicBytes[16] = {0xd0, 0x9c, 0xfb, 0x37, 0xdd, 0x1b, 0xa2, 0x11,
                                   0x80, 0x2a, 0xc0, 0x80, 0x6f, 0x15, 0xd3, 0x15};

// Reads the low byte first on any host. The top byte is widened to uint32 before the shift,
// because shifting a byte of 0x80 or more by 24 would not fit in a signed int.
int32 Int32At(const std::vector<uint8>& bytes, size_t offset) {
  return static_cast<int32>(bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
                            static_cast<uint32>(bytes[offset + 3]) << 24);
}

// The counterpart of Int32At: 1000 becomes 0xe8, 0x03, 0, 0, and -1 becomes four bytes of 0xff.
void PutInt32(std::vector<uint8>* bytes, size_t offset, int32 value) {
  for (int i = 0; i < 4; i++) (*bytes)[offset + i] = static_cast<uint8>(value >> (8 * i));
}

TEST(StreamRecords, IdentifiersInStreamOrder) {
  StreamUUID magic = magicHeader;
  ByteSwapUUID(&magic);
  EXPECT_EQ(0, memcmp(&magic, kMagicBytes, 16));
  StreamUUID fileMagic = fileMagicHeader;
  ByteSwapUUID(&fileMagic);
  EXPECT_EQ(0, memcmp(&fileMagic, kFileMagicBytes, 16));
  EXPECT_EQ(0x00020000, kStreamVersion);
  EXPECT_EQ(static_cast<uint64>(kStoredRawFlag), 0x8000000000000000ull);
}

TEST(StreamRecords, FileInfoLayout) {
  // The values make each field recognizable in the bytes: the size counts 8 down to 1, the flag
  // shows as 0x80 in the top byte of the field whose low byte is 10, and -5 gives 0xfb and three
  // 0xff. The 64-bit size starts at offset 12, so the record has no alignment padding.
  GFileInfo info{0x81a4, 1000, 100, 0x0102030405060708ll, kStoredRawFlag | 10, -5, 7, 9};
  ByteSwapFileInfo(&info);
  const uint8* bytes = reinterpret_cast<const uint8*>(&info);
  const uint8 expected[40] = {0xa4, 0x81, 0,    0,    0xe8, 0x03, 0,  0, 100, 0, 0, 0, 8, 7,
                              6,    5,    4,    3,    2,    1,    10, 0, 0,   0, 0, 0, 0, 0x80,
                              0xfb, 0xff, 0xff, 0xff, 7,    0,    0,  0, 9,   0, 0, 0};
  EXPECT_EQ(0, memcmp(bytes, expected, 40));
  UnByteSwapFileInfo(&info);
  EXPECT_EQ(info.size, 0x0102030405060708ll);
}

TEST(StreamRecords, AttributeInfoLayout) {
  GAttributeInfo info;
  memset(&info, 0, sizeof(info));
  strcpy(info.name, "BEOS:TYPE");
  info.type = 'MIMS';
  info.size = 24;
  ByteSwapAttributeInfo(&info);
  const uint8* bytes = reinterpret_cast<const uint8*>(&info);
  // Ten bytes, so that the NUL after the nine characters is compared as well.
  EXPECT_EQ(0, memcmp(bytes, "BEOS:TYPE", 10));
  // The type code is a number in the stream, so 'MIMS' appears with its last letter first. The 256
  // bytes before it are the name.
  const uint8 tail[12] = {'S', 'M', 'I', 'M', 24, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, memcmp(bytes + 256, tail, 12));
  EXPECT_TRUE(AttributeNameIsValid(info));
  // Fills the whole array and leaves no NUL, which makes the name invalid. The empty name below is
  // refused as well.
  memset(info.name, 'x', sizeof(info.name));
  EXPECT_FALSE(AttributeNameIsValid(info));
  info.name[0] = '\0';
  EXPECT_FALSE(AttributeNameIsValid(info));
}

TEST(StreamRecords, SegmentHeaderLayout) {
  SegmentHeader header = MakeSegmentHeader(3);
  const uint8* bytes = reinterpret_cast<const uint8*>(&header);
  EXPECT_EQ(0, memcmp(bytes, kMagicBytes, 16));
  // The first four bytes are kStreamVersion, 0x00020000, low byte first; the next four are the 3
  // passed to MakeSegmentHeader.
  const uint8 tail[8] = {0, 0, 2, 0, 3, 0, 0, 0};
  EXPECT_EQ(0, memcmp(bytes + 16, tail, 8));
}

TEST(BackupHeader, BlockHoldsHeaderAndThreeStrings) {
  std::vector<uint8> block =
      MakeBackupHeaderBlock(0x38c5a7d5, true, "Home", "all files", "name == *");
  ASSERT_EQ(block.size(), 108u + 5 + 10 + 10);
  for (int copy = 0; copy < 3; copy++)
    EXPECT_EQ(0, memcmp(block.data() + 16 * copy, kMagicBytes, 16));
  // The integers start at 48, behind three magics of 16 bytes each.
  EXPECT_EQ(Int32At(block, 48), 133);
  EXPECT_EQ(Int32At(block, 52), 0x00020000);
  EXPECT_EQ(Int32At(block, 56), 0x38c5a7d5);
  EXPECT_EQ(Int32At(block, 60), 1);
  EXPECT_EQ(Int32At(block, 64), 5);
  EXPECT_EQ(Int32At(block, 68), 10);
  EXPECT_EQ(Int32At(block, 72), 10);
  for (size_t i = 76; i < 108; i++) EXPECT_EQ(block[i], 0) << i;
  // The comparison needs memcmp because the strings are separated by NULs, where a string
  // comparison would stop after "Home". The 25 bytes are the three lengths 5 + 10 + 10.
  EXPECT_EQ(0, memcmp(block.data() + 108, "Home\0all files\0name == *\0", 25));
}

TEST(BackupHeader, ReadsBackWhatWasWritten) {
  std::vector<uint8> block = MakeBackupHeaderBlock(1234, false, "Work", "docs", "name == *.txt");
  BMallocIO stream;
  EXPECT_EQ(stream.Write(block.data(), block.size()), static_cast<ssize_t>(block.size()));
  EXPECT_EQ(stream.Seek(0, SEEK_SET), static_cast<off_t>(0));
  bool swapOnRead = true;
  BackupHeaderInfo info;
  ASSERT_EQ(B_OK, ReadBackupHeader(&stream, static_cast<int64>(block.size()), &swapOnRead, &info));
  // The block is in stream order, so the converted magics match and the flag stays set.
  EXPECT_TRUE(swapOnRead);
  EXPECT_EQ(info.header.backupTime, 1234);
  EXPECT_EQ(info.header.compressed, 0);
  EXPECT_EQ(info.header.version, kStreamVersion);
  EXPECT_EQ(info.catalogName, "Work");
  EXPECT_EQ(info.selectorName, "docs");
  EXPECT_EQ(info.predicate, "name == *.txt");
  // The reader takes exactly the block and leaves the stream at the first byte behind it.
  EXPECT_EQ(stream.Position(), static_cast<off_t>(block.size()));
}

// One kind of damage: an overwritten int32, a shortened medium, or both. Zero stands for "no
// change" in field and cutTo, so the int32 at offset 0 cannot be chosen.
struct HostileHeader {
  const char* what;
  size_t field;  // offset of the int32 to change, or 0 for none
  int32 value;
  size_t cutTo;  // bytes left in the medium, 0 for all
  status_t expected;
};

TEST(BackupHeader, RefusesDamagedHeaders) {
  // A catalog length of 4 reads "Home" without its NUL and ends in 'e', which is bad data. Cutting
  // to 120 bytes leaves 12 for 25 bytes of strings, and cutting to 60 leaves less than the 108
  // header bytes; both count as a stream that ends too early.
  const HostileHeader cases[] = {
      {"negative catalog length", 64, -1, 0, B_BAD_DATA},
      {"zero selector length", 68, 0, 0, B_BAD_DATA},
      {"huge predicate length", 72, 0x7fffffff, 0, B_BAD_DATA},
      {"length past the medium", 72, 1000, 0, B_ERROR},
      {"string without its NUL", 64, 4, 0, B_BAD_DATA},
      {"medium cut inside the strings", 0, 0, 120, B_ERROR},
      {"medium cut inside the header", 0, 0, 60, B_ERROR},
  };
  for (const HostileHeader& hostile : cases) {
    std::vector<uint8> block = MakeBackupHeaderBlock(1, true, "Home", "all files", "name == *");
    if (hostile.field) PutInt32(&block, hostile.field, hostile.value);
    if (hostile.cutTo) block.resize(hostile.cutTo);
    BMallocIO stream;
    EXPECT_EQ(stream.Write(block.data(), block.size()), static_cast<ssize_t>(block.size()));
    EXPECT_EQ(stream.Seek(0, SEEK_SET), static_cast<off_t>(0));
    bool swapOnRead = true;
    BackupHeaderInfo info;
    EXPECT_EQ(hostile.expected,
              ReadBackupHeader(&stream, static_cast<int64>(block.size()), &swapOnRead, &info))
        << hostile.what;
  }
}

TEST(BackupHeader, EveryMagicCopyMustMatch) {
  for (int copy = 0; copy < 3; copy++) {
    std::vector<uint8> block = MakeBackupHeaderBlock(1, true, "a", "b", "c");
    // Changes one byte in a single copy, at index 5, 21 or 37, while the other two copies stay
    // intact. A check of fewer than three copies would let one of the rounds pass.
    block[copy * 16 + 5] ^= 0xff;
    bool swapOnRead = true;
    BackupHeader header;
    EXPECT_EQ(B_BAD_DATA, DecodeBackupHeader(block.data(), &swapOnRead, &header)) << copy;
    // A refused header must not change the flag, since the caller goes on using it for later
    // reads.
    EXPECT_TRUE(swapOnRead);
  }
}

}  // namespace
