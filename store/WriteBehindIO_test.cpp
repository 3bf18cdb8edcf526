#include "store/WriteBehindIO.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "store/StoreTestSupport_testutil.h"

namespace {

std::vector<uint8> Contents(BPositionIO& stream) {
  off_t size = 0;
  EXPECT_EQ(stream.GetSize(&size), B_OK);
  std::vector<uint8> bytes(static_cast<size_t>(size));
  if (size > 0) {
    EXPECT_EQ(stream.ReadAt(0, bytes.data(), bytes.size()), ssize_t(size));
  }
  return bytes;
}

// Random writes (within blocks, across them, past the end, leaving holes)
// and reads through a small gathering limit, against a plain buffer: every
// read sees every write, and after Flush the stream below holds the same.
TEST(WriteBehindIOTest, ReadsAndTheStreamBelowMatchAPlainBuffer) {
  std::vector<uint8> below;
  auto* device = new FaultyPositionIO(&below);
  WriteBehindIO gathered(device, 3 * WriteBehindIO::kBlockSize);
  BMallocIO plain;
  std::mt19937 random(5);
  for (int step = 0; step < 3000; step++) {
    off_t at = off_t(random() % (600 * 1024));
    std::vector<uint8> data(random() % (150 * 1024) / (step % 10 == 0 ? 1 : 40));
    for (uint8& byte : data) byte = uint8(random());
    ASSERT_EQ(gathered.WriteAt(at, data.data(), data.size()), ssize_t(data.size()));
    EXPECT_EQ(plain.WriteAt(at, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    if (step % 50 == 0) {
      ASSERT_EQ(Contents(gathered), Contents(plain)) << "step " << step;
      off_t probe = off_t(random() % (700 * 1024));
      std::vector<uint8> a(5000), b(5000);
      ASSERT_EQ(gathered.ReadAt(probe, a.data(), a.size()),
                plain.ReadAt(probe, b.data(), b.size()));
      ASSERT_EQ(a, b);
    }
  }
  ASSERT_EQ(gathered.Flush(), B_OK);
  EXPECT_EQ(below, Contents(plain));
}

TEST(WriteBehindIOTest, SetSizeCutsAndGrows) {
  std::vector<uint8> below;
  WriteBehindIO gathered(new FaultyPositionIO(&below));
  std::vector<uint8> data(100000, 7);
  ASSERT_EQ(gathered.WriteAt(0, data.data(), data.size()), ssize_t(data.size()));
  ASSERT_EQ(gathered.SetSize(10), B_OK);
  EXPECT_EQ(below, std::vector<uint8>(10, 7));
  ASSERT_EQ(gathered.SetSize(20), B_OK);
  std::vector<uint8> expected(10, 7);
  expected.resize(20, 0);
  EXPECT_EQ(Contents(gathered), expected);
}

// The first failure below is kept: Flush and every later write report it,
// and nothing claims success for bytes that never arrived.
TEST(WriteBehindIOTest, AFailureBelowIsKept) {
  std::vector<uint8> below;
  auto* device = new FaultyPositionIO(&below, 1000);
  WriteBehindIO gathered(device, 4 * WriteBehindIO::kBlockSize);
  std::vector<uint8> data(5000, 1);
  ASSERT_EQ(gathered.WriteAt(0, data.data(), data.size()), ssize_t(data.size()));
  EXPECT_EQ(gathered.Flush(), B_IO_ERROR);
  EXPECT_EQ(gathered.WriteAt(0, data.data(), 1), B_IO_ERROR);
  EXPECT_EQ(gathered.Flush(), B_IO_ERROR);
  // Writing past the limit flushes at once, and reports that failure too.
  std::vector<uint8> more;
  WriteBehindIO small(new FaultyPositionIO(&more, 10), WriteBehindIO::kBlockSize);
  std::vector<uint8> block(WriteBehindIO::kBlockSize + 1, 2);
  EXPECT_EQ(small.WriteAt(0, block.data(), block.size()), B_IO_ERROR);
}

}  // namespace
