/*
 * Creates or empties a file with one openat on the directory's descriptor, then hands the new
 * descriptor to the BFile base.
 */
#include "platform/TargetFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/Directory.h"
#include "platform/NodeDescriptor.h"

status_t TargetFile::Create(const BDirectory* directory, const char* leaf, bool exclusive) {
  Unset();
  if (leaf == nullptr || leaf[0] == '\0' || strchr(leaf, '/') != nullptr) return Fail(B_BAD_VALUE);
  int directoryFd = node_descriptor(directory);
  if (directoryFd < 0) return Fail(B_NO_INIT);
  int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  int fd = openat(directoryFd, leaf, flags, S_IRUSR | S_IWUSR);
  if (fd < 0) return Fail(status_from_last_errno());
  // With O_EXCL the file is new and therefore regular. Without it the open may have reached an
  // existing device or FIFO, which has to be closed again and refused.
  if (!exclusive) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      status_t status = S_ISREG(st.st_mode) ? status_from_last_errno() : B_NOT_ALLOWED;
      close(fd);
      return Fail(status);
    }
  }
  return Adopt(fd, false);
}
