// VolumeWalk: visits the entries of one volume, depth first, without ever
// leaving it: a directory on another mount (another file system, or a bind
// mount) is an entry like any other but is not descended into, and links
// are never followed. All entries of a directory come first, in the order
// the directory gives them; then its subdirectories, the last one found
// first (a subdirectory's own subdirectories are read before the remaining,
// earlier-found ones of its parent). A directory that cannot be opened when
// its turn comes (removed, renamed, unreadable, replaced) is passed over and
// kept as lost, with the reason, for the caller to name.
//
// Every directory the walk finds is opened relative to its parent's open
// descriptor (openat, links not followed), so a tree deeper than PATH_MAX
// is walked to its end; a directory renamed while the walk is below it goes
// on being walked under the path it was found at. The entries it hands out
// share the walked directory's descriptor and carry what the walk saw of
// them (kind, own status), so that they need not be looked at again; they
// may be kept, and used on other threads, after the walk moved on.
//
// Both the selector's own walk and the platform query walk with it.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/EntryDirectory.h"
#include "platform/SupportDefs.h"

class BEntry;
class BNode;

class VolumeWalk {
 public:
  VolumeWalk() = default;
  ~VolumeWalk();
  VolumeWalk(const VolumeWalk&) = delete;
  VolumeWalk& operator=(const VolumeWalk&) = delete;

  // Starts a walk of the whole volume from its root directory. B_BAD_VALUE
  // when no volume with that device is mounted.
  status_t StartAtRoot(dev_t device);

  // Starts a walk below the given directories: each one whose path (links
  // followed) lies on the volume is kept, in list order, and the last one
  // kept is read first; the others (also those that do not exist) are
  // ignored. The directories themselves are not entries of the walk.
  status_t StartAt(dev_t device, const std::vector<std::string>& directories);

  // Ends the walk and lets go of every directory.
  void Stop();

  // Moves to the next entry: B_OK, or B_ENTRY_NOT_FOUND when the walk is
  // over (also when it was never started).
  status_t Next();

  // The current entry (after Next() gave B_OK).
  const char* Name() const { return name_.c_str(); }
  std::string Path() const;
  // The entry's own status (a link describes the link); read once.
  status_t GetOwnStat(struct stat* st);
  // The status of what the entry names, links followed; read once.
  status_t GetTargetStat(struct stat* st);
  // True when the entry's type is known and its directory may be searched,
  // so that GetOwnStat would succeed (barring a concurrent removal) and need
  // not be called just to learn that. Links included: a link is reached as
  // itself.
  bool KnownReachable() const;
  // The entry as a BEntry (links not followed unless traverse).
  status_t GetEntry(BEntry* entry, bool traverse = false) const;
  // The entry's node (a link stays the link), for its attributes.
  status_t GetNode(BNode* node) const;

  // A directory the walk found but could not read (all or the rest of its
  // entries): its path and the reason, oldest first. False when none is
  // left to take. They are kept until taken, also across Stop and Start.
  bool TakeLostDirectory(std::string* path, status_t* reason);

  // The mount id of a directory (statx), where the kernel gives one.
  static bool MountIdOf(int fd, const char* name, uint64* mount);

 private:
  struct PendingDirectory {
    std::string path;
    SharedEntryDirectory parent;  // found by the walk: where it was found, and
    std::string name;             // under what name
    bool verify = false;          // found by the walk: must still be that node, on that mount
    dev_t device = 0;
    ino_t inode = 0;
    bool knowsMount = false;
    uint64 mount = 0;
  };

  void Reset();
  bool OpenNextDirectory();
  bool OpenDirectory(const PendingDirectory& directory);
  void CloseCurrent();
  void ReadOwnStat();
  void PushIfDescended();
  void NoteLost(const std::string& path, status_t reason);
  mode_t FoundKind() const;

  struct LostDirectory {
    std::string path;
    status_t reason;
  };

  dev_t device_ = 0;
  std::vector<PendingDirectory> pending_;
  std::vector<LostDirectory> lost_;
  size_t lostTaken_ = 0;
  SharedEntryDirectory current_;
  DIR* stream_ = nullptr;
  std::string currentPath_;
  bool currentSearchable_ = false;
  bool currentKnowsMount_ = false;
  uint64 currentMount_ = 0;

  std::string name_;
  unsigned char type_ = DT_UNKNOWN;
  bool ownRead_ = false;
  status_t ownStatus_ = B_NO_INIT;
  struct stat own_ {};
  bool ownKnowsMount_ = false;
  uint64 ownMount_ = 0;
  bool targetRead_ = false;
  status_t targetStatus_ = B_NO_INIT;
  struct stat target_ {};
};
