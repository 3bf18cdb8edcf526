// BytesSink: collects what is written into a string; after `limit` bytes
// every write fails (a medium that fills up).
#pragma once

#include <cstdint>
#include <string>

#include "platform/DataIO.h"

class BytesSink : public BDataIO {
 public:
  explicit BytesSink(size_t limit = SIZE_MAX) : limit_(limit) {}
  ssize_t Read(void*, size_t) override { return B_NOT_ALLOWED; }
  ssize_t Write(const void* data, size_t size) override {
    if (bytes.size() + size > limit_) return B_IO_ERROR;
    bytes.append(static_cast<const char*>(data), size);
    return static_cast<ssize_t>(size);
  }
  std::string bytes;

 private:
  size_t limit_;
};
