// FileLock: an advisory lock on a whole file, held on an open file
// description of its own (an OFD lock). Two holders exclude each other
// whether they are two processes or two threads of one process, and closing
// some other descriptor of the same file does not drop it. Exclusive for a
// writer, shared for readers. TryLock never waits, so that a caller that
// waits can look at its cancel flag between tries. The lock goes with
// Unlock() or with the object.
#pragma once

#include "platform/SupportDefs.h"

class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens path (a last symbolic link is not followed; a missing file is made
  // with mode 0600 when create is set) and takes the lock: B_OK, B_BUSY while
  // another holder's lock stands in the way (nothing is then held), or the
  // status of the failing open or lock. A lock already held is given up first.
  [[nodiscard]] status_t TryLock(const char* path, bool exclusive, bool create);
  void Unlock();
  bool IsLocked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
