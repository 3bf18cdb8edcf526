/*
 * Walks a destination path down from the restore root one directory at a time and creates or
 * removes the entry at its end. OpenParent and OpenDirectory split the path, open the root if
 * needed and have OpenChain reuse the part of chain_ that still matches. Both then set
 * parentDepth_, from which Forget, Adopt, NewNodeOwner and LastParent work out the current parent,
 * so one of the two has to succeed first. parentPath_ is a shortcut past all this for siblings.
 */
#include "media/RestoreDestination.h"

#include <cstring>

#include "platform/Entry.h"
#include "platform/NodeMetadata.h"
#include "platform/StorageDefs.h"
#include "platform/TargetDirectory.h"
#include "platform/TargetFile.h"

namespace {

// The last character is kept, so "/a//" becomes "/a" but "///" stays "/".
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool ComponentIsSafe(const std::string& component) {
  return !component.empty() && component != "." && component != ".." &&
         component.size() < B_FILE_NAME_LENGTH;
}

}  // namespace

void RestoreDestination::SetRoot(const std::string& root) {
  std::string normalised = WithoutTrailingSlashes(root.empty() ? "/" : root);
  if (normalised == root_ && rootDirectory_) return;
  root_ = normalised;
  rootDirectory_.reset();
  rootNewOwner_ = NewOwner();
  // The cached levels hang below the old root. parentDepth_ keeps its value: a depth above an
  // empty chain is what LastParent, NewNodeOwner and Adopt take to mean that there is no parent.
  chain_.clear();
  parentPath_.clear();
}

status_t RestoreDestination::SetRoot(const std::string& root, const BDirectory& directory) {
  SetRoot(root);
  auto copy = std::make_unique<BDirectory>(directory);
  // Checked before it is stored, so a bad copy never becomes rootDirectory_.
  if (copy->InitCheck() != B_OK) return copy->InitCheck();
  rootDirectory_ = std::move(copy);
  rootNewOwner_ = NewOwner();
  return B_OK;
}

status_t RestoreDestination::SplitBelowRoot(const char* destination,
                                            std::vector<std::string>* components) const {
  if (destination == nullptr || destination[0] != '/') return B_BAD_VALUE;
  const char* rest = destination + 1;
  if (root_ != "/") {
    size_t rootLength = root_.size();
    // The character after the root must be a slash: with root "/a/b", both "/a/bc/x" and "/a/b"
    // itself are refused.
    if (strncmp(destination, root_.c_str(), rootLength) != 0 || destination[rootLength] != '/')
      return B_BAD_VALUE;
    rest = destination + rootLength + 1;
  }
  components->clear();
  std::string text(rest);
  size_t start = 0;
  for (;;) {
    size_t slash = text.find('/', start);
    std::string component = text.substr(start, slash == std::string::npos ? slash : slash - start);
    // A doubled or trailing slash yields an empty component and is refused here. Success therefore
    // means at least one component, which OpenParent needs for its size() - 1.
    if (!ComponentIsSafe(component)) return B_BAD_VALUE;
    components->push_back(component);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return B_OK;
}

status_t RestoreDestination::OpenRoot() {
  if (rootDirectory_) return B_OK;
  // The root is the folder the user chose; it is reached like any path.
  auto directory = std::make_unique<BDirectory>(root_.c_str());
  if (directory->InitCheck() != B_OK) return directory->InitCheck();
  rootDirectory_ = std::move(directory);
  return B_OK;
}

BDirectory* RestoreDestination::DirectoryAt(size_t depth) { return SharedAt(depth).get(); }

const std::shared_ptr<BDirectory>& RestoreDestination::SharedAt(size_t depth) const {
  // Callers make sure that chain_ holds at least `depth` levels; nothing is checked here.
  return depth == 0 ? rootDirectory_ : chain_[depth - 1].directory;
}

std::shared_ptr<const BDirectory> RestoreDestination::LastParent() const {
  if (chain_.size() < parentDepth_) return nullptr;
  return SharedAt(parentDepth_);
}

status_t RestoreDestination::OpenChain(const std::vector<std::string>& components, size_t depth,
                                       bool makeMissing) {
  size_t kept = 0;
  while (kept < chain_.size() && kept < depth && chain_[kept].name == components[kept]) kept++;
  // With a, b, c open and a, b, d wanted at depth 3, kept is 2: c is dropped and only d is opened.
  // Levels below the wanted depth go too.
  chain_.resize(kept);

  for (size_t level = kept; level < depth; level++) {
    BDirectory* above = DirectoryAt(level);
    const char* name = components[level].c_str();
    auto directory = std::make_unique<TargetDirectory>();
    status_t status = directory->Open(above, name);
    // Made by someone else meanwhile: Create opens what is there now.
    if (status == B_ENTRY_NOT_FOUND && makeMissing)
      status = directory->Create(above, name, nullptr);
    // The levels opened so far stay in the chain, still a valid path from the root for the next
    // call to reuse.
    if (status != B_OK) return status;
    chain_.push_back(Level{components[level], std::move(directory), NewOwner{}});
  }
  return B_OK;
}

bool RestoreDestination::InLastParent(const char* destination, std::string* leaf) const {
  // An entry directly below root "/" has an empty parent path, so it always takes the long way
  // through OpenParent.
  if (parentPath_.empty() || strncmp(destination, parentPath_.c_str(), parentPath_.size()) != 0 ||
      destination[parentPath_.size()] != '/')
    return false;
  const char* rest = destination + parentPath_.size() + 1;
  if (strchr(rest, '/') != nullptr) return false;
  *leaf = rest;
  return ComponentIsSafe(*leaf) && chain_.size() >= parentDepth_;
}

status_t RestoreDestination::OpenParent(const char* destination, BDirectory** parent,
                                        std::string* leaf) {
  // The next node of the folder the last one went into (the common case of
  // a restore in walk order): the chain holds its parent already.
  if (destination != nullptr && InLastParent(destination, leaf)) {
    *parent = DirectoryAt(parentDepth_);
    return B_OK;
  }
  // Cleared first, so that a failure below cannot leave the shortcut pointing at a chain that has
  // since changed.
  parentPath_.clear();
  std::vector<std::string> components;
  status_t status = SplitBelowRoot(destination, &components);
  if (status != B_OK) return status;
  status = OpenRoot();
  if (status != B_OK) return status;
  size_t parentDepth = components.size() - 1;
  status = OpenChain(components, parentDepth, true);
  if (status != B_OK) return status;
  parentDepth_ = parentDepth;
  *parent = DirectoryAt(parentDepth);
  *leaf = components.back();
  // "/a/b/c.txt" has 10 characters and its leaf 5, so 10 - 5 - 1 leaves "/a/b", without the slash.
  parentPath_.assign(destination, strlen(destination) - leaf->size() - 1);
  return B_OK;
}

status_t RestoreDestination::OpenDirectory(const char* destination, BDirectory** directory) {
  parentPath_.clear();
  std::vector<std::string> components;
  status_t status = SplitBelowRoot(destination, &components);
  if (status != B_OK) return status;
  status = OpenRoot();
  if (status != B_OK) return status;
  // Full depth, so the last component is opened as a directory as well.
  status = OpenChain(components, components.size(), false);
  if (status != B_OK) return status;
  // The directory is kept as the parent of the nodes that go into it.
  parentDepth_ = components.size();
  *directory = DirectoryAt(components.size());
  return B_OK;
}

void RestoreDestination::Forget(const std::string& leaf) {
  // chain_[parentDepth_] is the level just below the parent; cutting there drops it and everything
  // beneath it.
  if (chain_.size() > parentDepth_ && chain_[parentDepth_].name == leaf)
    chain_.resize(parentDepth_);
}

BDirectory* RestoreDestination::Adopt(const std::string& leaf,
                                      std::unique_ptr<BDirectory> directory) {
  BDirectory* kept = directory.get();
  if (chain_.size() < parentDepth_) {
    stray_ = std::move(directory);
    return kept;
  }
  // Any sibling open at this depth makes way. OpenChain later finds the new level by its name.
  chain_.resize(parentDepth_);
  chain_.push_back(Level{leaf, std::move(directory), NewOwner{}});
  return kept;
}

bool RestoreDestination::NewNodeOwner(uid_t* owner, gid_t* group) {
  if (chain_.size() < parentDepth_) return false;
  NewOwner* said = parentDepth_ == 0 ? &rootNewOwner_ : &chain_[parentDepth_ - 1].newOwner;
  if (!said->looked) {
    // Set before asking, so that a failure is remembered too and not asked again.
    said->looked = true;
    if (new_node_owner(DirectoryAt(parentDepth_), &said->known, &said->owner, &said->group) != B_OK)
      said->known = false;
  }
  *owner = said->owner;
  *group = said->group;
  return said->known;
}

status_t RestoreDestination::CreateFile(BDirectory* parent, const std::string& leaf,
                                        TargetFile* out, bool* madeNew) {
  const char* name = leaf.c_str();
  if (madeNew != nullptr) *madeNew = false;
  status_t status = out->Create(parent, name, true);
  if (status == B_OK && madeNew != nullptr) *madeNew = true;
  if (status != B_FILE_EXISTS) return status;
  struct stat existing;
  status = parent->GetStatFor(name, &existing);
  if (status != B_OK) return status;
  if (S_ISDIR(existing.st_mode)) return B_IS_A_DIRECTORY;
  // Emptying a file with a link count of 2 would also empty it under its other name, so it is
  // removed and made anew.
  bool replace = !S_ISREG(existing.st_mode) || existing.st_nlink > 1;
  if (!replace) {
    status = out->Create(parent, name, false);
    // Only a denied open falls through to replacement; any other result is final.
    if (status != B_PERMISSION_DENIED) {
      // Until the stored permissions are set, only the owner sees the data.
      if (status == B_OK) out->SetPermissions(S_IRUSR | S_IWUSR);
      return status;
    }
  }
  status = RemoveLeaf(parent, leaf);
  if (status != B_OK) return status;
  // Exclusive again: an entry that appeared since the removal gives B_FILE_EXISTS instead of being
  // opened.
  status = out->Create(parent, name, true);
  if (status == B_OK && madeNew != nullptr) *madeNew = true;
  return status;
}

status_t RestoreDestination::RemoveLeaf(BDirectory* parent, const std::string& leaf) {
  BEntry old(parent, leaf.c_str());
  status_t status = old.Remove();
  if (status != B_OK) return status;
  // Only after the removal has succeeded, since until then the cached directory is still the one
  // on disk.
  Forget(leaf);
  return B_OK;
}
