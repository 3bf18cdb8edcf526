// TargetFile: a regular file created (or emptied) in a directory with a
// single open call, for restores that write many files. The leaf is one
// component and is never followed if it is a link. A new file starts with
// mode 0600, so that nobody else sees its data before its own permissions
// are set. It writes like a BFile opened read-write.
#pragma once

#include "platform/File.h"

class BDirectory;

class TargetFile : public BFile {
 public:
  // exclusive: B_FILE_EXISTS when the leaf exists; otherwise an existing
  // regular file is emptied.
  status_t Create(const BDirectory* directory, const char* leaf, bool exclusive);
};
