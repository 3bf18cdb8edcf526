// BytesSource: a file's data held in a string, handed out as reads of the
// file would hand it out; for feeding a compressor or a medium in tests.
#pragma once

#include <cstring>
#include <string>

#include "platform/DataIO.h"

class BytesSource : public BDataIO {
 public:
  // `bytes` outlives the source.
  explicit BytesSource(const std::string& bytes) : bytes_(bytes) {}
  ssize_t Read(void* buffer, size_t size) override {
    size_t count = bytes_.size() - at_ < size ? bytes_.size() - at_ : size;
    memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    return static_cast<ssize_t>(count);
  }
  ssize_t Write(const void*, size_t) override { return B_NOT_ALLOWED; }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};
