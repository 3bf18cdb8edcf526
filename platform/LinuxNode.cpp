/*
 * Finds out what Linux knows of an open descriptor: its path through /proc, and its creation time
 * through statx, with a hash of the file-system id to fall back on. Apart from these it raises the
 * process's descriptor limit.
 */
#include "platform/LinuxNode.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace linux_node {

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

status_t PathOf(int fd, std::string* path) {
  std::string link = ProcPath(fd);
  char buffer[4096];
  ssize_t length = readlink(link.c_str(), buffer, sizeof(buffer));
  if (length < 0) return status_from_last_errno();
  // readlink neither terminates the text nor reports a cut, so a result that fills the buffer may
  // be incomplete. The longest path accepted is 4095 bytes.
  if (static_cast<size_t>(length) >= sizeof(buffer)) return B_NAME_TOO_LONG;
  // Pipes and sockets end here too, as their link text, such as "pipe:[123]", has no leading
  // slash.
  if (buffer[0] != '/') return B_ENTRY_NOT_FOUND;  // outside our root
  path->assign(buffer, static_cast<size_t>(length));
  return B_OK;
}

namespace {

// A stable, positive 31-bit stand-in for a creation time, from the
// file-system id (ext4, xfs and btrfs derive it from the volume's UUID).
time_t StandInFromFsid(int fd) {
  struct statfs info;
  if (fstatfs(fd, &info) != 0) return 0;
  int words[2];
  memcpy(words, &info.f_fsid, sizeof(words));
  uint32 hash = 2166136261u;
  for (int word : words) {
    for (int shift = 0; shift < 32; shift += 8) {
      hash ^= (static_cast<uint32>(word) >> shift) & 0xff;
      hash *= 16777619u;
    }
  }
  uint32 stand_in = hash & 0x7fffffff;
  // A hash of 0 becomes 1, because BirthTime gives 0 when it has no time.
  return stand_in == 0 ? 1 : static_cast<time_t>(stand_in);
}

}  // namespace

status_t BirthTime(int fd, struct timespec* time) {
  struct statx info;
  if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info) != 0) {
    return status_from_last_errno();
  }
  // statx can succeed without a birth time; only the returned mask tells whether the field was
  // filled.
  if (info.stx_mask & STATX_BTIME) {
    time->tv_sec = info.stx_btime.tv_sec;
    time->tv_nsec = info.stx_btime.tv_nsec;
    return B_OK;
  }
  time->tv_sec = 0;
  time->tv_nsec = 0;
  // The attribute bit means something only if the mask says that it is supported here.
  bool mount_root = (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                    (info.stx_attributes & STATX_ATTR_MOUNT_ROOT);
  if (mount_root) time->tv_sec = StandInFromFsid(fd);
  return B_OK;
}

void RaiseDescriptorLimit() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    // Raising the soft limit as far as the hard one needs no privilege.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  });
}

void Release(int fd, bool closeIt) {
  if (closeIt && fd >= 0) close(fd);
}

}  // namespace linux_node
