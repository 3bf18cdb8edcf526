// StreamBuffer: a BPositionIO that buffers another one, so that the many
// small pieces of a record (lengths, paths, 40- and 268-byte records) reach
// the backup file as large writes and are read back through large reads.
// Writes are collected while they run on sequentially; a write into the
// pending range (a metadata slot) patches it in memory. Reads are served
// from one read-ahead window that survives seeks inside it.
#pragma once

#include <memory>

#include "platform/DataIO.h"

// Reserves room in the target ahead of the pending bytes (see SetReserver).
class SpaceReserver {
 public:
  virtual ~SpaceReserver() = default;
  // B_UNSUPPORTED when the target cannot reserve at all.
  [[nodiscard]] virtual status_t Reserve(off_t offset, off_t length) = 0;
};

class StreamBuffer : public BPositionIO {
 public:
  explicit StreamBuffer(size_t capacity);

  // Starts over on `target` at position 0; pending bytes of the previous
  // target must have been flushed.
  void SetTarget(BPositionIO* target);
  BPositionIO* Target() const { return target_; }

  // Gives the buffer `capacity` bytes; nothing may be pending or read ahead
  // (before the first target, or right after SetTarget).
  void SetCapacity(size_t capacity);

  // Writes out pending bytes. On failure they are dropped.
  [[nodiscard]] status_t Flush();

  // With a reserver, room in the target is reserved before bytes are taken
  // into the pending buffer, and a write that finds no room fails at once.
  // Null (the default) reserves nothing.
  void SetReserver(SpaceReserver* reserver);
  // True when every pending byte has its room reserved in the target, so
  // that writing them out later cannot fail for want of space.
  bool PendingIsReserved() const;

  [[nodiscard]] ssize_t Read(void* buffer, size_t size) override;
  [[nodiscard]] ssize_t Write(const void* buffer, size_t size) override;
  [[nodiscard]] ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
  [[nodiscard]] ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
  [[nodiscard]] off_t Seek(off_t position, uint32 whence) override;
  [[nodiscard]] off_t Position() const override;
  [[nodiscard]] status_t SetSize(off_t size) override;
  [[nodiscard]] status_t GetSize(off_t* size) const override;

 private:
  enum Mode { kIdle, kReading, kWriting };

  [[nodiscard]] off_t BufferEnd() const { return start_ + static_cast<off_t>(length_); }
  void DropReadAhead();
  [[nodiscard]] status_t ReserveFor(off_t end);
  [[nodiscard]] ssize_t ReadDirect(void* buffer, size_t size);
  [[nodiscard]] ssize_t WriteWholeAt(off_t position, const void* data, size_t size);

  BPositionIO* target_ = nullptr;
  // Not cleared when made: its pages are touched only as they are used, on
  // the thread that uses them.
  std::unique_ptr<uint8[]> buffer_;
  size_t capacity_ = 0;
  Mode mode_ = kIdle;
  off_t start_ = 0;                // stream offset of buffer_[0]
  size_t length_ = 0;              // read-ahead bytes, or pending bytes
  off_t position_ = 0;             // the logical position
  mutable off_t targetSize_ = -1;  // the target's size as last asked, -1 after a change
  SpaceReserver* reserver_ = nullptr;
  off_t reservedEnd_ = 0;  // room is reserved up to here
};
