// MidReadSource: the data of a file being backed up, read through to the
// real file, with something happening once a given number of bytes has been
// read: an action runs (it truncates or appends to the file, as another
// program would while the backup reads it), or every read from then on fails
// with a chosen errno (a disk that fails in the middle of the file). Hand it
// to a FileBacker through SetSourceWrapper.
#pragma once

#include <functional>

#include "platform/DataIO.h"

class MidReadSource : public BDataIO {
 public:
  // After `after` bytes, `action` runs once before the next read.
  MidReadSource(BDataIO* data, int64 after, std::function<void()> action)
      : data_(data), after_(after), action_(std::move(action)) {}
  // After `after` bytes, every read fails with `error`.
  MidReadSource(BDataIO* data, int64 after, int error)
      : data_(data), after_(after), error_(error) {}

  [[nodiscard]] ssize_t Read(void* buffer, size_t size) override;
  [[nodiscard]] ssize_t Write(const void*, size_t) override { return B_NOT_ALLOWED; }

 private:
  BDataIO* data_;
  int64 after_;
  std::function<void()> action_;
  int error_ = 0;
  int64 read_ = 0;
  bool happened_ = false;
};
