/*
 * Locks one whole file through fcntl on the descriptor that Open keeps in fd_. The lock calls
 * answer B_NO_INIT until Open has succeeded.
 */
#include "platform/SharingLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Errors.h"

namespace {

// The whole file, as one lock.
status_t SetLock(int fd, short type, bool wait) {
  // Zeroing also clears l_pid, which the F_OFD commands require to be 0.
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // Length 0 from offset 0 reaches the end of the file however far it grows, so an empty file can
  // be locked too.
  lock.l_len = 0;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return B_OK;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return B_BUSY;
    return status_from_last_errno();
  }
}

}  // namespace

SharingLock::~SharingLock() { Release(); }

status_t SharingLock::Open(const char* path) {
  Release();
  if (path == nullptr) return B_BAD_VALUE;
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return status_from_last_errno();
  fd_ = fd;
  return B_OK;
}

status_t SharingLock::TryExclusive() {
  if (fd_ < 0) return B_NO_INIT;
  return SetLock(fd_, F_WRLCK, false);
}

status_t SharingLock::Share() {
  if (fd_ < 0) return B_NO_INIT;
  return SetLock(fd_, F_RDLCK, true);
}

void SharingLock::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}
