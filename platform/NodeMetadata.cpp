#include "platform/NodeMetadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/Errors.h"
#include "platform/LinuxNode.h"
#include "platform/Node.h"
#include "platform/NodeDescriptor.h"

namespace {

// fchown where the descriptor is a real one (no path is looked up); an
// O_PATH descriptor (a link) refuses it with EBADF and is changed through
// AT_EMPTY_PATH, which acts on the node itself.
int ChangeOwner(int fd, uid_t owner, gid_t group) {
  if (fchown(fd, owner, group) == 0) return 0;
  if (errno != EBADF) return -1;
  return fchownat(fd, "", owner, group, AT_EMPTY_PATH);
}

// B_OK with *set telling whether both were given, or the status of a
// failure other than a refusal.
status_t SetOwnerAndGroup(int fd, uid_t owner, gid_t group, bool* set) {
  *set = ChangeOwner(fd, owner, group) == 0;
  if (*set) return B_OK;
  if (errno != EPERM) return status_from_last_errno();
  // One of the two may still be allowed (a group of ours, say).
  bool ownerSet = ChangeOwner(fd, owner, static_cast<gid_t>(-1)) == 0;
  if (!ownerSet && errno != EPERM) return status_from_last_errno();
  bool groupSet = ChangeOwner(fd, static_cast<uid_t>(-1), group) == 0;
  if (!groupSet && errno != EPERM) return status_from_last_errno();
  *set = ownerSet && groupSet;
  return B_OK;
}

status_t SetPermissions(int fd, mode_t permissions) {
  if (fchmod(fd, permissions) == 0) return B_OK;
  if (errno != EBADF) return status_from_last_errno();
  // An O_PATH descriptor: a link has no permissions, anything else is
  // reached through /proc.
  struct stat st;
  if (fstat(fd, &st) != 0) return status_from_last_errno();
  if (S_ISLNK(st.st_mode)) return B_OK;
  if (chmod(linux_node::ProcPath(fd).c_str(), permissions) != 0) return status_from_last_errno();
  return B_OK;
}

// futimens where the descriptor is a real one; through AT_EMPTY_PATH on an
// O_PATH descriptor (a link: its own times, not its target's).
status_t SetTimes(int fd, const struct timespec& accessTime,
                  const struct timespec& modificationTime) {
  struct timespec times[2] = {accessTime, modificationTime};
  if (futimens(fd, times) == 0) return B_OK;
  if (errno != EBADF || utimensat(fd, "", times, AT_EMPTY_PATH) != 0)
    return status_from_last_errno();
  return B_OK;
}

}  // namespace

status_t restore_node_metadata(BNode* node, const NodeMetadata& metadata, bool* ownerAndGroupSet) {
  *ownerAndGroupSet = false;
  int fd = node_descriptor(node);
  if (fd < 0) return B_NO_INIT;
  status_t result = B_OK;
  if (metadata.ownerKnown && metadata.currentOwner == metadata.owner &&
      metadata.currentGroup == metadata.group) {
    *ownerAndGroupSet = true;
  } else {
    result = SetOwnerAndGroup(fd, metadata.owner, metadata.group, ownerAndGroupSet);
  }
  mode_t permissions = metadata.permissions & 07777;
  if (!*ownerAndGroupSet) permissions &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  status_t status = SetPermissions(fd, permissions);
  if (result == B_OK) result = status;
  status = SetTimes(fd, timespec{metadata.accessTime, metadata.accessNanoseconds},
                    timespec{metadata.modificationTime, metadata.modificationNanoseconds});
  return result == B_OK ? status : result;
}

status_t restore_node_permissions_and_times(BNode* node, mode_t permissions,
                                            const struct timespec& accessTime,
                                            const struct timespec& modificationTime) {
  int fd = node_descriptor(node);
  if (fd < 0) return B_NO_INIT;
  status_t result = SetPermissions(fd, permissions & 07777);
  status_t status = SetTimes(fd, accessTime, modificationTime);
  return result == B_OK ? status : result;
}

status_t new_node_owner(const BNode* directory, bool* known, uid_t* owner, gid_t* group) {
  *known = false;
  int fd = node_descriptor(directory);
  if (fd < 0) return B_NO_INIT;
  struct stat st;
  if (fstat(fd, &st) != 0) return status_from_last_errno();
  // A new node belongs to the file-system user and takes the group of the
  // process, or of a set-group-id directory (of any directory where the
  // volume is mounted with grpid): the same whichever rule holds when the
  // directory's group is the process's. A directory of another owner may
  // lie on a volume that gives every node one owner (vfat, some FUSE file
  // systems): nothing is told there.
  *owner = geteuid();
  gid_t processGroup = getegid();
  if (st.st_uid != *owner) return B_OK;
  if ((st.st_mode & S_ISGID) == 0 && st.st_gid != processGroup) return B_OK;
  *group = (st.st_mode & S_ISGID) != 0 ? st.st_gid : processGroup;
  *known = true;
  return B_OK;
}
