/*
 * One buffer holds either read-ahead or pending writes, and mode_ says which; start_ and length_
 * place its bytes in the target, while position_ is the caller's own place in the stream. Write
 * collects bytes that Flush later sends out, and pieces at least as large as the empty buffer
 * bypass it. Reads, and seeks away from the end of the pending run, flush first, so the target is
 * up to date before it is read. Paths that change the target reset targetSize_, which GetSize then
 * fetches again.
 */
#include "media/StreamBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Room is reserved in steps of this size beyond what is needed now.
const off_t kReserveAhead = 4 << 20;

}  // namespace

StreamBuffer::StreamBuffer(size_t capacity) : buffer_(new uint8[capacity]), capacity_(capacity) {}

// Forgets what an earlier reserver granted. Bytes already pending then count as unreserved until
// the next buffered Write, whose reservation begins at start_ and so covers them too.
void StreamBuffer::SetReserver(SpaceReserver* reserver) {
  reserver_ = reserver;
  reservedEnd_ = 0;
}

bool StreamBuffer::PendingIsReserved() const {
  return mode_ != kWriting || length_ == 0 || (reserver_ != nullptr && reservedEnd_ >= BufferEnd());
}

// Makes sure there is room up to `end`, trying ever smaller requests. With start_ 0 and `end` 10
// it first asks for 10 bytes plus 4 MiB, so the small writes that follow need no further call
// until they pass that mark.
status_t StreamBuffer::ReserveFor(off_t end) {
  if (reserver_ == nullptr || end <= reservedEnd_) return B_OK;
  // Bytes before start_ are no longer pending, so a run that began beyond the old reservation asks
  // only from its own start.
  off_t from = std::max(reservedEnd_, start_);
  status_t status = reserver_->Reserve(from, end - from + kReserveAhead);
  if (status == B_OK) {
    reservedEnd_ = end + kReserveAhead;
    return B_OK;
  }
  // The reserver stays off, for later targets as well, until SetReserver is called again.
  if (status == B_UNSUPPORTED) {
    reserver_ = nullptr;  // pending bytes are then simply not reserved
    return B_OK;
  }
  // Not room for the step ahead: room for a whole buffer, or at least for
  // what is needed now?
  off_t bufferEnd = start_ + static_cast<off_t>(capacity_);
  // When the buffer would end exactly at `end`, the request below covers the same range, so this
  // one is skipped.
  if (bufferEnd > end && reserver_->Reserve(from, bufferEnd - from) == B_OK) {
    reservedEnd_ = bufferEnd;
    return B_OK;
  }
  status = reserver_->Reserve(from, end - from);
  if (status == B_OK) reservedEnd_ = end;
  return status;
}

void StreamBuffer::SetCapacity(size_t capacity) {
  mode_ = kIdle;
  length_ = 0;
  buffer_.reset(new uint8[capacity]);
  capacity_ = capacity;
}

// The reserver is kept, but the room it granted belonged to the old target, so reservedEnd_ goes
// back to 0.
void StreamBuffer::SetTarget(BPositionIO* target) {
  target_ = target;
  targetSize_ = -1;
  reservedEnd_ = 0;
  mode_ = kIdle;
  start_ = 0;
  length_ = 0;
  position_ = 0;
}

// Must run before the target changes, or a later Read could be served old bytes from the window.
// Pending writes are left alone.
void StreamBuffer::DropReadAhead() {
  if (mode_ == kReading) {
    mode_ = kIdle;
    length_ = 0;
  }
}

status_t StreamBuffer::Flush() {
  if (mode_ != kWriting) return B_OK;
  size_t done = 0;
  status_t status = B_OK;
  // Forgotten before the loop because even a flush that fails may have lengthened the target.
  targetSize_ = -1;
  while (done < length_) {
    ssize_t count =
        target_->WriteAt(start_ + static_cast<off_t>(done), buffer_.get() + done, length_ - done);
    // A count of 0 is turned into an error, since the loop would otherwise never end.
    if (count <= 0) {
      status = count < 0 ? static_cast<status_t>(count) : B_IO_ERROR;
      break;
    }
    done += static_cast<size_t>(count);
  }
  mode_ = kIdle;
  length_ = 0;
  return status;
}

// Returns the full size or an error. On an error, earlier parts of `data` may already have been
// taken and position_ moved past them.
ssize_t StreamBuffer::Write(const void* data, size_t size) {
  if (target_ == nullptr) return B_NO_INIT;
  DropReadAhead();
  // SetSize can cut the pending bytes without moving position_, which then lies beyond them. What
  // is left goes out first, and a new run starts at position_.
  if (mode_ == kWriting && position_ != BufferEnd()) {
    status_t status = Flush();
    if (status != B_OK) return status;
  }
  if (mode_ != kWriting) {
    mode_ = kWriting;
    start_ = position_;
    length_ = 0;
  }
  const uint8* bytes = static_cast<const uint8*>(data);
  size_t left = size;
  while (left > 0) {
    // Only allowed while nothing is pending; otherwise this piece would reach the target ahead of
    // older bytes.
    if (length_ == 0 && left >= capacity_) {
      // Large pieces go straight through.
      targetSize_ = -1;
      ssize_t count = target_->WriteAt(position_, bytes, left);
      if (count <= 0) return count < 0 ? count : static_cast<ssize_t>(B_IO_ERROR);
      position_ += count;
      // Keeps BufferEnd() equal to position_, so that a remainder smaller than the buffer can be
      // collected from here.
      start_ = position_;
      bytes += count;
      left -= static_cast<size_t>(count);
      continue;
    }
    size_t room = std::min(left, capacity_ - length_);
    // Reserving comes before the copy, so a refusal leaves the pending bytes and their reservation
    // as they were.
    status_t reserved = ReserveFor(position_ + static_cast<off_t>(room));
    if (reserved != B_OK) return reserved;
    memcpy(buffer_.get() + length_, bytes, room);
    length_ += room;
    position_ += static_cast<off_t>(room);
    bytes += room;
    left -= room;
    // A full buffer goes out at once, so each pass finds room for at least one byte. Flush leaves
    // the mode idle, hence the new run opened here.
    if (length_ == capacity_) {
      status_t status = Flush();
      if (status != B_OK) return status;
      mode_ = kWriting;
      start_ = position_;
    }
  }
  return static_cast<ssize_t>(size);
}

ssize_t StreamBuffer::ReadDirect(void* buffer, size_t size) {
  ssize_t count = target_->ReadAt(position_, buffer, size);
  if (count > 0) position_ += count;
  return count;
}

ssize_t StreamBuffer::Read(void* data, size_t size) {
  if (target_ == nullptr) return B_NO_INIT;
  if (mode_ == kWriting) {
    status_t status = Flush();
    if (status != B_OK) return status;
  }
  uint8* bytes = static_cast<uint8*>(data);
  size_t done = 0;
  while (done < size) {
    if (mode_ == kReading && position_ >= start_ && position_ < BufferEnd()) {
      size_t offset = static_cast<size_t>(position_ - start_);
      size_t count = std::min(size - done, length_ - offset);
      memcpy(bytes + done, buffer_.get() + offset, count);
      done += count;
      position_ += static_cast<off_t>(count);
      continue;
    }
    // A remainder of at least a whole buffer skips the extra copy. Whatever this single read
    // yields ends the call, even if it is short.
    if (size - done >= capacity_) {
      ssize_t count = ReadDirect(bytes + done, size - done);
      // An error after some bytes were delivered is held back in favour of their count.
      if (count < 0) return done > 0 ? static_cast<ssize_t>(done) : count;
      return static_cast<ssize_t>(done) + count;
    }
    ssize_t count = target_->ReadAt(position_, buffer_.get(), capacity_);
    if (count < 0) return done > 0 ? static_cast<ssize_t>(done) : count;
    mode_ = kReading;
    start_ = position_;
    length_ = static_cast<size_t>(count);
    // The empty window left at the end of the data matches no position, so a later Read asks the
    // target again.
    if (count == 0) break;
  }
  return static_cast<ssize_t>(done);
}

// Bypasses the window and leaves position_ alone; the flush lets it see pending bytes.
ssize_t StreamBuffer::ReadAt(off_t position, void* data, size_t size) {
  if (target_ == nullptr) return B_NO_INIT;
  if (mode_ == kWriting) {
    status_t status = Flush();
    if (status != B_OK) return status;
  }
  return target_->ReadAt(position, data, size);
}

ssize_t StreamBuffer::WriteAt(off_t position, const void* data, size_t size) {
  if (target_ == nullptr) return B_NO_INIT;
  // Only a write lying wholly inside the pending range is patched in memory. One that straddles an
  // edge flushes first and then goes to the target.
  if (mode_ == kWriting && position >= start_ &&
      position + static_cast<off_t>(size) <= BufferEnd()) {
    memcpy(buffer_.get() + (position - start_), data, size);
    return static_cast<ssize_t>(size);
  }
  status_t status = Flush();
  if (status != B_OK) return status;
  DropReadAhead();
  targetSize_ = -1;
  return WriteWholeAt(position, data, size);
}

// A target may take fewer bytes than it was given (a disk filling up, a
// pipe-like device): the rest follows until all are written or it fails.
ssize_t StreamBuffer::WriteWholeAt(off_t position, const void* data, size_t size) {
  const uint8* bytes = static_cast<const uint8*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t count =
        target_->WriteAt(position + static_cast<off_t>(done), bytes + done, size - done);
    if (count < 0) return count;
    if (count == 0) return B_IO_ERROR;
    done += static_cast<size_t>(count);
  }
  return static_cast<ssize_t>(size);
}

off_t StreamBuffer::Seek(off_t position, uint32 whence) {
  if (target_ == nullptr) return B_NO_INIT;
  off_t base = 0;
  if (whence == SEEK_CUR) {
    base = position_;
  } else if (whence == SEEK_END) {
    status_t status = GetSize(&base);
    if (status != B_OK) return status;
  } else if (whence != SEEK_SET) {
    return B_BAD_VALUE;
  }
  off_t target = base + position;
  if (target < 0) return B_BAD_VALUE;
  // Seeking to the very end of the pending bytes keeps the run open. If the flush fails, position_
  // stays where it was.
  if (mode_ == kWriting && target != BufferEnd()) {
    status_t status = Flush();
    if (status != B_OK) return status;
  }
  position_ = target;
  return position_;
}

off_t StreamBuffer::Position() const { return position_; }

// Leaves position_ where it is, even when that is now beyond the new end.
status_t StreamBuffer::SetSize(off_t size) {
  if (target_ == nullptr) return B_NO_INIT;
  if (size < 0) return B_BAD_VALUE;
  // Cutting the target gives back the room reserved beyond it.
  reservedEnd_ = std::min(reservedEnd_, size);
  targetSize_ = -1;
  if (mode_ == kWriting) {
    if (size >= BufferEnd()) {
      status_t status = Flush();
      if (status != B_OK) return status;
    } else if (size >= start_) {
      // Cut the pending bytes; the target ends where they begin.
      length_ = static_cast<size_t>(size - start_);
      // Cutting the target at start_ also gives up the room behind it, so the kept bytes count as
      // unreserved again.
      reservedEnd_ = std::min(reservedEnd_, start_);
      return target_->SetSize(start_);
    } else {
      // All pending bytes lie beyond the new end, so they are dropped unwritten.
      mode_ = kIdle;
      length_ = 0;
    }
  }
  DropReadAhead();
  return target_->SetSize(size);
}

status_t StreamBuffer::GetSize(off_t* size) const {
  if (target_ == nullptr) return B_NO_INIT;
  // Only this buffer changes the target, so its size is asked once per change.
  if (targetSize_ < 0) {
    status_t status = target_->GetSize(&targetSize_);
    if (status != B_OK) {
      targetSize_ = -1;
      return status;
    }
  }
  *size = targetSize_;
  // Pending bytes may overwrite the middle or run past the end: with a target of 100 bytes, 10
  // pending at 20 give 100, and 10 pending at 95 give 105.
  if (mode_ == kWriting) *size = std::max(*size, BufferEnd());
  return B_OK;
}
