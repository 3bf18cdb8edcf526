// The buffer stock: a buffer given back is the one taken next for a size of
// its class, every buffer holds its size and is at most a quarter (or, below
// 4 KiB, one page) larger, and no more than the limit is kept.
#include "media/BufferStock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST(BufferStock, GivesBackWhatWasReturnedWithinAQuarterOfTheSize) {
  BufferStock stock(1 << 20);
  for (size_t size = 1; size < (20u << 20); size = size * 9 / 8 + 1) {
    BufferStock::Buffer buffer = stock.Take(size);
    ASSERT_TRUE(buffer.bytes) << size;
    EXPECT_GE(buffer.capacity, size);
    EXPECT_LE(buffer.capacity, std::max<size_t>(4096, size + size / 4)) << size;
    EXPECT_EQ(buffer.capacity, BufferStock::CapacityFor(size));
    uint8* bytes = buffer.bytes.get();
    stock.Give(std::move(buffer));
    BufferStock::Buffer again = stock.Take(size);
    // Kept up to the limit (1 MiB); the larger ones are made afresh.
    if (again.capacity <= (1u << 20)) {
      EXPECT_EQ(again.bytes.get(), bytes) << size;
    }
  }
}

TEST(BufferStock, KeepsNoMoreThanItsLimit) {
  BufferStock stock(3 * 4096);
  std::vector<BufferStock::Buffer> taken;
  for (int i = 0; i < 5; i++) taken.push_back(stock.Take(100));
  std::vector<uint8*> given;
  for (BufferStock::Buffer& buffer : taken) {
    given.push_back(buffer.bytes.get());
    stock.Give(std::move(buffer));
  }
  // The first three were kept, the last two freed; the kept come back last
  // given first.
  for (int i = 2; i >= 0; i--) EXPECT_EQ(stock.Take(100).bytes.get(), given[i]);
}
