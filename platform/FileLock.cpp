#include "platform/FileLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Errors.h"

FileLock::~FileLock() { Unlock(); }

status_t FileLock::TryLock(const char* path, bool exclusive, bool create) {
  Unlock();
  if (path == nullptr) return B_BAD_VALUE;
  // A write lock needs a descriptor open for writing, a read lock one open
  // for reading. O_NONBLOCK: opening a FIFO or a device never hangs here.
  int flags = (exclusive ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  if (create) flags |= O_CREAT;
  int fd = open(path, flags, 0600);
  if (fd < 0) return status_from_last_errno();

  struct flock whole = {};
  whole.l_type = exclusive ? F_WRLCK : F_RDLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;  // to the end, however long the file grows
  whole.l_pid = 0;  // required for OFD locks
  if (fcntl(fd, F_OFD_SETLK, &whole) != 0) {
    int error = errno;
    close(fd);
    return error == EAGAIN || error == EACCES ? B_BUSY : status_from_errno(error);
  }
  fd_ = fd;
  return B_OK;
}

void FileLock::Unlock() {
  if (fd_ < 0) return;
  // Closing the last descriptor of the open file description drops its lock.
  close(fd_);
  fd_ = -1;
}
