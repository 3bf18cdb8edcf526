#include "platform/Query.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "platform/ChangeCutoff.h"
#include "platform/Entry.h"
#include "platform/FilterDirectory.h"
#include "platform/MountTable.h"
#include "platform/Node.h"
#include "platform/Volume.h"

namespace {

// Reads an attribute's type and value through the typed attribute scheme.
bool read_node_attribute(BNode& node, const char* name, type_code* type, std::string* value) {
  attr_info info;
  if (node.InitCheck() != B_OK || node.GetAttrInfo(name, &info) != B_OK) return false;
  value->resize(static_cast<size_t>(info.size));
  ssize_t read = node.ReadAttr(name, info.type, 0, value->data(), value->size());
  if (read < 0) return false;
  value->resize(static_cast<size_t>(read));
  *type = info.type;
  return true;
}

// A real node as a query candidate. Size and times come from the node's own
// status, read once: a symbolic link is described by itself, not by its
// target.
class NodeCandidate : public QueryCandidate {
 public:
  bool GetStat(int64* size, int64* modified) override {
    struct stat st;
    if (!OwnStat(&st)) return false;
    *size = st.st_size;
    *modified = st.st_mtime;
    return true;
  }
  // Whether the node changed at or after since (0: no cut-off); a node
  // whose status cannot be read has not.
  bool ChangedSince(time_t since) {
    if (since == 0) return true;
    struct stat st;
    return OwnStat(&st) && changed_at_or_after(st, since);
  }

 protected:
  virtual bool OwnStat(struct stat* st) = 0;
};

// The current entry of a walk as a query candidate.
class WalkCandidate : public NodeCandidate {
 public:
  explicit WalkCandidate(VolumeWalk& walk) : walk_(walk) {}
  const char* Name() override { return walk_.Name(); }
  bool ReadAttribute(const char* name, type_code* type, std::string* value) override {
    if (!nodeOpened_) {
      nodeOpened_ = true;
      walk_.GetNode(&node_);
    }
    return read_node_attribute(node_, name, type, value);
  }
  bool KnownReachable() override { return walk_.KnownReachable(); }

 protected:
  bool OwnStat(struct stat* st) override { return walk_.GetOwnStat(st) == B_OK; }

 private:
  VolumeWalk& walk_;
  BNode node_;
  bool nodeOpened_ = false;
};

// A node named by its path (a filter directory's own entry), links not
// followed, as the walk of its parent would meet it.
class PathCandidate : public NodeCandidate {
 public:
  explicit PathCandidate(const std::string& path)
      : path_(path), leaf_(path.substr(path.rfind('/') + 1)) {}
  const char* Name() override { return leaf_.c_str(); }
  bool ReadAttribute(const char* name, type_code* type, std::string* value) override {
    if (!nodeOpened_) {
      nodeOpened_ = true;
      node_.SetTo(path_.c_str());
    }
    return read_node_attribute(node_, name, type, value);
  }

 protected:
  bool OwnStat(struct stat* st) override {
    if (!statRead_) {
      statRead_ = true;
      statFound_ = lstat(path_.c_str(), &st_) == 0;
    }
    if (statFound_) *st = st_;
    return statFound_;
  }

 private:
  std::string path_;
  std::string leaf_;
  BNode node_;
  bool nodeOpened_ = false;
  bool statRead_ = false;
  bool statFound_ = false;
  struct stat st_ {};
};

// The predicate first (by name alone where it can), then the run's cut-off.
bool selects(const QueryPredicate& predicate, time_t changedSince, NodeCandidate& candidate) {
  return predicate.Evaluate(candidate) && candidate.ChangedSince(changedSince);
}

// Whether path is written the way a walk names entries: absolute, without
// empty, "." or ".." components and without a trailing slash.
bool is_walk_path(const std::string& path) {
  if (path.size() < 2 || path[0] != '/' || path.back() == '/') return false;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") return false;
    start = end + 1;
  }
  return true;
}

// The components of path below directory (path lies in it); empty when it
// is the directory itself.
std::vector<std::string> components_below(const std::string& directory, const std::string& path) {
  std::vector<std::string> components;
  size_t start = directory == "/" ? 1 : directory.size() + 1;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

bool lies_in(const std::string& directory, const std::string& path) {
  if (directory == "/") return !path.empty() && path[0] == '/';
  return filter_directory_accepts(directory.c_str(), path.c_str());
}

}  // namespace

status_t BQuery::SetPredicate(const char* expression) {
  if (fetched_) return B_NOT_ALLOWED;
  return predicate_.SetTo(expression);
}

status_t BQuery::GetPredicate(char* buffer, size_t length) const {
  if (!predicate_.IsSet()) return B_NO_INIT;
  if (buffer == nullptr || length <= predicate_.Text().size()) return B_BAD_VALUE;
  memcpy(buffer, predicate_.Text().c_str(), predicate_.Text().size() + 1);
  return B_OK;
}

size_t BQuery::PredicateLength() const {
  return predicate_.IsSet() ? predicate_.Text().size() + 1 : 0;
}

status_t BQuery::SetVolume(const BVolume* volume) {
  if (fetched_) return B_NOT_ALLOWED;
  if (volume == nullptr || volume->InitCheck() != B_OK) {
    hasVolume_ = false;
    return B_BAD_VALUE;
  }
  hasVolume_ = true;
  device_ = volume->Device();
  return B_OK;
}

status_t BQuery::SetFilterDirectories(const std::vector<std::string>& directories) {
  if (fetched_) return B_NOT_ALLOWED;
  filterDirectories_ = directories;
  return B_OK;
}

status_t BQuery::AddFilterDirectory(const char* directory) {
  if (fetched_) return B_NOT_ALLOWED;
  filterDirectories_.emplace_back(directory != nullptr ? directory : "");
  return B_OK;
}

status_t BQuery::SetChangedSince(time_t since) {
  if (fetched_) return B_NOT_ALLOWED;
  changedSince_ = since;
  return B_OK;
}

status_t BQuery::Clear() {
  predicate_.Unset();
  changedSince_ = 0;
  hasVolume_ = false;
  device_ = 0;
  mountPoint_.clear();
  filterDirectories_.clear();
  fetched_ = false;
  roots_.clear();
  nextRoot_ = 0;
  walking_ = false;
  walk_.Stop();
  return B_OK;
}

status_t BQuery::Fetch() {
  if (fetched_) return B_NOT_ALLOWED;
  if (!predicate_.IsSet() || !hasVolume_) return B_NO_INIT;
  BVolume volume(device_);
  if (volume.InitCheck() != B_OK) return B_BAD_VALUE;
  if (predicate_.NamesAttributes() && !volume.KnowsAttr()) return B_ENTRY_NOT_FOUND;
  MountEntry mount;
  if (MountTable::Find(device_, &mount) != B_OK) return B_BAD_VALUE;
  mountPoint_ = mount.mountPoint;
  PlanRoots();
  fetched_ = true;
  return B_OK;
}

// A walk of the whole volume returns an entry P/L exactly when it descends
// into P, and it descends into a directory when it reaches it through real
// directories (no links) on the volume's own mount, each of which it can
// read. A filter directory D keeps the entries D and D/...: so the entry D
// is a candidate when the whole walk descends into D's parent and D exists,
// and D's subtree is walked when D is such a directory itself. A filter
// directory that lies in another one adds nothing; one that holds the
// volume's root keeps the whole volume.
void BQuery::PlanRoots() {
  roots_.clear();
  nextRoot_ = 0;
  walking_ = false;
  Root whole;
  whole.path = mountPoint_;
  whole.descend = true;
  if (filterDirectories_.empty()) {
    roots_.push_back(whole);
    return;
  }
  for (const std::string& directory : filterDirectories_) {
    // Every entry of the volume is named mountPoint/...: a directory that
    // accepts all such paths keeps the whole volume.
    bool keepsAll = mountPoint_ == "/"
                        ? directory.empty()
                        : filter_directory_accepts(directory.c_str(), mountPoint_.c_str());
    if (keepsAll) {
      roots_.assign(1, whole);
      return;
    }
  }
  for (size_t i = 0; i < filterDirectories_.size(); i++) {
    const std::string& directory = filterDirectories_[i];
    bool covered = false;
    for (size_t j = 0; j < filterDirectories_.size() && !covered; j++) {
      if (j == i) continue;
      const std::string& other = filterDirectories_[j];
      covered = filter_directory_accepts(other.c_str(), directory.c_str()) &&
                (other != directory || j < i);
    }
    if (covered || !is_walk_path(directory) || !lies_in(mountPoint_, directory)) continue;
    size_t slash = directory.rfind('/');
    std::string parent = slash == 0 ? std::string(1, '/') : directory.substr(0, slash);
    if (!WholeWalkReaches(parent)) continue;
    struct stat st;
    if (lstat(directory.c_str(), &st) != 0) continue;
    Root root;
    root.path = directory;
    root.candidate = true;
    root.descend = S_ISDIR(st.st_mode) && WholeWalkReaches(directory);
    roots_.push_back(root);
  }
}

bool BQuery::WholeWalkReaches(const std::string& directory) const {
  if (!lies_in(mountPoint_, directory) && directory != mountPoint_) return false;
  int fd = open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  uint64 rootMount = 0;
  bool knowsMount = VolumeWalk::MountIdOf(fd, "", &rootMount);
  for (const std::string& component : components_below(mountPoint_, directory)) {
    struct stat st;
    uint64 mount = 0;
    bool reached = fstatat(fd, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISDIR(st.st_mode) && st.st_dev == device_;
    if (reached && knowsMount) {
      reached = VolumeWalk::MountIdOf(fd, component.c_str(), &mount) && mount == rootMount;
    }
    int next = reached
                   ? openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                   : -1;
    close(fd);
    if (next < 0) return false;
    fd = next;
  }
  close(fd);
  return true;
}

status_t BQuery::GetNextEntry(BEntry* entry, bool traverse) {
  if (entry == nullptr) return B_BAD_VALUE;
  if (!fetched_) return B_NO_INIT;
  for (;;) {
    if (walking_) {
      if (walk_.Next() == B_OK) {
        WalkCandidate candidate(walk_);
        if (selects(predicate_, changedSince_, candidate)) return walk_.GetEntry(entry, traverse);
        continue;
      }
      walking_ = false;
      walk_.Stop();
    }
    if (nextRoot_ >= roots_.size()) return B_ENTRY_NOT_FOUND;
    Root& root = roots_[nextRoot_];
    if (root.candidate) {
      root.candidate = false;
      PathCandidate candidate(root.path);
      if (selects(predicate_, changedSince_, candidate)) {
        return entry->SetTo(root.path.c_str(), traverse);
      }
    }
    nextRoot_++;
    if (root.descend) {
      walk_.StartAt(device_, {root.path});
      walking_ = true;
    }
  }
}

status_t BQuery::GetNextRef(entry_ref* ref) {
  if (ref == nullptr) return B_BAD_VALUE;
  BEntry entry;
  status_t status = GetNextEntry(&entry);
  if (status != B_OK) return status;
  return entry.GetRef(ref);
}
