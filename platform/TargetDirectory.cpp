/*
 * Opens or makes a directory relative to the descriptor of its open parent, so the parent's path
 * is not walked again. Create makes the entry if it is absent and then goes through Open, which
 * decides whether what is there is a directory.
 */
#include "platform/TargetDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Errors.h"
#include "platform/NodeDescriptor.h"

namespace {

// A slash would let the system calls walk several components, and ".." would lead out of the
// parent.
bool LeafIsOneComponent(const char* leaf) {
  return leaf != nullptr && leaf[0] != '\0' && strchr(leaf, '/') == nullptr &&
         strcmp(leaf, ".") != 0 && strcmp(leaf, "..") != 0;
}

}  // namespace

status_t TargetDirectory::Open(const BDirectory* parent, const char* leaf) {
  Unset();
  if (!LeafIsOneComponent(leaf)) return Fail(B_BAD_VALUE);
  int parentFd = node_descriptor(parent);
  if (parentFd < 0) return Fail(B_NO_INIT);
  int fd = openat(parentFd, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A link as the leaf: O_NOFOLLOW refuses it (ELOOP), like any non-directory.
    return Fail(errno == ELOOP ? B_NOT_A_DIRECTORY : status_from_last_errno());
  }
  const std::string& above = parent->path_;
  // The root already ends in a slash: "/" and "etc" give "/etc", not "//etc".
  return Adopt(fd, (above == "/" ? "" : above) + "/" + leaf);
}

status_t TargetDirectory::Create(const BDirectory* parent, const char* leaf, bool* made) {
  if (made != nullptr) *made = false;
  Unset();
  if (!LeafIsOneComponent(leaf)) return Fail(B_BAD_VALUE);
  int parentFd = node_descriptor(parent);
  if (parentFd < 0) return Fail(B_NO_INIT);
  if (mkdirat(parentFd, leaf, 0777) == 0) {
    if (made != nullptr) *made = true;
  } else if (errno != EEXIST) {
    return Fail(status_from_last_errno());
  }
  return Open(parent, leaf);
}
