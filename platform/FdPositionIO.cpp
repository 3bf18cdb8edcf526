/*
 * Gives positioned reads and writes on a regular file through one descriptor, which Open obtains
 * and the destructor closes. Transfers use pread and pwrite, so the descriptor's own offset is
 * neither used nor moved. Failures come back as negative status codes in place of a count.
 */
#include "platform/FdPositionIO.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// On success the caller owns the new object; on each failure *result stays null and the
// descriptor, if one was opened, is closed.
status_t FdPositionIO::Open(const char* path, int openFlags, FdPositionIO** result) {
  *result = nullptr;
  if (path == nullptr || path[0] == '\0') return B_BAD_VALUE;
  // O_NONBLOCK keeps the open itself from waiting on a FIFO; it is dropped
  // again once the node is known to be a regular file.
  int fd = open(path, openFlags | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return status_from_last_errno();
  struct stat info;
  if (fstat(fd, &info) != 0) {
    // The status is taken before close, which may overwrite errno.
    status_t status = status_from_last_errno();
    close(fd);
    return status;
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return S_ISDIR(info.st_mode) ? B_IS_A_DIRECTORY : B_BAD_TYPE;
  }
  int fileFlags = fcntl(fd, F_GETFL);
  if (fileFlags >= 0) fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
  *result = new FdPositionIO(fd);
  return B_OK;
}

FdPositionIO::~FdPositionIO() {
  if (fd_ >= 0) close(fd_);
}

ssize_t FdPositionIO::ReadAt(off_t position, void* buffer, size_t size) {
  if (position < 0) return B_BAD_VALUE;
  size_t done = 0;
  // One pread may deliver less than asked, so the loop goes on until the buffer is full or the
  // file ends: 100 bytes wanted with 60 left gives 60, then 0, and 60 is returned.
  while (done < size) {
    ssize_t count = pread(fd_, static_cast<char*>(buffer) + done, size - done,
                          position + static_cast<off_t>(done));
    if (count < 0) {
      if (errno == EINTR) continue;
      // Bytes already moved are reported rather than the error, so a short count can mean either
      // end of file or a failure.
      if (done > 0) break;
      return status_from_last_errno();
    }
    if (count == 0) break;
    done += static_cast<size_t>(count);
  }
  return static_cast<ssize_t>(done);
}

ssize_t FdPositionIO::WriteAt(off_t position, const void* buffer, size_t size) {
  if (position < 0) return B_BAD_VALUE;
  size_t done = 0;
  while (done < size) {
    ssize_t count = pwrite(fd_, static_cast<const char*>(buffer) + done, size - done,
                           position + static_cast<off_t>(done));
    if (count < 0) {
      if (errno == EINTR) continue;
      if (done > 0) break;
      return status_from_last_errno();
    }
    if (count == 0) break;
    done += static_cast<size_t>(count);
  }
  return static_cast<ssize_t>(done);
}

status_t FdPositionIO::SetSize(off_t size) {
  if (size < 0) return B_BAD_VALUE;
  if (ftruncate(fd_, size) != 0) return status_from_last_errno();
  return B_OK;
}

status_t FdPositionIO::GetSize(off_t* size) const {
  struct stat info;
  if (fstat(fd_, &info) != 0) return status_from_last_errno();
  *size = info.st_size;
  return B_OK;
}
