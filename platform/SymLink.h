// BSymLink: a symbolic link itself (never its target), to read its text.
#pragma once

#include "platform/Node.h"

class BSymLink : public BNode {
 public:
  BSymLink() = default;
  explicit BSymLink(const entry_ref* ref) { SetTo(ref); }
  explicit BSymLink(const BEntry* entry) { SetTo(entry); }
  explicit BSymLink(const char* path) { SetTo(path); }
  BSymLink(const BDirectory* dir, const char* path) { SetTo(dir, path); }

  // Copies the link text into buffer, NUL-terminated and cut to size - 1
  // bytes; returns the bytes copied without the NUL. B_BAD_VALUE when the
  // node is not a link.
  ssize_t ReadLink(char* buffer, size_t size);
  bool IsAbsolute();
};
