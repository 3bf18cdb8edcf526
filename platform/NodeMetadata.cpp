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

// B_OK with *set telling whether both were given, or the status of a
// failure other than a refusal.
status_t SetOwnerAndGroup(int fd, uid_t owner, gid_t group, bool* set) {
  *set = fchownat(fd, "", owner, group, AT_EMPTY_PATH) == 0;
  if (*set) return B_OK;
  if (errno != EPERM) return status_from_last_errno();
  // One of the two may still be allowed (a group of ours, say).
  bool ownerSet = fchownat(fd, "", owner, static_cast<gid_t>(-1), AT_EMPTY_PATH) == 0;
  if (!ownerSet && errno != EPERM) return status_from_last_errno();
  bool groupSet = fchownat(fd, "", static_cast<uid_t>(-1), group, AT_EMPTY_PATH) == 0;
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

}  // namespace

status_t restore_node_metadata(BNode* node, const NodeMetadata& metadata, bool* ownerAndGroupSet) {
  *ownerAndGroupSet = false;
  int fd = node_descriptor(node);
  if (fd < 0) return B_NO_INIT;
  status_t result = SetOwnerAndGroup(fd, metadata.owner, metadata.group, ownerAndGroupSet);
  mode_t permissions = metadata.permissions & 07777;
  if (!*ownerAndGroupSet) permissions &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  status_t status = SetPermissions(fd, permissions);
  if (result == B_OK) result = status;
  struct timespec times[2] = {{metadata.accessTime, metadata.accessNanoseconds},
                              {metadata.modificationTime, metadata.modificationNanoseconds}};
  if (utimensat(fd, "", times, AT_EMPTY_PATH) != 0 && result == B_OK)
    result = status_from_last_errno();
  return result;
}
