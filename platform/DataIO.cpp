/*
 * Builds sequential access on positioned access: Read and Write pass the stored position to ReadAt
 * and WriteAt, then move it by the bytes actually transferred. BMallocIO supplies the positioned
 * calls over a byte vector.
 */
#include "platform/DataIO.h"

#include <cstdio>
#include <cstring>

ssize_t BPositionIO::Read(void* buffer, size_t size) {
  ssize_t result = ReadAt(position_, buffer, size);
  // An error or a count of zero leaves the position where it was, so the caller can try again from
  // there.
  if (result > 0) position_ += result;
  return result;
}

ssize_t BPositionIO::Write(const void* buffer, size_t size) {
  ssize_t result = WriteAt(position_, buffer, size);
  if (result > 0) position_ += result;
  return result;
}

off_t BPositionIO::Seek(off_t position, uint32 whence) {
  off_t base = 0;
  if (whence == SEEK_CUR) {
    base = position_;
  } else if (whence == SEEK_END) {
    status_t status = GetSize(&base);
    if (status != B_OK) return status;
  } else if (whence != SEEK_SET) {
    return B_BAD_VALUE;
  }
  // In a stream of 10 bytes, SEEK_END with -4 gives 6 and with -11 is refused. Positions past the
  // end are allowed.
  if (base + position < 0) return B_BAD_VALUE;
  position_ = base + position;
  return position_;
}

off_t BPositionIO::Position() const { return position_; }

ssize_t BMallocIO::ReadAt(off_t position, void* buffer, size_t size) {
  if (position < 0) return B_BAD_VALUE;
  if (static_cast<uint64>(position) >= bytes_.size()) return 0;
  size_t available = bytes_.size() - static_cast<size_t>(position);
  // With 10 bytes held, reading 5 at position 8 returns 2.
  size_t count = size < available ? size : available;
  if (count > 0) memcpy(buffer, bytes_.data() + position, count);
  return static_cast<ssize_t>(count);
}

ssize_t BMallocIO::WriteAt(off_t position, const void* buffer, size_t size) {
  if (position < 0) return B_BAD_VALUE;
  if (size == 0) return 0;  // nothing to copy, and no buffer may exist yet
  size_t end = static_cast<size_t>(position) + size;
  // A write past the end fills the gap with zeros: 3 bytes at position 5 of an empty buffer make
  // it 8 long.
  if (end > bytes_.size()) bytes_.resize(end);
  memcpy(bytes_.data() + position, buffer, size);
  return static_cast<ssize_t>(size);
}

status_t BMallocIO::SetSize(off_t size) {
  if (size < 0) return B_BAD_VALUE;
  bytes_.resize(static_cast<size_t>(size));
  return B_OK;
}

status_t BMallocIO::GetSize(off_t* size) const {
  *size = static_cast<off_t>(bytes_.size());
  return B_OK;
}
