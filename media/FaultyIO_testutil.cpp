/*
 * Passes reads, writes and syncs to a file underneath, failing or shortening them as configured.
 * Negative limits and a zero call number or cut are switched off. In WriteAt each check may
 * shorten the size that the next one sees.
 */
#include "media/FaultyIO_testutil.h"

#include <algorithm>

#include "platform/Errors.h"
#include "platform/File.h"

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

status_t FaultyIO::Reserve(off_t offset, off_t length) {
  return capacity_ >= 0 && offset + length > capacity_ ? B_DEVICE_FULL : B_OK;
}

status_t FaultyIO::SyncData() {
  syncCalls_++;
  if (syncError_ != 0) return status_from_errno(syncError_);
  // A target that is no BFile has nothing to sync here, so success is reported.
  BFile* file = dynamic_cast<BFile*>(file_);
  return file != nullptr ? file->Sync() : B_OK;
}

ssize_t FaultyIO::WriteAt(off_t position, const void* buffer, size_t size) {
  // Counted before the comparison, so the first call is 1 and a failingCall_ of 0 matches none.
  writeCalls_++;
  if (writeCalls_ == failingCall_) return status_from_errno(failingCallError_);
  if (cutWritesTo_ > 0) size = std::min(size, cutWritesTo_);
  if (capacity_ >= 0) {
    if (position >= capacity_ && size > 0) return B_DEVICE_FULL;
    // With capacity 100, 20 bytes at 90 become 10; the next write, at 100, gets B_DEVICE_FULL.
    size = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(size), capacity_ - position));
  }
  if (writeLimit_ >= 0) {
    // Counts bytes moved, wherever they went, unlike the capacity, which goes by position.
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
