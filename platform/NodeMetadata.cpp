#include "platform/NodeMetadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/LinuxNode.h"
#include "platform/Node.h"
#include "platform/NodeDescriptor.h"

namespace {

bool SetOwnerAndGroup(int fd, uid_t owner, gid_t group) {
  if (fchownat(fd, "", owner, group, AT_EMPTY_PATH) == 0) return true;
  // One of the two may still be allowed (a group of ours, say).
  bool ownerSet = fchownat(fd, "", owner, static_cast<gid_t>(-1), AT_EMPTY_PATH) == 0;
  bool groupSet = fchownat(fd, "", static_cast<uid_t>(-1), group, AT_EMPTY_PATH) == 0;
  return ownerSet && groupSet;
}

void SetPermissions(int fd, mode_t permissions) {
  if (fchmod(fd, permissions) == 0 || errno != EBADF) return;
  // An O_PATH descriptor: a link has no permissions, anything else is
  // reached through /proc.
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISLNK(st.st_mode)) return;
  chmod(linux_node::ProcPath(fd).c_str(), permissions);
}

}  // namespace

void restore_node_metadata(BNode* node, const NodeMetadata& metadata, bool* ownerAndGroupSet) {
  *ownerAndGroupSet = false;
  int fd = node_descriptor(node);
  if (fd < 0) return;
  *ownerAndGroupSet = SetOwnerAndGroup(fd, metadata.owner, metadata.group);
  mode_t permissions = metadata.permissions & 07777;
  if (!*ownerAndGroupSet) permissions &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  SetPermissions(fd, permissions);
  struct timespec times[2] = {{metadata.accessTime, metadata.accessNanoseconds},
                              {metadata.modificationTime, metadata.modificationNanoseconds}};
  utimensat(fd, "", times, AT_EMPTY_PATH);
}
