/*
 * Opens an entry read-only and hands the descriptor to Adopt; a null entry or failed open goes
 * through Fail.
 */
#include "platform/SourceFile.h"

#include <fcntl.h>

#include "platform/Entry.h"

status_t SourceFile::Open(const BEntry* entry) {
  Unset();
  if (entry == nullptr) return Fail(B_BAD_VALUE);
  int fd = -1;
  status_t status = entry->Open(O_RDONLY | O_NOCTTY | O_NONBLOCK, 0, &fd);
  if (status != B_OK) return Fail(status);
  return Adopt(fd, false);
}
