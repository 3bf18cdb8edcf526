// BEntry: one entry of a directory, held as an open descriptor of the
// directory plus the leaf name, so that it keeps naming the same place
// while paths around it change. An entry never follows a symbolic link in
// its leaf unless traverse is asked for; an entry made relative to a
// BDirectory walks every component of the relative path without following
// a link (the restore relies on this). The entry need not exist.
//
// The directory's descriptor is shared (EntryDirectory) by the copies of an
// entry and by the entries a walk finds in one directory; the entry's path
// is made once, when it is set. A BEntry is not shared between threads, but
// a copy of it may be handed to another thread and used there.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/EntryDirectory.h"
#include "platform/EntryRef.h"
#include "platform/Statable.h"
#include "platform/SupportDefs.h"

class BDirectory;
class BPath;

class BEntry : public BStatable {
 public:
  BEntry();
  explicit BEntry(const char* path, bool traverse = false);
  BEntry(const BDirectory* dir, const char* path, bool traverse = false);
  explicit BEntry(const entry_ref* ref, bool traverse = false);
  BEntry(const BEntry& other);
  BEntry& operator=(const BEntry& other);
  ~BEntry() override;

  status_t InitCheck() const { return status_; }
  status_t SetTo(const char* path, bool traverse = false);
  status_t SetTo(const BDirectory* dir, const char* path, bool traverse = false);
  status_t SetTo(const entry_ref* ref, bool traverse = false);
  // For directory walks: the entry leaf of an open directory, with what the
  // walk saw of it when it read the directory: its kind (S_IFREG, S_IFDIR,
  // ...; 0 when the listing did not say) and, when the walk read it, its own
  // status (null when not). leaf is a name the directory listed.
  status_t SetToFound(const SharedEntryDirectory& directory, const char* leaf, mode_t kind,
                      const struct stat* ownStat);
  // The entry `leaf` of the directory `sibling` lies in, without a call to
  // the system: for many entries of one directory opened by path, the
  // directory is opened once. The root directory has no siblings.
  status_t SetToSibling(const BEntry& sibling, const char* leaf);
  void Unset();

  // The kind the walk that found the entry saw (S_IFMT bits), 0 when not
  // known; and the entry's own status as the walk read it, when it did
  // (false when not). Both are as of the walk: a node may have been replaced
  // since, so a caller that opens the node looks again through the open
  // descriptor.
  mode_t FoundKind() const { return foundKind_; }
  bool GetFoundStat(struct stat* st) const;

  bool Exists() const;
  status_t GetStat(struct stat* st) const override;
  status_t GetPath(BPath* path) const;
  // The absolute path as it was walked, also when it is longer than a BPath
  // holds (PATH_MAX), for messages that must name the entry; "" when the
  // entry is not set.
  std::string PathName() const;
  status_t GetRef(entry_ref* ref) const;
  // buffer holds B_FILE_NAME_LENGTH bytes; the root's name is "/".
  status_t GetName(char* buffer) const;
  status_t GetParent(BEntry* parent) const;
  status_t GetParent(BDirectory* parent) const;

  // Renames within the entry's directory (relative path) or to an absolute
  // path; without clobber an existing target is refused (B_FILE_EXISTS).
  status_t Rename(const char* path, bool clobber = false);
  status_t MoveTo(BDirectory* dir, const char* path = nullptr, bool clobber = false);
  // Removes a file, link or empty directory.
  status_t Remove();

  bool operator==(const BEntry& other) const;
  bool operator!=(const BEntry& other) const { return !(*this == other); }

  // Opens the leaf relative to its directory with O_NOFOLLOW and O_CLOEXEC
  // added to flags.
  status_t Open(int flags, mode_t mode, int* fd) const;

 protected:
  status_t AcquireNodeFd(int* fd, bool* closeIt) const override;

 private:
  friend class BDirectory;

  // Takes over directoryFd.
  status_t Adopt(int directoryFd, const std::string& directoryPath, const std::string& leaf);
  status_t Adopt(const SharedEntryDirectory& directory, const std::string& leaf);
  int DirectoryFd() const { return directory_->Fd(); }
  const std::string& DirectoryPath() const { return directory_->Path(); }
  status_t SetToPath(const std::string& path, bool traverse, int depth);
  status_t SetToRelative(int baseFd, const std::string& basePath, const std::string& path,
                         bool traverse);
  status_t FollowLeaf(int depth);
  bool IsRoot() const { return leaf_ == "."; }

  SharedEntryDirectory directory_;
  std::string leaf_;  // "." for the root directory
  std::string path_;  // the directory's path and the leaf
  status_t status_ = B_NO_INIT;
  mode_t foundKind_ = 0;
  bool foundStatRead_ = false;
  struct stat foundStat_ {};
};

// The entry_ref of a path; the leaf need not exist, its directory must.
status_t get_ref_for_path(const char* path, entry_ref* ref);
