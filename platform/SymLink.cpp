/*
 * Reads a link's own text through the node's descriptor.
 */
#include "platform/SymLink.h"

#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstring>

ssize_t BSymLink::ReadLink(char* buffer, size_t size) {
  if (InitCheck() != B_OK) return InitCheck();
  if (buffer == nullptr || size == 0) return B_BAD_VALUE;
  struct stat st;
  if (GetStat(&st) != B_OK || !S_ISLNK(st.st_mode)) return B_BAD_VALUE;
  // Reading into a full-sized local buffer leaves the cutting to the code below; readlinkat adds
  // no NUL.
  char text[PATH_MAX];
  // An O_PATH descriptor of a link and an empty path read the link itself.
  ssize_t length = readlinkat(Fd(), "", text, sizeof(text));
  if (length < 0) return status_from_last_errno();
  // One byte is kept for the NUL: size 2 and the text "/usr" copy just "/".
  size_t copied = static_cast<size_t>(length) < size - 1 ? static_cast<size_t>(length) : size - 1;
  memcpy(buffer, text, copied);
  buffer[copied] = '\0';
  return static_cast<ssize_t>(copied);
}

bool BSymLink::IsAbsolute() {
  char text[2];
  // Errors are negative and an empty text gives 0, so both answer false.
  return ReadLink(text, sizeof(text)) > 0 && text[0] == '/';
}
