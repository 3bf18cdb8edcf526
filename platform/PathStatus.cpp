/*
 * Wraps stat, lstat and statvfs behind one contract: a null argument gives B_BAD_VALUE before the
 * system is asked, a failed call gives its errno as a status_t, and success gives B_OK with the
 * result filled in.
 */
#include "platform/PathStatus.h"

#include <sys/statvfs.h>

#include <cerrno>

#include "platform/Errors.h"

status_t get_path_status(const char* path, struct stat* st) {
  if (path == nullptr || st == nullptr) return B_BAD_VALUE;
  if (stat(path, st) != 0) return status_from_errno(errno);
  return B_OK;
}

status_t get_link_status(const char* path, struct stat* st) {
  if (path == nullptr || st == nullptr) return B_BAD_VALUE;
  if (lstat(path, st) != 0) return status_from_errno(errno);
  return B_OK;
}

status_t get_mount_read_only(const char* path, bool* readOnly) {
  if (path == nullptr || readOnly == nullptr) return B_BAD_VALUE;
  struct statvfs info;
  if (statvfs(path, &info) != 0) return status_from_errno(errno);
  *readOnly = (info.f_flag & ST_RDONLY) != 0;
  return B_OK;
}
