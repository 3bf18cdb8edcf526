// FaultyIO: a backup file that fails on purpose, for tests of media and jobs
// that must meet a failing disk without mounting one. It passes everything
// through to a real file underneath, and on the writes or reads it is told
// to, fails with a chosen errno (as the platform's status): once a number of
// bytes went through (the call that crosses the limit moves the bytes up to
// it and comes back short), on the Nth call, or it cuts every write short to
// a few bytes. Given a capacity it stands for a whole disk of that size: room
// beyond it can neither be reserved nor written (ENOSPC). Its sync writes
// the file through to the disk, or fails as told. Hand it to a FileBacker
// through SetMediumWrapper.
#pragma once

#include "media/DataSyncer.h"
#include "media/StreamBuffer.h"
#include "platform/DataIO.h"

class FaultyIO : public BPositionIO, public SpaceReserver, public DataSyncer {
 public:
  explicit FaultyIO(BPositionIO* file) : file_(file) {}

  // The file can hold `bytes` bytes and no more, as on a disk that is full
  // then.
  void SetCapacity(off_t bytes) { capacity_ = bytes; }

  // Writes fail with `error` once `bytes` bytes were written through.
  void FailWritesAfter(off_t bytes, int error);
  // The call-th write (1 the first, counted across the whole life) fails
  // with `error`; the others go through.
  void FailWriteCall(int32 call, int error);
  // Every write moves at most `most` bytes and says so with its count.
  void CutWritesTo(size_t most) { cutWritesTo_ = most; }
  // Reads fail with `error` once `bytes` bytes were read through.
  void FailReadsAfter(off_t bytes, int error);
  // Every sync fails with `error` (the data may stay in the page cache only).
  void FailSyncs(int error) { syncError_ = error; }

  int32 WriteCalls() const { return writeCalls_; }
  int32 SyncCalls() const { return syncCalls_; }
  off_t BytesWritten() const { return bytesWritten_; }
  off_t BytesRead() const { return bytesRead_; }

  [[nodiscard]] ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
  [[nodiscard]] ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
  [[nodiscard]] status_t SetSize(off_t size) override { return file_->SetSize(size); }
  [[nodiscard]] status_t GetSize(off_t* size) const override { return file_->GetSize(size); }
  // Room within the capacity is there; without a capacity, all room is.
  [[nodiscard]] status_t Reserve(off_t offset, off_t length) override;
  [[nodiscard]] status_t SyncData() override;

 private:
  BPositionIO* file_;
  off_t capacity_ = -1;
  off_t writeLimit_ = -1;
  int writeLimitError_ = 0;
  int32 failingCall_ = 0;
  int failingCallError_ = 0;
  size_t cutWritesTo_ = 0;
  off_t readLimit_ = -1;
  int readLimitError_ = 0;
  int syncError_ = 0;
  int32 writeCalls_ = 0;
  int32 syncCalls_ = 0;
  off_t bytesWritten_ = 0;
  off_t bytesRead_ = 0;
};
