/*
 * Rounds each size up to the capacity of a class and keeps returned buffers in one stack per
 * class. Take pops the newest buffer of the class or allocates one; Give finds the class again
 * from the capacity and keeps the buffer if the limit allows. There is no locking, so one thread
 * must do both.
 */
#include "media/BufferStock.h"

#include <new>

int BufferStock::ClassOf(size_t size, size_t* capacity) {
  // The smallest power of two that holds `size`; between it and the one
  // below lie three more classes, a quarter of that one apart.
  int power = kSmallestPower;
  while (power <= kLargestPower && (size_t{1} << power) < size) power++;
  if (power > kLargestPower) {
    *capacity = size;
    return -1;
  }
  *capacity = size_t{1} << power;
  if (power == kSmallestPower) return 0;
  size_t below = size_t{1} << (power - 1);
  size_t step = below / 4;
  // For 5000, below is 4096 and step 1024, so quarter is 1: capacity 5120, class 1. For 7500
  // quarter is 4, which is the full power of two: capacity 8192, class 4.
  int quarter = static_cast<int>((size - below + step - 1) / step);  // 1 … 4
  if (quarter == 4) return (power - kSmallestPower) * 4;
  *capacity = below + static_cast<size_t>(quarter) * step;
  return (power - 1 - kSmallestPower) * 4 + quarter;
}

size_t BufferStock::CapacityFor(size_t size) {
  size_t capacity = 0;
  (void)ClassOf(size, &capacity);
  return capacity;
}

BufferStock::Buffer BufferStock::Take(size_t size) {
  Buffer buffer;
  int sizeClass = ClassOf(size, &buffer.capacity);
  if (sizeClass >= 0 && !kept_[sizeClass].empty()) {
    buffer.bytes = std::move(kept_[sizeClass].back());
    kept_[sizeClass].pop_back();
    keptBytes_ -= buffer.capacity;
    return buffer;
  }
  buffer.bytes.reset(new (std::nothrow) uint8[buffer.capacity]);
  if (!buffer.bytes) buffer.capacity = 0;
  return buffer;
}

void BufferStock::Give(Buffer buffer) {
  if (!buffer.bytes) return;
  size_t capacity = 0;
  int sizeClass = ClassOf(buffer.capacity, &capacity);
  // A buffer that is not kept is freed when the parameter goes out of scope.
  if (sizeClass < 0 || capacity != buffer.capacity || keptBytes_ + capacity > mostKept_) return;
  keptBytes_ += capacity;
  kept_[sizeClass].push_back(std::move(buffer.bytes));
}
