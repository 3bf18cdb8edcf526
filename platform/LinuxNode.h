// Small helpers over Linux descriptors that the file classes share: the
// /proc path of a descriptor, the statx birth time, reading a whole xattr.
#pragma once

#include <string>
#include <vector>

#include "platform/SupportDefs.h"

namespace linux_node {

// "/proc/self/fd/N": reaches the node of an O_PATH descriptor for calls
// that take no descriptor of that kind (xattrs, chmod).
std::string ProcPath(int fd);

// The absolute path the kernel knows for a descriptor.
status_t PathOf(int fd, std::string* path);

// Creation time of the node: statx birth time, else for the root of a
// mounted volume a stand-in from the file-system id, else 0.
status_t BirthTime(int fd, struct timespec* time);

// Raises the soft limit of open descriptors to the hard limit, once per
// process: entries and directories each hold a descriptor, and a walk keeps
// many directories open at a time.
void RaiseDescriptorLimit();

// Closes fd when closeIt is set.
void Release(int fd, bool closeIt);

}  // namespace linux_node
