/*
 * Reads the link /proc/self/exe for the program's path and cuts it at the last slash for the
 * folder.
 */
#include "platform/ExecutablePath.h"

#include <limits.h>
#include <unistd.h>

status_t GetExecutablePath(std::string* path) {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
  if (length < 0) return status_from_last_errno();
  // readlink cuts silently and adds no terminator, so a full buffer counts as a truncated path.
  if (static_cast<size_t>(length) >= sizeof(buffer)) return B_NAME_TOO_LONG;
  path->assign(buffer, static_cast<size_t>(length));
  if (path->empty() || (*path)[0] != '/') return B_ENTRY_NOT_FOUND;
  return B_OK;
}

status_t GetExecutableFolder(std::string* folder) {
  std::string path;
  status_t status = GetExecutablePath(&path);
  if (status != B_OK) return status;
  size_t slash = path.rfind('/');
  // "/opt/x" gives "/opt"; "/x" keeps one character, "/".
  folder->assign(path, 0, slash == 0 ? 1 : slash);
  return B_OK;
}
