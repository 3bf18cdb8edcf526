/*
 * Walks a volume with a stack of pending directories and one open directory stream. Next() hands
 * out one entry at a time, pushes it when it is a directory on the same device and mount, and
 * opens the top of the stack when the stream runs out. What was noted of a directory when it was
 * found is checked again when it is opened, since it may have changed in between; losses gather in
 * a list of their own. The stat results of the current entry are cached until Next() moves on.
 */
#include "platform/VolumeWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Entry.h"
#include "platform/FsInfo.h"
#include "platform/LinuxNode.h"
#include "platform/MountTable.h"
#include "platform/Node.h"
#include "platform/NodeStatus.h"

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The root already ends in a slash: "/" and "etc" give "/etc", while "/home" and "etc" give
// "/home/etc".
std::string child_path(const std::string& directory, const std::string& leaf) {
  return directory == "/" ? "/" + leaf : directory + "/" + leaf;
}

// statx of name relative to fd, links not followed, as a struct stat plus
// the mount id when the kernel reports one.
status_t own_status(int fd, const char* name, struct stat* st, bool* knowsMount, uint64* mount) {
  struct statx sx;
  if (statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_MNT_ID,
            &sx) != 0) {
    return status_from_last_errno();
  }
  stat_from_statx(sx, st);
  *knowsMount = (sx.stx_mask & STATX_MNT_ID) != 0;
  *mount = sx.stx_mnt_id;
  return B_OK;
}

}  // namespace

VolumeWalk::~VolumeWalk() { Stop(); }

bool VolumeWalk::MountIdOf(int fd, const char* name, uint64* mount) {
  struct statx sx;
  // An empty name asks about fd itself, which statx allows only with AT_EMPTY_PATH; any other name
  // is looked up below fd without following a link.
  int flags = AT_NO_AUTOMOUNT | (name[0] == '\0' ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW);
  if (statx(fd, name, flags, STATX_MNT_ID, &sx) != 0) return false;
  // The kernel sets this bit only when it filled in the mount id; without it the field means
  // nothing.
  if ((sx.stx_mask & STATX_MNT_ID) == 0) return false;
  *mount = sx.stx_mnt_id;
  return true;
}

void VolumeWalk::Reset() {
  CloseCurrent();
  pending_.clear();
  name_.clear();
  ownRead_ = false;
  targetRead_ = false;
}

void VolumeWalk::Stop() { Reset(); }

void VolumeWalk::CloseCurrent() {
  // closedir closes the stream's own duplicate descriptor. The directory's descriptor belongs to
  // current_, which pending children and handed-out entries may still share.
  if (stream_ != nullptr) closedir(stream_);
  stream_ = nullptr;
  current_.reset();
  currentPath_.clear();
}

status_t VolumeWalk::StartAtRoot(dev_t device) {
  Reset();
  device_ = device;
  MountEntry mount;
  if (MountTable::Find(device, &mount) != B_OK) return B_BAD_VALUE;
  PendingDirectory root;
  root.path = mount.mountPoint;
  pending_.push_back(root);
  return B_OK;
}

status_t VolumeWalk::StartAt(dev_t device, const std::vector<std::string>& directories) {
  Reset();
  device_ = device;
  for (const std::string& directory : directories) {
    int64 on = dev_for_path(directory.c_str());
    if (on < 0 || static_cast<dev_t>(on) != device) continue;
    PendingDirectory start;
    start.path = directory;
    pending_.push_back(start);
  }
  return B_OK;
}

void VolumeWalk::NoteLost(const std::string& path, status_t reason) {
  lost_.push_back({path, reason});
}

bool VolumeWalk::TakeLostDirectory(std::string* path, status_t* reason) {
  // Taking moves an index instead of erasing from the front: with two losses the calls give
  // elements 0 and 1, and the third empties the list and returns false.
  if (lostTaken_ >= lost_.size()) {
    lost_.clear();
    lostTaken_ = 0;
    return false;
  }
  *path = lost_[lostTaken_].path;
  *reason = lost_[lostTaken_].reason;
  lostTaken_++;
  return true;
}

// Makes the given directory the current one. Each failure after the open closes fd, and only
// success passes it on to current_. A starting directory that fails is dropped without a note; a
// found one is noted as lost, unless another device or mount has taken its place.
bool VolumeWalk::OpenDirectory(const PendingDirectory& directory) {
  // A starting directory is reached by its path, links followed; one the
  // walk found, from where it was found, as itself.
  int fd = directory.verify ? openat(directory.parent->Fd(), directory.name.c_str(),
                                     kDirectoryFlags | O_NOFOLLOW)
                            : open(directory.path.c_str(), kDirectoryFlags);
  if (fd < 0) {
    status_t reason = status_from_last_errno();
    // With O_NOFOLLOW, a link now standing under the name can fail as a link limit; what it means
    // here is that the name no longer leads to a directory.
    if (directory.verify)
      NoteLost(directory.path, reason == B_LINK_LIMIT ? B_NOT_A_DIRECTORY : reason);
    return false;
  }
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0) {
    if (directory.verify) NoteLost(directory.path, status_from_last_errno());
    close(fd);
    return false;
  }
  struct stat st;
  stat_from_statx(sx, &st);
  currentKnowsMount_ = (sx.stx_mask & STATX_MNT_ID) != 0;
  currentMount_ = sx.stx_mnt_id;
  // Another volume mounted over it meanwhile is not this volume's to walk.
  bool otherMount = directory.verify && directory.knowsMount &&
                    (!currentKnowsMount_ || currentMount_ != directory.mount);
  // The device is compared for starting directories as well; the mount id only for found ones,
  // which have an earlier id to compare with.
  if (st.st_dev != device_ || otherMount) {
    close(fd);
    return false;
  }
  if (directory.verify && st.st_ino != directory.inode) {
    // Replaced meanwhile: the directory found is no longer there.
    NoteLost(directory.path, B_ENTRY_NOT_FOUND);
    close(fd);
    return false;
  }
  // fdopendir takes over the descriptor it is given, so the stream gets a duplicate and fd stays
  // free for current_.
  int streamFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  stream_ = streamFd < 0 ? nullptr : fdopendir(streamFd);
  if (stream_ == nullptr) {
    if (directory.verify) NoteLost(directory.path, status_from_last_errno());
    if (streamFd >= 0) close(streamFd);
    close(fd);
    return false;
  }
  // Listing a directory needs read permission, reaching its entries needs search permission: with
  // mode 0444 an ordinary user gets the names but cannot stat them. AT_EACCESS asks for the
  // effective ids.
  currentSearchable_ = faccessat(fd, ".", X_OK, AT_EACCESS) == 0;
  // A directory the walk found has the path it was found under; a starting
  // directory is named by its real path.
  std::string canonical;
  if (directory.verify || linux_node::PathOf(fd, &canonical) != B_OK) {
    currentPath_ = directory.path;
  } else {
    currentPath_ = canonical;
  }
  linux_node::RaiseDescriptorLimit();
  current_ = std::make_shared<const EntryDirectory>(fd, currentPath_, st.st_dev, st.st_ino);
  return true;
}

bool VolumeWalk::OpenNextDirectory() {
  CloseCurrent();
  while (!pending_.empty()) {
    // Taking from the back makes pending_ a stack, which gives the depth-first order with the last
    // directory found read first.
    PendingDirectory next = std::move(pending_.back());
    pending_.pop_back();
    if (OpenDirectory(next)) return true;
    CloseCurrent();  // passed over
  }
  return false;
}

void VolumeWalk::ReadOwnStat() {
  if (ownRead_) return;
  // Set before the call, so that a failure is remembered as well and not tried again for this
  // entry.
  ownRead_ = true;
  ownStatus_ = own_status(dirfd(stream_), name_.c_str(), &own_, &ownKnowsMount_, &ownMount_);
}

void VolumeWalk::PushIfDescended() {
  // Some file systems report no type, and then the stat has to decide. Entries of a known other
  // type cost no stat here.
  if (type_ != DT_DIR && type_ != DT_UNKNOWN) return;
  ReadOwnStat();
  if (ownStatus_ != B_OK || !S_ISDIR(own_.st_mode)) return;
  if (own_.st_dev != device_) return;  // another file system is mounted here
  // A bind mount of the same file system has the same st_dev, so only the mount id gives it away.
  // If the current directory's id is unknown, the device check above stands alone.
  if (currentKnowsMount_ && (!ownKnowsMount_ || ownMount_ != currentMount_)) return;
  PendingDirectory found;
  found.path = child_path(currentPath_, name_);
  // Sharing the parent keeps its descriptor open until this child's turn, when openat needs it.
  found.parent = current_;
  found.name = name_;
  found.verify = true;
  found.device = own_.st_dev;
  found.inode = own_.st_ino;
  found.knowsMount = ownKnowsMount_;
  found.mount = ownMount_;
  pending_.push_back(std::move(found));
}

status_t VolumeWalk::Next() {
  name_.clear();
  ownRead_ = false;
  targetRead_ = false;
  for (;;) {
    if (stream_ == nullptr && !OpenNextDirectory()) return B_ENTRY_NOT_FOUND;
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    struct dirent* item = readdir(stream_);
    if (item == nullptr) {
      // The directory is exhausted (or can no longer be read, which is
      // kept as a loss): go on with the most recently found pending one.
      if (errno != 0) NoteLost(currentPath_, status_from_last_errno());
      CloseCurrent();
      continue;
    }
    if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0) continue;
    name_ = item->d_name;
    type_ = item->d_type;
    PushIfDescended();
    return B_OK;
  }
}

bool VolumeWalk::KnownReachable() const {
  return stream_ != nullptr && currentSearchable_ && type_ != DT_UNKNOWN;
}

std::string VolumeWalk::Path() const { return child_path(currentPath_, name_); }

status_t VolumeWalk::GetOwnStat(struct stat* st) {
  // Holds before the first Next() and after the walk has ended.
  if (stream_ == nullptr || name_.empty()) return B_NO_INIT;
  ReadOwnStat();
  if (ownStatus_ == B_OK) *st = own_;
  return ownStatus_;
}

status_t VolumeWalk::GetTargetStat(struct stat* st) {
  if (stream_ == nullptr || name_.empty()) return B_NO_INIT;
  if (!targetRead_) {
    targetRead_ = true;
    // What a node that is not a link names is itself.
    if (type_ != DT_LNK && type_ != DT_UNKNOWN) ReadOwnStat();
    // For an unknown type, PushIfDescended has already read the own status, so a non-link is
    // answered from it. For links fstatat with no flags follows the link, and fails when it
    // dangles.
    if (ownRead_ && ownStatus_ == B_OK && !S_ISLNK(own_.st_mode)) {
      target_ = own_;
      targetStatus_ = B_OK;
    } else {
      targetStatus_ = fstatat(dirfd(stream_), name_.c_str(), &target_, 0) == 0
                          ? B_OK
                          : status_from_last_errno();
    }
  }
  if (targetStatus_ == B_OK) *st = target_;
  return targetStatus_;
}

mode_t VolumeWalk::FoundKind() const {
  switch (type_) {
    case DT_REG:
      return S_IFREG;
    case DT_DIR:
      return S_IFDIR;
    case DT_LNK:
      return S_IFLNK;
    case DT_FIFO:
      return S_IFIFO;
    case DT_SOCK:
      return S_IFSOCK;
    case DT_CHR:
      return S_IFCHR;
    case DT_BLK:
      return S_IFBLK;
    default:
      return 0;
  }
}

status_t VolumeWalk::GetEntry(BEntry* entry, bool traverse) const {
  if (entry == nullptr) return B_BAD_VALUE;
  if (stream_ == nullptr || name_.empty()) return B_NO_INIT;
  // Only a status already read is passed along; none is fetched just for this.
  const struct stat* own = ownRead_ && ownStatus_ == B_OK ? &own_ : nullptr;
  status_t status = entry->SetToFound(current_, name_.c_str(), FoundKind(), own);
  if (status != B_OK || !traverse) return status;
  mode_t kind = entry->FoundKind();
  // Kind 0 is an unknown type, which may be a link, so it is resolved by path like one.
  if (kind != 0 && kind != S_IFLNK) return B_OK;  // nothing to follow
  std::string path = entry->PathName();
  return entry->SetTo(path.c_str(), true);
}

status_t VolumeWalk::GetNode(BNode* node) const {
  if (node == nullptr) return B_BAD_VALUE;
  BEntry entry;
  status_t status = GetEntry(&entry);
  if (status != B_OK) return status;
  return node->SetTo(&entry);
}
