/*
 * Opens directories, looks up and walks what is in them, and creates entries below them. The
 * node's descriptor stands for the directory, and path_ keeps the path it was opened by for
 * building entries and refs. Opening by path or by entry stores that path in DirectoryRegistry,
 * and opening by node_ref looks it up there. Iteration runs on a second descriptor owned by
 * stream_, opened at the first NextName. A failed SetTo leaves the object unset, with the reason
 * in InitCheck.
 */
#include "platform/Directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/DirectoryRegistry.h"
#include "platform/Entry.h"
#include "platform/File.h"
#include "platform/LinuxNode.h"
#include "platform/Path.h"
#include "platform/SymLink.h"

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Whatever is neither a directory nor a link counts as a file, devices and sockets included.
bool KindMatches(mode_t mode, int32 nodeFlags) {
  if (S_ISDIR(mode)) return nodeFlags & B_DIRECTORY_NODE;
  if (S_ISLNK(mode)) return nodeFlags & B_SYMLINK_NODE;
  return nodeFlags & B_FILE_NODE;
}

}  // namespace

BDirectory::BDirectory() = default;

// A constructor can't return the status of SetTo, so callers have to ask InitCheck.
BDirectory::BDirectory(const entry_ref* ref) { SetTo(ref); }

BDirectory::BDirectory(const node_ref* ref) { SetTo(ref); }

BDirectory::BDirectory(const BEntry* entry) { SetTo(entry); }

BDirectory::BDirectory(const char* path) { SetTo(path); }

BDirectory::BDirectory(const BDirectory* dir, const char* path) { SetTo(dir, path); }

BDirectory::BDirectory(const BDirectory& other) : BNode() { *this = other; }

BDirectory& BDirectory::operator=(const BDirectory& other) {
  if (this == &other) return *this;
  Unset();
  // A copy of a failed directory fails with the same status.
  if (other.InitCheck() != B_OK) {
    Fail(other.InitCheck());
    return *this;
  }
  // A fresh descriptor, so that the copy iterates on its own.
  int fd = openat(other.Fd(), ".", kOpenFlags);
  if (fd < 0) {
    Fail(status_from_last_errno());
    return *this;
  }
  Adopt(fd, other.path_);
  return *this;
}

BDirectory::~BDirectory() { Unset(); }

// stream_ has a descriptor of its own, so closedir leaves the one held by the node for
// BNode::Unset to deal with.
void BDirectory::Unset() {
  if (stream_ != nullptr) closedir(stream_);
  stream_ = nullptr;
  path_.clear();
  BNode::Unset();
}

// Takes ownership of fd. path must not refer to this object's own path_, because Unset clears that
// before it is copied.
status_t BDirectory::Adopt(int fd, const std::string& path) {
  linux_node::RaiseDescriptorLimit();
  Unset();
  BNode::Adopt(fd, false);
  path_ = path;
  return B_OK;
}

status_t BDirectory::SetTo(const entry_ref* ref) {
  BEntry entry(ref);
  return SetTo(&entry);
}

status_t BDirectory::SetTo(const node_ref* ref) {
  Unset();
  if (ref == nullptr) return Fail(B_BAD_VALUE);
  std::string path;
  if (!DirectoryRegistry::Shared().Find(ref->device, ref->node, &path)) {
    return Fail(B_ENTRY_NOT_FOUND);
  }
  int fd = open(path.c_str(), kOpenFlags);
  if (fd < 0) return Fail(status_from_last_errno());
  struct stat st;
  // The remembered path may lead to another directory by now, after a rename or a new mount. Only
  // the same device and inode prove that it is still the one meant; otherwise the ref counts as
  // not found.
  if (fstat(fd, &st) != 0 || st.st_dev != ref->device || st.st_ino != ref->node) {
    close(fd);
    return Fail(B_ENTRY_NOT_FOUND);
  }
  return Adopt(fd, path);
}

status_t BDirectory::SetTo(const BEntry* entry) {
  Unset();
  if (entry == nullptr) return Fail(B_BAD_VALUE);
  if (entry->InitCheck() != B_OK) return Fail(entry->InitCheck());
  int fd = -1;
  status_t status = entry->Open(kOpenFlags, 0, &fd);
  // A B_LINK_LIMIT from the entry is passed on as B_NOT_A_DIRECTORY, so to the caller a link is
  // just one more thing that is not a directory.
  if (status != B_OK) return Fail(status == B_LINK_LIMIT ? B_NOT_A_DIRECTORY : status);
  BPath path;
  entry->GetPath(&path);
  Adopt(fd, path.Path() != nullptr ? path.Path() : "");
  struct stat st;
  if (fstat(fd, &st) == 0) DirectoryRegistry::Shared().Remember(st.st_dev, st.st_ino, path_);
  return B_OK;
}

status_t BDirectory::SetTo(const char* path) {
  Unset();
  if (path == nullptr) return Fail(B_BAD_VALUE);
  BPath normalized(path);
  if (normalized.InitCheck() != B_OK) return Fail(normalized.InitCheck());
  int fd = open(normalized.Path(), kOpenFlags);
  if (fd < 0) return Fail(status_from_last_errno());
  std::string canonical;
  // The open may have followed links, so the path is asked of the descriptor. The normalized input
  // serves only when that fails.
  if (linux_node::PathOf(fd, &canonical) != B_OK) canonical = normalized.Path();
  Adopt(fd, canonical);
  struct stat st;
  if (fstat(fd, &st) == 0) DirectoryRegistry::Shared().Remember(st.st_dev, st.st_ino, path_);
  return B_OK;
}

status_t BDirectory::SetTo(const BDirectory* dir, const char* path) {
  BEntry entry(dir, path);
  return SetTo(&entry);
}

// Goes by the path kept since opening, not by the descriptor.
status_t BDirectory::GetEntry(BEntry* entry) const {
  if (entry == nullptr) return B_BAD_VALUE;
  if (InitCheck() != B_OK) return InitCheck();
  return entry->SetTo(path_.c_str());
}

bool BDirectory::IsRootDirectory() const {
  if (InitCheck() != B_OK) return false;
  struct statx info;
  // The empty path with AT_EMPTY_PATH asks about the descriptor itself. The mask is 0 because only
  // the attributes matter here.
  if (statx(Fd(), "", AT_EMPTY_PATH, 0, &info) != 0) return false;
  // The attributes mask tells whether the kernel reports mount roots at all; if not, the answer is
  // false. The root of any mounted file system counts, not just "/".
  return (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
         (info.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

status_t BDirectory::FindEntry(const char* path, BEntry* entry, bool traverse) const {
  if (path == nullptr || entry == nullptr) return B_BAD_VALUE;
  if (InitCheck() != B_OK) return InitCheck();
  status_t status = entry->SetTo(this, path, traverse);
  if (status != B_OK) return status;
  // An entry can be set to a name that doesn't exist yet, so existence is checked separately. On
  // failure the caller's entry is left unset.
  if (!entry->Exists()) {
    entry->Unset();
    return B_ENTRY_NOT_FOUND;
  }
  return B_OK;
}

bool BDirectory::Contains(const char* path, int32 nodeFlags) const {
  if (path == nullptr || InitCheck() != B_OK) return false;
  BEntry entry;
  if (path[0] == '/') {
    if (entry.SetTo(path) != B_OK) return false;
    return Contains(&entry, nodeFlags);
  }
  struct stat st;
  if (FindEntry(path, &entry) != B_OK || entry.GetStat(&st) != B_OK) return false;
  return KindMatches(st.st_mode, nodeFlags);
}

bool BDirectory::Contains(const BEntry* entry, int32 nodeFlags) const {
  if (entry == nullptr || InitCheck() != B_OK) return false;
  BPath entryPath;
  struct stat st;
  if (entry->GetPath(&entryPath) != B_OK || entry->GetStat(&st) != B_OK) return false;
  // The slash at the end keeps siblings apart: for "/a/b" the prefix is "/a/b/", which "/a/bc"
  // doesn't match. "/" already ends in one. The directory itself is not inside itself: "/a/b" has
  // 4 characters and the prefix 5.
  std::string prefix = path_ == "/" ? "/" : path_ + "/";
  std::string candidate = entryPath.Path();
  if (candidate.size() <= prefix.size() || candidate.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  return KindMatches(st.st_mode, nodeFlags);
}

status_t BDirectory::GetStatFor(const char* path, struct stat* st) const {
  if (path == nullptr || st == nullptr) return B_BAD_VALUE;
  if (InitCheck() != B_OK) return InitCheck();
  BEntry entry(this, path);
  if (entry.InitCheck() != B_OK) return entry.InitCheck();
  return entry.GetStat(st);
}

status_t BDirectory::NextName(std::string* name) {
  if (InitCheck() != B_OK) return InitCheck();
  if (stream_ == nullptr) {
    // Opened anew rather than duplicated, as a duplicate would share its read position with the
    // original. After fdopendir succeeds the stream owns the descriptor; only on failure is it
    // closed here.
    int fd = openat(Fd(), ".", kOpenFlags);
    if (fd < 0) return status_from_last_errno();
    stream_ = fdopendir(fd);
    if (stream_ == nullptr) {
      status_t status = status_from_last_errno();
      close(fd);
      return status;
    }
  }
  for (;;) {
    // readdir returns null both at the end and on an error and sets errno only for the error, so
    // errno has to be cleared first.
    errno = 0;
    struct dirent* item = readdir(stream_);
    if (item == nullptr) return errno == 0 ? B_ENTRY_NOT_FOUND : status_from_last_errno();
    std::string leaf = item->d_name;
    if (leaf == "." || leaf == "..") continue;
    *name = leaf;
    return B_OK;
  }
}

status_t BDirectory::GetNextEntry(BEntry* entry, bool traverse) {
  if (entry == nullptr) return B_BAD_VALUE;
  std::string name;
  status_t status = NextName(&name);
  if (status != B_OK) return status;
  return entry->SetTo(this, name.c_str(), traverse);
}

status_t BDirectory::GetNextRef(entry_ref* ref) {
  if (ref == nullptr) return B_BAD_VALUE;
  std::string name;
  status_t status = NextName(&name);
  if (status != B_OK) return status;
  struct stat st;
  if (fstat(Fd(), &st) != 0) return status_from_last_errno();
  // A ref holds the directory's device and inode and the leaf, but no path. Storing the path on
  // each call lets the ref be resolved even if the registry had dropped this directory.
  DirectoryRegistry::Shared().Remember(st.st_dev, st.st_ino, path_);
  *ref = entry_ref(st.st_dev, st.st_ino, name.c_str());
  return B_OK;
}

status_t BDirectory::Rewind() {
  if (InitCheck() != B_OK) return InitCheck();
  // Without a stream nothing has been read yet, and the first NextName starts at the beginning
  // anyway.
  if (stream_ != nullptr) rewinddir(stream_);
  return B_OK;
}

int32 BDirectory::CountEntries() const {
  if (InitCheck() != B_OK) return InitCheck();
  // Counts on a copy with its own stream, so an iteration under way keeps its place. A directory
  // that isn't open gives its status in place of a count.
  BDirectory copy(*this);
  int32 count = 0;
  std::string name;
  while (copy.NextName(&name) == B_OK) count++;
  return count;
}

status_t BDirectory::CreateFile(const char* path, BFile* file, bool failIfExists) {
  if (path == nullptr) return B_BAD_VALUE;
  if (InitCheck() != B_OK) return InitCheck();
  uint32 mode = B_READ_WRITE | B_CREATE_FILE | (failIfExists ? B_FAIL_IF_EXISTS : B_ERASE_FILE);
  BFile created;
  // With no file given, a local one does the creating and goes away on return.
  BFile* target = file != nullptr ? file : &created;
  return target->SetTo(this, path, mode);
}

status_t BDirectory::CreateDirectory(const char* path, BDirectory* dir) {
  if (path == nullptr) return B_BAD_VALUE;
  if (InitCheck() != B_OK) return InitCheck();
  BEntry entry(this, path);
  if (entry.InitCheck() != B_OK) return entry.InitCheck();
  // The entry has resolved the folders above, so only the leaf is left for mkdirat, which fails
  // with EEXIST for whatever is there, even a dangling link. The umask narrows 0777.
  if (mkdirat(entry.DirectoryFd(), entry.leaf_.c_str(), 0777) != 0) {
    return status_from_last_errno();
  }
  return dir != nullptr ? dir->SetTo(&entry) : B_OK;
}

status_t BDirectory::CreateSymLink(const char* path, const char* linkToPath, BSymLink* link) {
  if (path == nullptr || linkToPath == nullptr) return B_BAD_VALUE;
  if (InitCheck() != B_OK) return InitCheck();
  BEntry entry(this, path);
  if (entry.InitCheck() != B_OK) return entry.InitCheck();
  // linkToPath is stored as given; its target need not exist.
  if (symlinkat(linkToPath, entry.DirectoryFd(), entry.leaf_.c_str()) != 0) {
    return status_from_last_errno();
  }
  return link != nullptr ? link->SetTo(&entry) : B_OK;
}

status_t create_directory(const char* path, mode_t mode) {
  if (path == nullptr || path[0] != '/') return B_BAD_VALUE;
  std::string made;
  for (const std::string& component : split_path_components(path)) {
    made += "/" + component;
    // EEXIST is also what a plain file gives. In the middle of the path the next mkdir then fails;
    // at the end the check below finds it.
    if (mkdir(made.c_str(), mode) != 0 && errno != EEXIST) return status_from_last_errno();
  }
  struct stat st;
  // "/" has no components, so made stays empty. stat follows links, so a link to a directory is
  // accepted.
  if (stat(made.empty() ? "/" : made.c_str(), &st) != 0) return status_from_last_errno();
  return S_ISDIR(st.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
}
