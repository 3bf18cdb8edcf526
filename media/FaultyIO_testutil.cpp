#include "media/FaultyIO_testutil.h"

#include <algorithm>

#include "platform/Errors.h"

void FaultyIO::FailWritesAfter(off_t bytes, int error) {
  writeLimit_ = bytes;
  writeLimitError_ = error;
}

void FaultyIO::FailWriteCall(int32 call, int error) {
  failingCall_ = call;
  failingCallError_ = error;
}

void FaultyIO::FailReadsAfter(off_t bytes, int error) {
  readLimit_ = bytes;
  readLimitError_ = error;
}

ssize_t FaultyIO::WriteAt(off_t position, const void* buffer, size_t size) {
  writeCalls_++;
  if (writeCalls_ == failingCall_) return status_from_errno(failingCallError_);
  if (cutWritesTo_ > 0) size = std::min(size, cutWritesTo_);
  if (writeLimit_ >= 0) {
    off_t room = writeLimit_ - bytesWritten_;
    if (room <= 0 && size > 0) return status_from_errno(writeLimitError_);
    size = std::min(size, static_cast<size_t>(room));
  }
  ssize_t count = file_->WriteAt(position, buffer, size);
  if (count > 0) bytesWritten_ += count;
  return count;
}

ssize_t FaultyIO::ReadAt(off_t position, void* buffer, size_t size) {
  if (readLimit_ >= 0) {
    off_t room = readLimit_ - bytesRead_;
    if (room <= 0 && size > 0) return status_from_errno(readLimitError_);
    size = std::min(size, static_cast<size_t>(room));
  }
  ssize_t count = file_->ReadAt(position, buffer, size);
  if (count > 0) bytesRead_ += count;
  return count;
}
