// TargetDirectory: a directory made (or opened) as one entry of an open
// directory, for restores that make many: one mkdirat and one openat, the
// leaf never followed if it is a link, nothing else looked at. The leaf is a
// single component.
#pragma once

#include "platform/Directory.h"

class TargetDirectory : public BDirectory {
 public:
  // Makes the directory `leaf` of `parent` (mode 0777 less the umask) and
  // opens it; one already there is opened. *made (when given) says whether it
  // was made here. B_NOT_A_DIRECTORY when the leaf is a file, a link or anything
  // else.
  status_t Create(const BDirectory* parent, const char* leaf, bool* made);
  // Opens the existing directory `leaf` of `parent`: B_ENTRY_NOT_FOUND when
  // nothing is there, B_NOT_A_DIRECTORY when it is no directory (a link
  // included).
  status_t Open(const BDirectory* parent, const char* leaf);
};
