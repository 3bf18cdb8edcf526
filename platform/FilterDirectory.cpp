/*
 * Accepts a path by comparing its prefix and then the byte after it.
 */
#include "platform/FilterDirectory.h"

#include <cstring>

bool filter_directory_accepts(const char* directory, const char* path) {
  if (path == nullptr) return false;
  if (directory == nullptr) directory = "";
  size_t length = strlen(directory);
  if (strncmp(path, directory, length) != 0) return false;
  // The matched prefix proves path has at least length bytes, so this index is at worst the
  // terminator.
  return path[length] == '/' || path[length] == '\0';
}
