// BufferStock: byte buffers kept for reuse, in size classes (a quarter of a
// power of two apart, so that a buffer is at most a quarter too large),
// by the one thread that takes them and gives them back: a stream of
// short-lived buffers (the payloads the restore reads ahead) then costs no
// allocation, no page faults and no allocator lock shared with other threads
// per buffer. Buffers beyond the largest class are made and freed as asked.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/SupportDefs.h"

class BufferStock {
 public:
  struct Buffer {
    std::unique_ptr<uint8[]> bytes;
    size_t capacity = 0;
  };

  // Keeps at most `mostKept` bytes of buffers given back.
  explicit BufferStock(size_t mostKept) : mostKept_(mostKept) {}

  // A buffer of at least `size` bytes; without bytes when memory is short.
  Buffer Take(size_t size);
  void Give(Buffer buffer);
  // The capacity Take gives for `size`.
  static size_t CapacityFor(size_t size);

 private:
  static constexpr int kSmallestPower = 12;  // 4 KiB
  static constexpr int kLargestPower = 23;   // classes up to 14 MiB
  static constexpr int kClasses = (kLargestPower - kSmallestPower + 1) * 4;
  // The class of a buffer of `size` bytes and its capacity; -1 beyond them.
  static int ClassOf(size_t size, size_t* capacity);

  std::vector<std::unique_ptr<uint8[]>> kept_[kClasses];
  size_t keptBytes_ = 0;
  size_t mostKept_;
};
