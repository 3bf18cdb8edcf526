// Byte streams: BDataIO (sequential), BPositionIO (random access) and
// BMallocIO (a growable buffer in memory). Files, databases and media all
// read and write through BPositionIO, so tests can hand them a buffer or a
// device that fails on purpose.
// Threads: a stream is used by one thread at a time; none of them locks.
#pragma once

#include <sys/types.h>

#include <vector>

#include "platform/SupportDefs.h"

class BDataIO {
 public:
  virtual ~BDataIO() = default;
  // Return the number of bytes moved (short counts allowed) or a negative status.
  [[nodiscard]] virtual ssize_t Read(void* buffer, size_t size) = 0;
  [[nodiscard]] virtual ssize_t Write(const void* buffer, size_t size) = 0;
};

class BPositionIO : public BDataIO {
 public:
  [[nodiscard]] ssize_t Read(void* buffer, size_t size) override;
  [[nodiscard]] ssize_t Write(const void* buffer, size_t size) override;

  [[nodiscard]] virtual ssize_t ReadAt(off_t position, void* buffer, size_t size) = 0;
  [[nodiscard]] virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size) = 0;

  // whence is SEEK_SET, SEEK_CUR or SEEK_END; returns the new position or a
  // negative status.
  [[nodiscard]] virtual off_t Seek(off_t position, uint32 whence);
  [[nodiscard]] virtual off_t Position() const;
  [[nodiscard]] virtual status_t SetSize(off_t size) = 0;
  [[nodiscard]] virtual status_t GetSize(off_t* size) const = 0;

 private:
  off_t position_ = 0;
};

class BMallocIO : public BPositionIO {
 public:
  [[nodiscard]] ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
  [[nodiscard]] ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
  [[nodiscard]] status_t SetSize(off_t size) override;
  [[nodiscard]] status_t GetSize(off_t* size) const override;

  const void* Buffer() const { return bytes_.data(); }
  size_t BufferLength() const { return bytes_.size(); }

 private:
  std::vector<uint8> bytes_;
};
