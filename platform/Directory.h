// BDirectory: an open directory. It holds a directory descriptor, and
// everything relative to it (entries, files, subdirectories, links, the
// Create* calls) is reached with openat/mkdirat/symlinkat without following
// a symbolic link in any component of the relative path, so a destination
// can be walked one component at a time without ever leaving it through a
// link. BDirectory(path) resolves path like any path lookup (links
// followed); BDirectory(entry) refuses an entry that is a link.
#pragma once

#include <dirent.h>

#include <string>

#include "platform/EntryRef.h"
#include "platform/Node.h"
#include "platform/StorageDefs.h"

class BEntry;
class BFile;
class BSymLink;

class BDirectory : public BNode {
 public:
  BDirectory();
  explicit BDirectory(const entry_ref* ref);
  explicit BDirectory(const node_ref* ref);
  explicit BDirectory(const BEntry* entry);
  explicit BDirectory(const char* path);
  BDirectory(const BDirectory* dir, const char* path);
  BDirectory(const BDirectory& other);
  BDirectory& operator=(const BDirectory& other);
  ~BDirectory() override;

  status_t SetTo(const entry_ref* ref);
  status_t SetTo(const node_ref* ref);
  status_t SetTo(const BEntry* entry);
  status_t SetTo(const char* path);
  status_t SetTo(const BDirectory* dir, const char* path);
  void Unset();

  status_t GetEntry(BEntry* entry) const;
  bool IsRootDirectory() const;

  // The entry at a relative path (or an absolute one); B_ENTRY_NOT_FOUND
  // when nothing is there.
  status_t FindEntry(const char* path, BEntry* entry, bool traverse = false) const;
  // A relative path names something below this directory of one of the
  // kinds in nodeFlags; an absolute path or an entry lies anywhere below it.
  bool Contains(const char* path, int32 nodeFlags = B_ANY_NODE) const;
  bool Contains(const BEntry* entry, int32 nodeFlags = B_ANY_NODE) const;
  status_t GetStatFor(const char* path, struct stat* st) const;

  // Iteration skips "." and ".."; B_ENTRY_NOT_FOUND after the last.
  status_t GetNextEntry(BEntry* entry, bool traverse = false);
  status_t GetNextRef(entry_ref* ref);
  status_t Rewind();
  int32 CountEntries() const;

  // Without failIfExists an existing file is emptied; file may be null.
  status_t CreateFile(const char* path, BFile* file, bool failIfExists = false);
  status_t CreateDirectory(const char* path, BDirectory* dir);
  status_t CreateSymLink(const char* path, const char* linkToPath, BSymLink* link);

 private:
  friend class BEntry;
  friend class TargetDirectory;

  // Takes over a descriptor opened O_RDONLY | O_DIRECTORY.
  status_t Adopt(int fd, const std::string& path);
  status_t NextName(std::string* name);

  std::string path_;
  DIR* stream_ = nullptr;
};

// Makes the directory at the absolute `path` and the missing ones above it,
// each with `mode`. B_OK when it exists afterwards (also when it existed).
status_t create_directory(const char* path, mode_t mode);
