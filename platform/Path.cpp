/*
 * Builds and compares absolute path names. The SetTo overloads for directories, entries and refs
 * reduce their argument to a path, and the string overload either takes it unchanged when it is
 * already in normal form or sends it through Normalize. That splits the path into components and
 * asks the file system only where ".." or the normalize flag calls for it. A failed SetTo leaves
 * the path empty with the error as its status, which the accessors check first.
 */
#include "platform/Path.h"

#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Directory.h"
#include "platform/Entry.h"
#include "platform/StorageDefs.h"

namespace {

// Appends components from up to, but not including, to. A base of "/" gets no second slash: "/"
// with usr and lib gives "/usr/lib".
std::string Join(const std::string& base, const std::vector<std::string>& components, size_t from,
                 size_t to) {
  std::string result = base;
  for (size_t i = from; i < to; i++) {
    if (result.empty() || result.back() != '/') result += '/';
    result += components[i];
  }
  return result.empty() ? "/" : result;
}

// realpath needs the whole path to exist. On failure the output is left untouched.
status_t RealPath(const std::string& path, std::string* resolved) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return status_from_last_errno();
  *resolved = buffer;
  return B_OK;
}

status_t Normalize(const std::string& input, bool resolveDirectory, std::string* output) {
  if (input.empty()) return B_BAD_VALUE;
  // An embedded null would end the path early in the C calls that follow.
  if (input.find('\0') != std::string::npos) return B_BAD_VALUE;
  std::string absolute = input;
  if (input[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) return status_from_last_errno();
    absolute = std::string(cwd) + "/" + input;
  }
  std::vector<std::string> components = split_path_components(absolute);
  for (const std::string& component : components) {
    if (component.size() >= B_FILE_NAME_LENGTH) return B_NAME_TOO_LONG;
  }
  std::string base = "/";
  size_t first = 0;
  // Looks for the last "..", because resolving up to there settles the earlier ones too. For
  // "/a/link/../b/c" the part "/a/link/.." is resolved and b and c are appended. Cutting "link/.."
  // out of the text would be wrong if link is a symbolic link, as its parent is then that of the
  // target.
  for (size_t i = components.size(); i-- > 0;) {
    if (components[i] == "..") {
      status_t status = RealPath(Join("/", components, 0, i + 1), &base);
      if (status != B_OK) return status;
      first = i + 1;
      break;
    }
  }
  // Resolves all but the last component, so a leaf that is a link or does not exist is kept as
  // named. Nothing is left to do for "/" or a path ending in "..".
  if (resolveDirectory && components.size() > first) {
    status_t status = RealPath(Join(base, components, first, components.size() - 1), &base);
    if (status != B_OK) return status;
    first = components.size() - 1;
  }
  *output = Join(base, components, first, components.size());
  // The limit includes the terminating null, so the longest path accepted is PATH_MAX - 1 bytes.
  if (output->size() >= PATH_MAX) return B_NAME_TOO_LONG;
  return B_OK;
}

// Whether an absolute path is in the form Normalize gives already: no
// empty, "." or ".." component, no trailing slash, no component too long.
// Paths that entries and walks make are, and are then taken as they are.
bool IsNormalAbsolute(const char* path) {
  if (path[0] != '/') return false;
  if (path[1] == '\0') return true;
  const char* component = path + 1;
  for (;;) {
    // strchrnul points to the terminator when no slash follows, so the last component needs no
    // special case. A trailing slash shows up as a component of length 0.
    const char* end = strchrnul(component, '/');
    size_t length = static_cast<size_t>(end - component);
    if (length == 0 || length >= B_FILE_NAME_LENGTH) return false;
    // Only "." and ".." themselves are refused; names such as ".profile" or "..." pass.
    if (component[0] == '.' && (length == 1 || (length == 2 && component[1] == '.'))) {
      return false;
    }
    if (*end == '\0') return true;
    component = end + 1;
  }
}

}  // namespace

// Drops empty and "." components but keeps "..", whose meaning depends on the file system:
// "/a//./b/../" gives a, b and "..".
std::vector<std::string> split_path_components(const std::string& path) {
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    if (!component.empty() && component != ".") components.push_back(component);
    start = end + 1;
  }
  return components;
}

BPath::BPath() = default;

BPath::BPath(const char* path, const char* leaf, bool normalize) { SetTo(path, leaf, normalize); }

BPath::BPath(const BDirectory* dir, const char* leaf, bool normalize) {
  SetTo(dir, leaf, normalize);
}

BPath::BPath(const BEntry* entry) { SetTo(entry); }

BPath::BPath(const entry_ref* ref) { SetTo(ref); }

// The result cannot be returned here, so callers learn of a failure through InitCheck.
BPath& BPath::operator=(const char* path) {
  SetTo(path);
  return *this;
}

status_t BPath::SetTo(const char* path, const char* leaf, bool normalize) {
  Unset();
  if (path == nullptr) return status_ = B_BAD_VALUE;
  // Avoids splitting and rejoining a path that would come out the same. The check covers only
  // component lengths and form, so the total length is tested separately.
  if (leaf == nullptr && !normalize && IsNormalAbsolute(path)) {
    if (strlen(path) >= PATH_MAX) return status_ = B_NAME_TOO_LONG;
    path_ = path;
    return status_ = B_OK;
  }
  std::string full = path;
  if (leaf != nullptr) {
    // The leaf must be relative; it may still have several components.
    if (leaf[0] == '/') return status_ = B_BAD_VALUE;
    full += "/";
    full += leaf;
  }
  std::string normalized;
  status_ = Normalize(full, normalize, &normalized);
  if (status_ == B_OK) path_ = normalized;
  return status_;
}

status_t BPath::SetTo(const BDirectory* dir, const char* leaf, bool normalize) {
  Unset();
  if (dir == nullptr || dir->InitCheck() != B_OK) return status_ = B_BAD_VALUE;
  BEntry entry;
  status_t status = dir->GetEntry(&entry);
  if (status != B_OK) return status_ = status;
  // Goes from directory to entry to path, then leaves joining and normalizing to the string
  // overload.
  BPath directory(&entry);
  if (directory.InitCheck() != B_OK) return status_ = directory.InitCheck();
  return SetTo(directory.Path(), leaf, normalize);
}

status_t BPath::SetTo(const BEntry* entry) {
  Unset();
  if (entry == nullptr) return status_ = B_BAD_VALUE;
  return status_ = entry->GetPath(this);
}

status_t BPath::SetTo(const entry_ref* ref) {
  Unset();
  if (ref == nullptr) return status_ = B_BAD_VALUE;
  BEntry entry(ref);
  if (entry.InitCheck() != B_OK) return status_ = entry.InitCheck();
  return SetTo(&entry);
}

void BPath::Unset() {
  path_.clear();
  status_ = B_NO_INIT;
}

status_t BPath::Append(const char* path, bool normalize) {
  // Errors found here leave the path as it was, whereas a failure inside SetTo clears it.
  if (status_ != B_OK) return status_;
  if (path == nullptr || path[0] == '/') return B_BAD_VALUE;
  // The copy is needed because SetTo clears path_ before it reads its argument.
  std::string base = path_;
  return SetTo(base.c_str(), path, normalize);
}

const char* BPath::Path() const { return status_ == B_OK ? path_.c_str() : nullptr; }

const char* BPath::Leaf() const {
  if (status_ != B_OK) return nullptr;
  // A valid path has at least the leading slash, so rfind finds one. "/a/b" gives "b", and "/"
  // gives the empty string at its end.
  return path_.c_str() + path_.rfind('/') + 1;
}

status_t BPath::GetParent(BPath* parent) const {
  if (parent == nullptr) return B_BAD_VALUE;
  if (status_ != B_OK) return status_;
  if (path_ == "/") return B_ENTRY_NOT_FOUND;
  size_t slash = path_.rfind('/');
  // For "/a" the only slash is the root itself and must be kept, so the parent is "/" and not an
  // empty string. The separate copy also lets parent be this same object.
  std::string directory = slash == 0 ? "/" : path_.substr(0, slash);
  return parent->SetTo(directory.c_str());
}

bool BPath::operator==(const BPath& other) const {
  // Two paths without a value are equal only if they failed with the same status.
  return status_ == other.status_ && path_ == other.path_;
}

bool BPath::operator==(const char* path) const {
  // An unset path equals a null pointer, matching what Path returns for it.
  if (status_ != B_OK) return path == nullptr;
  return path != nullptr && path_ == path;
}
