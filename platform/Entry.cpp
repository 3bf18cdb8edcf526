/*
 * Names directory entries by an open descriptor of the parent directory and a leaf name, and runs
 * the queries, renames and removals on that pair. Setting an entry by path, by ref or relative to
 * a directory opens the parent and ends in Adopt; walks and siblings hand in a directory that is
 * already open. Adopt clears the entry before it fills it, so what a walk found is stored after
 * it. A setter that fails leaves its reason in status_, and directory_ may be used only while
 * status_ is B_OK. GetRef and the setter for refs meet in the DirectoryRegistry, which maps a
 * directory's identity back to a path.
 */
#include "platform/Entry.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Directory.h"
#include "platform/DirectoryRegistry.h"
#include "platform/LinuxNode.h"
#include "platform/Path.h"
#include "platform/StorageDefs.h"

namespace {

// Links are followed at depths 0 to 39, so a chain of 40 links resolves and a 41st gives
// B_LINK_LIMIT.
constexpr int kMaxLinkDepth = 40;
// An O_PATH descriptor needs no read permission on the directory and serves as a base for the *at
// calls, but it cannot list the directory.
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The root already ends in a slash: "/" and "tmp" give "/tmp", not "//tmp".
std::string Child(const std::string& directory, const std::string& leaf) {
  return directory == "/" ? "/" + leaf : directory + "/" + leaf;
}

// Lets "." and ".." through, so callers deal with those themselves. The strict size limit leaves
// room for the terminating zero in GetName's buffer.
bool ValidLeaf(const std::string& leaf) {
  return !leaf.empty() && leaf.find('/') == std::string::npos && leaf.size() < B_FILE_NAME_LENGTH;
}

}  // namespace

BEntry::BEntry() = default;

// The constructors drop the status that SetTo returns; it stays in status_, for InitCheck to
// report.
BEntry::BEntry(const char* path, bool traverse) { SetTo(path, traverse); }

BEntry::BEntry(const BDirectory* dir, const char* path, bool traverse) {
  SetTo(dir, path, traverse);
}

BEntry::BEntry(const entry_ref* ref, bool traverse) { SetTo(ref, traverse); }

BEntry::BEntry(const BEntry& other) { *this = other; }

BEntry& BEntry::operator=(const BEntry& other) {
  if (this == &other) return *this;
  // The copy shares the directory's descriptor.
  directory_ = other.directory_;
  leaf_ = other.leaf_;
  path_ = other.path_;
  status_ = other.status_;
  foundKind_ = other.foundKind_;
  foundStatRead_ = other.foundStatRead_;
  foundStat_ = other.foundStat_;
  return *this;
}

BEntry::~BEntry() { Unset(); }

// foundStat_ keeps its old bytes; clearing foundStatRead_ is what stops GetFoundStat from handing
// them out.
void BEntry::Unset() {
  directory_.reset();
  leaf_.clear();
  path_.clear();
  status_ = B_NO_INIT;
  foundKind_ = 0;
  foundStatRead_ = false;
}

// The new EntryDirectory owns directoryFd from here on, so a caller must not close it after this
// call.
status_t BEntry::Adopt(int directoryFd, const std::string& directoryPath, const std::string& leaf) {
  linux_node::RaiseDescriptorLimit();
  return Adopt(std::make_shared<const EntryDirectory>(directoryFd, directoryPath), leaf);
}

// Both arguments are copied before Unset, because they may refer to this entry's own members, as
// when an entry is set to its own sibling.
status_t BEntry::Adopt(const SharedEntryDirectory& directory, const std::string& leaf) {
  SharedEntryDirectory kept = directory;  // may be this entry's own
  std::string name = leaf;
  Unset();
  directory_ = std::move(kept);
  leaf_ = std::move(name);
  // The root's path stays "/" although its leaf is ".", which would otherwise give "/.".
  path_ = IsRoot() ? directory_->Path() : Child(directory_->Path(), leaf_);
  return status_ = B_OK;
}

status_t BEntry::SetToFound(const SharedEntryDirectory& directory, const char* leaf, mode_t kind,
                            const struct stat* ownStat) {
  // "." is refused because IsRoot takes that leaf for the root directory, and ".." because it
  // names no entry of this directory.
  if (directory == nullptr || leaf == nullptr || !ValidLeaf(leaf) || strcmp(leaf, ".") == 0 ||
      strcmp(leaf, "..") == 0) {
    Unset();
    return status_ = B_BAD_VALUE;
  }
  // Has to come before the found fields are set, since Adopt clears them through Unset.
  Adopt(directory, leaf);
  foundKind_ = kind & S_IFMT;
  if (ownStat != nullptr) {
    foundStatRead_ = true;
    foundStat_ = *ownStat;
    // The status is the fuller source, so its type bits replace the kind passed in.
    foundKind_ = ownStat->st_mode & S_IFMT;
  }
  return B_OK;
}

// Passes kind 0 and no status, since nothing has looked at the node; whether it exists shows only
// when it is used.
status_t BEntry::SetToSibling(const BEntry& sibling, const char* leaf) {
  if (sibling.status_ != B_OK || sibling.IsRoot()) {
    Unset();
    return status_ = B_BAD_VALUE;
  }
  return SetToFound(sibling.directory_, leaf, 0, nullptr);
}

bool BEntry::GetFoundStat(struct stat* st) const {
  if (status_ != B_OK || !foundStatRead_ || st == nullptr) return false;
  *st = foundStat_;
  return true;
}

status_t BEntry::SetTo(const char* path, bool traverse) {
  Unset();
  if (path == nullptr) return status_ = B_BAD_VALUE;
  return SetToPath(path, traverse, 0);
}

// Splits the normalized path at its last slash and opens the part before it: "/tmp/a" becomes
// directory "/tmp" and leaf "a". The directory must exist, the leaf need not.
status_t BEntry::SetToPath(const std::string& path, bool traverse, int depth) {
  BPath normalized(path.c_str());
  if (normalized.InitCheck() != B_OK) {
    Unset();
    return status_ = normalized.InitCheck();
  }
  std::string full = normalized.Path();
  // The root has no parent to be a leaf of, so it is held as its own directory with the leaf ".".
  if (full == "/") {
    int fd = open("/", kDirectoryFlags);
    if (fd < 0) return status_ = status_from_last_errno();
    return Adopt(fd, "/", ".");
  }
  size_t slash = full.rfind('/');
  // With the only slash in front, as in "/tmp", the part before it would be empty, so the
  // directory is "/".
  std::string directory = slash == 0 ? "/" : full.substr(0, slash);
  std::string leaf = full.substr(slash + 1);
  int fd = open(directory.c_str(), kDirectoryFlags);
  if (fd < 0) {
    Unset();
    return status_ = status_from_last_errno();
  }
  // Links in the directory part were followed by the open, so the path is asked of the descriptor;
  // the path as given is the fallback.
  std::string canonical;
  if (linux_node::PathOf(fd, &canonical) != B_OK) canonical = directory;
  Adopt(fd, canonical, leaf);
  return traverse ? FollowLeaf(depth) : B_OK;
}

// An absolute path ignores dir's location, though dir must still be valid. A null path stands for
// the directory itself.
status_t BEntry::SetTo(const BDirectory* dir, const char* path, bool traverse) {
  if (dir == nullptr || dir->InitCheck() != B_OK) {
    Unset();
    return status_ = B_BAD_VALUE;
  }
  if (path != nullptr && path[0] == '/') return SetTo(path, traverse);
  std::string basePath = dir->path_;
  return SetToRelative(dir->Fd(), basePath, path == nullptr ? "" : path, traverse);
}

// Steps down one component at a time, holding a single descriptor, current, that is replaced at
// each step. Every way out either closes it or gives it to Adopt.
status_t BEntry::SetToRelative(int baseFd, const std::string& basePath, const std::string& path,
                               bool traverse) {
  std::vector<std::string> components = split_path_components(path);
  for (const std::string& component : components) {
    // All names are checked before anything is opened, so this exit has no descriptor to close.
    if (component.size() >= B_FILE_NAME_LENGTH) {
      Unset();
      return status_ = B_NAME_TOO_LONG;
    }
  }
  // No components means the base directory itself, which is set by path so that it becomes a leaf
  // of its parent.
  if (components.empty()) return SetToPath(basePath, false, 0);
  // Makes a descriptor of our own, because the loop closes current at each step and baseFd belongs
  // to the caller.
  int current = openat(baseFd, ".", kDirectoryFlags);
  if (current < 0) {
    Unset();
    return status_ = status_from_last_errno();
  }
  std::string currentPath = basePath;
  bool pathUnknown = false;
  // Stops before the last component, which is the leaf: for "a/b/c" only "a" and "b" are opened.
  for (size_t i = 0; i + 1 < components.size(); i++) {
    // Every step is taken without following a link.
    int next = openat(current, components[i].c_str(), kDirectoryFlags | O_NOFOLLOW);
    // Saved at once, since the close below may change errno.
    int error = errno;
    close(current);
    if (next < 0) {
      Unset();
      // A refused link is reported like any other component that is not a directory.
      return status_ = status_from_errno(error == ELOOP ? ENOTDIR : error);
    }
    current = next;
    // Appending ".." leaves a path such as "/a/b/..", so the true path is asked of the descriptor
    // after the loop.
    if (components[i] == "..") pathUnknown = true;
    currentPath = Child(currentPath, components[i]);
  }
  if (pathUnknown && linux_node::PathOf(current, &currentPath) != B_OK) {
    close(current);
    Unset();
    return status_ = B_ENTRY_NOT_FOUND;
  }
  const std::string& leaf = components.back();
  // ".." cannot be kept as a leaf; the directory it leads to is opened, its path found, and the
  // entry set from that path.
  if (leaf == "..") {
    int parent = openat(current, "..", kDirectoryFlags);
    close(current);
    std::string parentPath;
    status_t status =
        parent < 0 ? status_from_last_errno() : linux_node::PathOf(parent, &parentPath);
    if (parent >= 0) close(parent);
    if (status != B_OK) {
      Unset();
      return status_ = status;
    }
    return SetToPath(parentPath, false, 0);
  }
  Adopt(current, currentPath, leaf);
  return traverse ? FollowLeaf(0) : B_OK;
}

// Turns the ref's device and inode into a path through the registry, so it works only for
// directories the registry knows.
status_t BEntry::SetTo(const entry_ref* ref, bool traverse) {
  Unset();
  if (ref == nullptr) return status_ = B_BAD_VALUE;
  std::string directory;
  if (!DirectoryRegistry::Shared().Find(ref->device, ref->directory, &directory)) {
    return status_ = B_ENTRY_NOT_FOUND;
  }
  int fd = open(directory.c_str(), kDirectoryFlags);
  if (fd < 0) return status_ = status_from_last_errno();
  struct stat st;
  // Another directory may stand at the remembered path by now, so the opened one must match the
  // ref in both device and inode.
  if (fstat(fd, &st) != 0 || st.st_dev != ref->device || st.st_ino != ref->directory) {
    close(fd);
    return status_ = B_ENTRY_NOT_FOUND;
  }
  if (ref->name == "." || ref->name == "..") {
    close(fd);
    return SetToPath(ref->name == "." ? directory : directory + "/..", traverse, 0);
  }
  if (!ValidLeaf(ref->name)) {
    close(fd);
    return status_ = B_BAD_VALUE;
  }
  Adopt(fd, directory, ref->name);
  return traverse ? FollowLeaf(0) : B_OK;
}

// Replaces the entry by the target of its link, going back through SetToPath until the leaf is no
// link.
status_t BEntry::FollowLeaf(int depth) {
  struct stat st;
  // A leaf that does not exist is no error, as an entry may name something still to be created.
  if (fstatat(DirectoryFd(), leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return B_OK;
  if (!S_ISLNK(st.st_mode)) return B_OK;
  if (depth >= kMaxLinkDepth) {
    Unset();
    return status_ = B_LINK_LIMIT;
  }
  char target[PATH_MAX];
  // readlinkat writes no terminating zero; the byte held back is for the one added below.
  ssize_t length = readlinkat(DirectoryFd(), leaf_.c_str(), target, sizeof(target) - 1);
  if (length < 0) {
    Unset();
    return status_ = status_from_last_errno();
  }
  target[length] = '\0';
  // A relative target counts from the directory that holds the link: "file" in "/d/link" gives
  // "/d/file".
  std::string next = target[0] == '/' ? std::string(target) : Child(DirectoryPath(), target);
  return SetToPath(next, true, depth + 1);
}

bool BEntry::Exists() const {
  struct stat st;
  return GetStat(&st) == B_OK;
}

status_t BEntry::GetStat(struct stat* st) const {
  if (status_ != B_OK) return status_;
  if (st == nullptr) return B_BAD_VALUE;
  if (fstatat(DirectoryFd(), leaf_.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) {
    return status_from_last_errno();
  }
  return B_OK;
}

// O_PATH together with O_NOFOLLOW opens a link itself instead of failing on it. closeIt tells the
// caller that the descriptor is its to close.
status_t BEntry::AcquireNodeFd(int* fd, bool* closeIt) const {
  if (status_ != B_OK) return status_;
  *fd = openat(DirectoryFd(), leaf_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (*fd < 0) return status_from_last_errno();
  *closeIt = true;
  return B_OK;
}

status_t BEntry::Open(int flags, mode_t mode, int* fd) const {
  if (status_ != B_OK) return status_;
  if (fd == nullptr) return B_BAD_VALUE;
  *fd = openat(DirectoryFd(), leaf_.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (*fd < 0) return status_from_last_errno();
  return B_OK;
}

status_t BEntry::GetPath(BPath* path) const {
  if (path == nullptr) return B_BAD_VALUE;
  if (status_ != B_OK) return status_;
  return path->SetTo(path_.c_str());
}

std::string BEntry::PathName() const { return status_ == B_OK ? path_ : std::string(); }

// Also records the directory's path in the registry, without which a BEntry could not be set from
// the ref later.
status_t BEntry::GetRef(entry_ref* ref) const {
  if (ref == nullptr) return B_BAD_VALUE;
  if (status_ != B_OK) return status_;
  dev_t device = 0;
  ino_t directory = 0;
  status_t status = directory_->GetIdentity(&device, &directory);
  if (status != B_OK) return status;
  DirectoryRegistry::Shared().Remember(device, directory, DirectoryPath());
  *ref = entry_ref(device, directory, leaf_.c_str());
  return B_OK;
}

status_t BEntry::GetName(char* buffer) const {
  if (buffer == nullptr) return B_BAD_VALUE;
  if (status_ != B_OK) return status_;
  const char* name = IsRoot() ? "/" : leaf_.c_str();
  snprintf(buffer, B_FILE_NAME_LENGTH, "%s", name);
  return B_OK;
}

status_t BEntry::GetParent(BEntry* parent) const {
  if (parent == nullptr) return B_BAD_VALUE;
  if (status_ != B_OK) return status_;
  if (IsRoot()) return B_ENTRY_NOT_FOUND;
  // SetTo clears the entry before it reads its argument, so an entry that becomes its own parent
  // needs a copy of the path that outlives directory_.
  if (parent == this) {
    std::string directory = DirectoryPath();
    return parent->SetTo(directory.c_str());
  }
  return parent->SetTo(DirectoryPath().c_str());
}

status_t BEntry::GetParent(BDirectory* parent) const {
  if (parent == nullptr) return B_BAD_VALUE;
  if (status_ != B_OK) return status_;
  if (IsRoot()) return B_ENTRY_NOT_FOUND;
  // Opened anew with O_RDONLY, because the O_PATH descriptor held here cannot be used to read the
  // directory.
  int fd = openat(DirectoryFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return status_from_last_errno();
  return parent->Adopt(fd, DirectoryPath());
}

// Resolves the target first and changes this entry only after the rename succeeded, so on failure
// it still names the old place. Afterwards the found kind and status are gone, as target has none.
status_t BEntry::Rename(const char* path, bool clobber) {
  if (status_ != B_OK) return status_;
  if (path == nullptr || path[0] == '\0') return B_BAD_VALUE;
  BEntry target;
  if (path[0] == '/') {
    target.SetTo(path);
  } else {
    target.SetToRelative(DirectoryFd(), DirectoryPath(), path, false);
  }
  if (target.InitCheck() != B_OK) return target.InitCheck();
  if (IsRoot() || target.IsRoot()) return B_NOT_ALLOWED;
  // RENAME_NOREPLACE has the kernel refuse an existing target in the same step as the rename.
  int result = renameat2(DirectoryFd(), leaf_.c_str(), target.DirectoryFd(), target.leaf_.c_str(),
                         clobber ? 0 : RENAME_NOREPLACE);
  if (result != 0 && !clobber && errno == EINVAL) {
    // A file system without RENAME_NOREPLACE.
    if (target.Exists()) return B_FILE_EXISTS;
    result = renameat(DirectoryFd(), leaf_.c_str(), target.DirectoryFd(), target.leaf_.c_str());
  }
  if (result != 0) return status_from_last_errno();
  *this = target;
  return B_OK;
}

// Without a path the entry keeps its leaf: "a" moved to "/d" becomes "/d/a". An absolute path
// leaves dir out of account.
status_t BEntry::MoveTo(BDirectory* dir, const char* path, bool clobber) {
  if (status_ != B_OK) return status_;
  if (dir == nullptr || dir->InitCheck() != B_OK) return B_BAD_VALUE;
  std::string leaf = path == nullptr ? leaf_ : path;
  if (path != nullptr && path[0] == '/') return Rename(path, clobber);
  BPath destination(dir, leaf.c_str());
  if (destination.InitCheck() != B_OK) return destination.InitCheck();
  return Rename(destination.Path(), clobber);
}

status_t BEntry::Remove() {
  if (status_ != B_OK) return status_;
  if (IsRoot()) return B_NOT_ALLOWED;
  if (unlinkat(DirectoryFd(), leaf_.c_str(), 0) == 0) return B_OK;
  // Linux answers EISDIR when a plain unlink meets a directory; only then is it removed as one,
  // which fails unless it is empty.
  if (errno != EISDIR) return status_from_last_errno();
  if (unlinkat(DirectoryFd(), leaf_.c_str(), AT_REMOVEDIR) == 0) return B_OK;
  return status_from_last_errno();
}

// Compares the directory's identity and the leaf, not the paths, so entries reached by different
// paths can be equal. Two entries that are not set are equal too.
bool BEntry::operator==(const BEntry& other) const {
  if (status_ != B_OK || other.status_ != B_OK) return status_ != B_OK && other.status_ != B_OK;
  dev_t myDevice = 0;
  ino_t myDirectory = 0;
  dev_t theirDevice = 0;
  ino_t theirDirectory = 0;
  if (directory_->GetIdentity(&myDevice, &myDirectory) != B_OK ||
      other.directory_->GetIdentity(&theirDevice, &theirDirectory) != B_OK) {
    return false;
  }
  return myDevice == theirDevice && myDirectory == theirDirectory && leaf_ == other.leaf_;
}

status_t get_ref_for_path(const char* path, entry_ref* ref) {
  if (path == nullptr || ref == nullptr) return B_BAD_VALUE;
  BEntry entry(path);
  if (entry.InitCheck() != B_OK) return entry.InitCheck();
  return entry.GetRef(ref);
}
