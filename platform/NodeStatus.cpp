/*
 * Fills a struct stat and a creation time from an open node's descriptor. A second lookup is made
 * when statx brings no birth time, and its failure yields 0 rather than an error.
 */
#include "platform/NodeStatus.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cstring>

#include "platform/LinuxNode.h"
#include "platform/NodeDescriptor.h"

status_t get_node_status(const BNode* node, struct stat* st, time_t* creationTime) {
  if (st == nullptr || creationTime == nullptr) return B_BAD_VALUE;
  int fd = node_descriptor(node);
  if (fd < 0) return B_NO_INIT;
  struct statx info;
  // The empty path with AT_EMPTY_PATH makes statx describe the descriptor itself. Both outputs
  // stay untouched if it fails.
  if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) !=
      0) {
    return status_from_last_errno();
  }
  stat_from_statx(info, st);
  // statx can succeed without a birth time, so the mask has to be tested before the field is used.
  if (info.stx_mask & STATX_BTIME) {
    *creationTime = static_cast<time_t>(info.stx_btime.tv_sec);
    return B_OK;
  }
  // No birth time kept: BStatable's answer (0, or a volume root's stand-in).
  struct timespec birth;
  status_t status = linux_node::BirthTime(fd, &birth);
  *creationTime = status == B_OK ? birth.tv_sec : 0;
  return B_OK;
}

void stat_from_statx(const struct statx& info, struct stat* st) {
  // Clears padding and any member not assigned below.
  memset(st, 0, sizeof(*st));
  st->st_dev = makedev(info.stx_dev_major, info.stx_dev_minor);
  st->st_ino = info.stx_ino;
  st->st_mode = info.stx_mode;
  st->st_nlink = info.stx_nlink;
  st->st_uid = info.stx_uid;
  st->st_gid = info.stx_gid;
  st->st_rdev = makedev(info.stx_rdev_major, info.stx_rdev_minor);
  st->st_size = static_cast<off_t>(info.stx_size);
  st->st_blksize = info.stx_blksize;
  st->st_blocks = static_cast<blkcnt_t>(info.stx_blocks);
  st->st_atim = timespec{info.stx_atime.tv_sec, info.stx_atime.tv_nsec};
  st->st_mtim = timespec{info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec};
  st->st_ctim = timespec{info.stx_ctime.tv_sec, info.stx_ctime.tv_nsec};
}
