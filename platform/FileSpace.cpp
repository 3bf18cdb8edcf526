/*
 * Reserves blocks for a file and gives unused ones back, working on the descriptor behind a BFile.
 * Reserving keeps the file size, so blocks past the end stay out of sight until data is written or
 * release_file_space cuts them off.
 */
#include "platform/FileSpace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/File.h"
#include "platform/NodeDescriptor.h"

status_t reserve_file_space(BFile* file, off_t offset, off_t length) {
  int fd = node_descriptor(file);
  if (fd < 0) return B_NO_INIT;
  if (offset < 0 || length <= 0) return B_BAD_VALUE;
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length) == 0) return B_OK;
  if (errno == EOPNOTSUPP || errno == ENOSYS) return B_UNSUPPORTED;
  return status_from_last_errno();
}

status_t release_file_space(BFile* file) {
  int fd = node_descriptor(file);
  if (fd < 0) return B_NO_INIT;
  struct stat st;
  if (fstat(fd, &st) != 0) return status_from_last_errno();
  // Cutting a file at its own length frees what lies allocated beyond it.
  return ftruncate(fd, st.st_size) == 0 ? B_OK : status_from_last_errno();
}
