// SizedSource: reads a regular file whose size is known from its status.
// A read that comes back short once that many bytes have come is the end of
// the file, so the one more read that would only answer 0 is saved. A file
// that grew meanwhile is still read to its end, and one that shrank ends
// early; either way the stream stays sound, since the record's sizes are
// written once its data is: the bytes delivered are the size that the
// file's record gives. (A file system that reports no true size, such as
// /proc, is read whole all the same.)
#pragma once

#include "platform/DataIO.h"

class SizedSource : public BDataIO {
 public:
  SizedSource(BDataIO* source, int64 expectedSize) : source_(source), expected_(expectedSize) {}

  [[nodiscard]] ssize_t Read(void* buffer, size_t size) override {
    if (ended_) return 0;
    ssize_t count = source_->Read(buffer, size);
    if (count > 0) {
      delivered_ += count;
      if (static_cast<size_t>(count) < size && delivered_ >= expected_) ended_ = true;
    }
    return count;
  }
  [[nodiscard]] ssize_t Write(const void*, size_t) override { return B_NOT_ALLOWED; }

  int64 Delivered() const { return delivered_; }

 private:
  BDataIO* source_;
  int64 expected_;
  int64 delivered_ = 0;
  bool ended_ = false;
};
