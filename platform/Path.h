// BPath: an absolute path name. Relative paths are taken from the current
// directory; "." components and repeated or trailing slashes are dropped;
// ".." components are resolved through the file system (the part up to the
// last ".." must exist). With normalize, the directory part is resolved
// through the file system too (symbolic links in it replaced); the leaf
// itself is never resolved.
#pragma once

#include <string>

#include "platform/EntryRef.h"
#include "platform/SupportDefs.h"

class BDirectory;
class BEntry;

class BPath {
 public:
  BPath();
  BPath(const char* path, const char* leaf = nullptr, bool normalize = false);
  BPath(const BDirectory* dir, const char* leaf, bool normalize = false);
  explicit BPath(const BEntry* entry);
  explicit BPath(const entry_ref* ref);
  BPath(const BPath& other) = default;
  BPath& operator=(const BPath& other) = default;
  BPath& operator=(const char* path);

  status_t InitCheck() const { return status_; }
  status_t SetTo(const char* path, const char* leaf = nullptr, bool normalize = false);
  status_t SetTo(const BDirectory* dir, const char* leaf, bool normalize = false);
  status_t SetTo(const BEntry* entry);
  status_t SetTo(const entry_ref* ref);
  void Unset();

  // Appends a relative path.
  status_t Append(const char* path, bool normalize = false);

  // Null when not initialized.
  const char* Path() const;
  // The last component; "" for "/"; null when not initialized.
  const char* Leaf() const;
  // B_ENTRY_NOT_FOUND for "/".
  status_t GetParent(BPath* parent) const;

  bool operator==(const BPath& other) const;
  bool operator==(const char* path) const;
  bool operator!=(const BPath& other) const { return !(*this == other); }
  bool operator!=(const char* path) const { return !(*this == path); }

 private:
  std::string path_;
  status_t status_ = B_NO_INIT;
};
