/*
 * Checks the resource container in memory and in files: reading back what was added, the exact
 * byte layout, and the refusal of bad additions, damaged bytes and unsuitable files. Most tests
 * start from the same three-resource sample, which is built through the class itself and then
 * read, patched or cut short. The patches rely on the fixed header and entry sizes below, so a
 * change of the layout has to be carried into those constants and offsets. Files live in a
 * temporary folder that each test creates and removes.
 */
#include "platform/Resources.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/TypeConstants.h"

namespace {

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/resources-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Path(const char* leaf) const { return folder_ + "/" + leaf; }

  void WriteBytes(const std::string& path, const std::vector<uint8>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // Two strings and an empty raw resource.
  static std::vector<uint8> SampleBytes() {
    BResources resources;
    // An object must be made empty before anything can be added; until then AddResource answers
    // B_NO_INIT.
    resources.MakeEmpty();
    // The length 6 includes the terminating zero, which is what lets the loaded data be compared
    // as a C string later.
    EXPECT_EQ(resources.AddResource(B_STRING_TYPE, 0, "Hello", 6, "greeting"), B_OK);
    EXPECT_EQ(resources.AddResource(B_STRING_TYPE, 7, "World", 6, "noun"), B_OK);
    EXPECT_EQ(resources.AddResource(B_RAW_TYPE, -3, nullptr, 0, ""), B_OK);
    std::vector<uint8> bytes;
    EXPECT_EQ(resources.Flatten(&bytes), B_OK);
    return bytes;
  }

  std::string folder_;
};

// Stores the low byte first whatever the host's order: 1000, which is 0x3E8, becomes E8 03 00 00.
// The four bytes must already exist, since the vector is not grown.
void PutUint32(std::vector<uint8>* bytes, size_t offset, uint32 value) {
  for (int i = 0; i < 4; i++) (*bytes)[offset + i] = static_cast<uint8>(value >> (8 * i));
}

// The header holds the magic at 0, version at 8, count at 12, total size at 16 and a reserved
// field at 20.
constexpr size_t kHeader = 24;
// An entry holds the type at 0, id at 4, name offset and length at 8 and 12, and data offset and
// length at 16 and 20. Offsets count from the start of the container.
constexpr size_t kEntry = 24;

TEST_F(ResourcesTest, RoundTripThroughMemory) {
  std::vector<uint8> bytes = SampleBytes();
  BResources resources;
  ASSERT_EQ(resources.SetTo(bytes.data(), bytes.size()), B_OK);
  EXPECT_EQ(resources.CountResources(), 3);

  size_t size = 0;
  const char* hello = static_cast<const char*>(resources.LoadResource(B_STRING_TYPE, 0, &size));
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(size, 6u);
  EXPECT_STREQ(hello, "Hello");
  // An empty resource still gives a non-null pointer, so null can mean that nothing was found.
  EXPECT_NE(resources.LoadResource(B_RAW_TYPE, -3, &size), nullptr);
  EXPECT_EQ(size, 0u);
  // Type and id must match together: id 1 is unused, and id 0 exists only under the string type.
  EXPECT_EQ(resources.LoadResource(B_STRING_TYPE, 1, &size), nullptr);
  EXPECT_EQ(resources.LoadResource(B_RAW_TYPE, 0, &size), nullptr);

  type_code type = 0;
  int32 id = 0;
  const char* name = nullptr;
  // Indexes start at 0 and follow the order of addition, so index 1 is the second string.
  ASSERT_TRUE(resources.GetResourceInfo(1, &type, &id, &name, &size));
  EXPECT_EQ(type, B_STRING_TYPE);
  EXPECT_EQ(id, 7);
  EXPECT_STREQ(name, "noun");
  EXPECT_FALSE(resources.GetResourceInfo(3, &type, &id, &name, &size));
  EXPECT_FALSE(resources.GetResourceInfo(-1, &type, &id, &name, &size));
}

TEST_F(ResourcesTest, LayoutIsLittleEndianWithIndexBeforeHeap) {
  std::vector<uint8> bytes = SampleBytes();
  ASSERT_EQ(memcmp(bytes.data(), "TNDRRSRC", 8), 0);
  const uint8 header[] = {1, 0, 0, 0, 3, 0, 0, 0};
  EXPECT_EQ(memcmp(bytes.data() + 8, header, sizeof(header)), 0);
  // Compares the two low bytes of the size field, which is enough for a sample below 65536 bytes.
  EXPECT_EQ(bytes[16] | bytes[17] << 8, static_cast<int>(bytes.size()));
  // First index entry: 'CSTR' as a little-endian value, id 0, then the name
  // "greeting" and the data "Hello\0" at the start of the heap.
  const uint8* entry = bytes.data() + kHeader;
  EXPECT_EQ(memcmp(entry, "RTSC", 4), 0);
  // This is 24 + 3 * 24 = 96, which fits in one byte, so looking at entry[8] alone is enough.
  size_t heap = kHeader + 3 * kEntry;
  EXPECT_EQ(entry[8], heap);
  EXPECT_EQ(entry[12], 8);
  EXPECT_EQ(memcmp(bytes.data() + heap, "greetingHello\0", 14), 0);
  // Third entry: id -3.
  EXPECT_EQ(memcmp(bytes.data() + kHeader + 2 * kEntry + 4, "\xFD\xFF\xFF\xFF", 4), 0);
}

TEST_F(ResourcesTest, AddRefusesDuplicatesAndBadNames) {
  BResources resources;
  EXPECT_EQ(resources.AddResource(B_STRING_TYPE, 0, "a", 2, "a"), B_NO_INIT);
  resources.MakeEmpty();
  EXPECT_EQ(resources.AddResource(B_STRING_TYPE, 0, "a", 2, "a"), B_OK);
  EXPECT_EQ(resources.AddResource(B_STRING_TYPE, 0, "b", 2, "b"), B_FILE_EXISTS);
  // The same id is free again under another type, because only the pair has to be unique.
  EXPECT_EQ(resources.AddResource(B_RAW_TYPE, 0, "b", 2, "b"), B_OK);
  EXPECT_EQ(resources.AddResource(B_RAW_TYPE, 1, "b", 2, std::string(256, 'n').c_str()),
            B_BAD_VALUE);
  // The byte C3 opens a two-byte UTF-8 sequence that never gets its second byte.
  EXPECT_EQ(resources.AddResource(B_RAW_TYPE, 2, "b", 2, "\xC3"), B_BAD_VALUE);
  // Data as large as a whole container leaves no room for the header and the index.
  std::vector<uint8> huge(BResources::kMaxContainerSize, 0);
  EXPECT_EQ(resources.AddResource(B_RAW_TYPE, 3, huge.data(), huge.size(), ""), B_NO_MEMORY);
  // Only the two accepted resources count; a refused addition leaves nothing behind.
  EXPECT_EQ(resources.CountResources(), 2);
}

// Every way a container can be damaged is refused with B_BAD_DATA and leaves
// the object unbound.
TEST_F(ResourcesTest, DamagedContainersAreRefused) {
  const std::vector<uint8> good = SampleBytes();
  // The lambdas capture nothing, so they convert to plain function pointers. Heap offsets follow
  // from the layout: kHeader + 3 * kEntry + 2 is 98, the third byte of the first name, "greeting".
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8>*);
  } cases[] = {
      {"wrong magic", [](std::vector<uint8>* b) { (*b)[0] = 'X'; }},
      {"unknown version", [](std::vector<uint8>* b) { PutUint32(b, 8, 2); }},
      {"count beyond the index", [](std::vector<uint8>* b) { PutUint32(b, 12, 4); }},
      {"count far too large", [](std::vector<uint8>* b) { PutUint32(b, 12, 0xFFFFFFFF); }},
      {"size field too small", [](std::vector<uint8>* b) { PutUint32(b, 16, b->size() - 1); }},
      {"trailing byte", [](std::vector<uint8>* b) { b->push_back(0); }},
      {"reserved field set", [](std::vector<uint8>* b) { PutUint32(b, 20, 1); }},
      {"data past the end", [](std::vector<uint8>* b) { PutUint32(b, kHeader + 20, 1000); }},
      {"offset and length wrap",
       [](std::vector<uint8>* b) {
         // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, so a bounds check on a 32-bit sum would let
         // this entry through.
         PutUint32(b, kHeader + 16, 0xFFFFFFF0);
         PutUint32(b, kHeader + 20, 0x20);
       }},
      {"data inside the index", [](std::vector<uint8>* b) { PutUint32(b, kHeader + 16, 4); }},
      {"name past the end", [](std::vector<uint8>* b) { PutUint32(b, kHeader + 12, 500); }},
      {"duplicate type and id",
       [](std::vector<uint8>* b) { PutUint32(b, kHeader + kEntry + 4, 0); }},
      {"zero byte in a name", [](std::vector<uint8>* b) { (*b)[kHeader + 3 * kEntry + 2] = 0; }},
      {"name not UTF-8", [](std::vector<uint8>* b) { (*b)[kHeader + 3 * kEntry + 2] = 0xFF; }},
      {"empty", [](std::vector<uint8>* b) { b->clear(); }},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so one refusal cannot be caused by the damage of another.
    std::vector<uint8> bytes = good;
    c.damage(&bytes);
    BResources resources;
    EXPECT_EQ(resources.SetTo(bytes.data(), bytes.size()), B_BAD_DATA) << c.what;
    EXPECT_EQ(resources.InitCheck(), B_BAD_DATA) << c.what;
    EXPECT_EQ(resources.CountResources(), 0) << c.what;
  }
}

TEST_F(ResourcesTest, EveryTruncationIsRefused) {
  const std::vector<uint8> good = SampleBytes();
  // Runs from no bytes at all to one byte short. The size field keeps naming the full length, so
  // even a cut within the last data contradicts the header.
  for (size_t length = 0; length < good.size(); length++) {
    BResources resources;
    EXPECT_EQ(resources.SetTo(good.data(), length), B_BAD_DATA) << length;
  }
}

TEST_F(ResourcesTest, FilesRoundTripAndBadFilesAreRefused) {
  BResources written;
  // The two calls build separate but equal containers, so the size of one fits the bytes of the
  // other.
  ASSERT_EQ(written.SetTo(SampleBytes().data(), SampleBytes().size()), B_OK);
  ASSERT_EQ(written.WriteTo(Path("good").c_str()), B_OK);
  BResources read;
  ASSERT_EQ(read.SetTo(Path("good").c_str()), B_OK);
  EXPECT_EQ(read.CountResources(), 3);

  // A file over the caller's limit is not even read.
  EXPECT_EQ(read.SetTo(Path("good").c_str(), 10), B_BAD_DATA);
  // A missing file has its own status and is not reported as damage.
  EXPECT_EQ(read.SetTo(Path("missing").c_str()), B_ENTRY_NOT_FOUND);
  EXPECT_EQ(read.SetTo(folder_.c_str()), B_BAD_DATA);
  // Opening a pipe for reading normally blocks until a writer comes. None does here, so a reader
  // that opened it that way would hang the test.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(read.SetTo(Path("fifo").c_str()), B_BAD_DATA);
  std::vector<uint8> truncated = SampleBytes();
  truncated.resize(truncated.size() - 3);
  WriteBytes(Path("truncated"), truncated);
  EXPECT_EQ(read.SetTo(Path("truncated").c_str()), B_BAD_DATA);
  // The failed SetTo just before has unbound the object, and that is reported ahead of the folder
  // that does not exist.
  EXPECT_EQ(read.WriteTo(Path("nowhere/x").c_str()), B_BAD_DATA);  // unbound object
}

}  // namespace
