// A BPositionIO over a POSIX file descriptor: the plain file that the item
// store reads and writes. It owns the descriptor and closes it when deleted.
#pragma once

#include "platform/DataIO.h"

class FdPositionIO : public BPositionIO {
 public:
  // Opens a regular file. openFlags are O_RDONLY/O_RDWR with O_CREAT and
  // O_TRUNC as wanted; new files get mode 0644 (less the umask). Anything but
  // a regular file is refused (a directory with B_IS_A_DIRECTORY, others with
  // B_BAD_TYPE) so that a FIFO can never block the caller.
  static status_t Open(const char* path, int openFlags, FdPositionIO** result);

  ~FdPositionIO() override;

  ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
  ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
  status_t SetSize(off_t size) override;
  status_t GetSize(off_t* size) const override;

  int Descriptor() const { return fd_; }

 private:
  explicit FdPositionIO(int fd) : fd_(fd) {}
  FdPositionIO(const FdPositionIO&) = delete;
  FdPositionIO& operator=(const FdPositionIO&) = delete;

  int fd_;
};
