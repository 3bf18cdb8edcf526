#include "media/RestoreDestination.h"

#include <cstring>

#include "platform/Entry.h"
#include "platform/StorageDefs.h"
#include "platform/TargetFile.h"

namespace {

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
  chain_.clear();
}

status_t RestoreDestination::SplitBelowRoot(const char* destination,
                                            std::vector<std::string>* components) const {
  if (destination == nullptr || destination[0] != '/') return B_BAD_VALUE;
  const char* rest = destination + 1;
  if (root_ != "/") {
    size_t rootLength = root_.size();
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

BDirectory* RestoreDestination::DirectoryAt(size_t depth) {
  return depth == 0 ? rootDirectory_.get() : chain_[depth - 1].directory.get();
}

status_t RestoreDestination::OpenParent(const char* destination, BDirectory** parent,
                                        std::string* leaf) {
  std::vector<std::string> components;
  status_t status = SplitBelowRoot(destination, &components);
  if (status != B_OK) return status;
  status = OpenRoot();
  if (status != B_OK) return status;

  size_t parentDepth = components.size() - 1;
  size_t kept = 0;
  while (kept < chain_.size() && kept < parentDepth && chain_[kept].name == components[kept])
    kept++;
  chain_.resize(kept);

  for (size_t depth = kept; depth < parentDepth; depth++) {
    BDirectory* above = DirectoryAt(depth);
    const char* name = components[depth].c_str();
    auto directory = std::make_unique<BDirectory>(above, name);
    status = directory->InitCheck();
    if (status == B_ENTRY_NOT_FOUND) {
      status = above->CreateDirectory(name, directory.get());
      // Made by someone else meanwhile: open what is there now.
      if (status == B_FILE_EXISTS) status = directory->SetTo(above, name);
    }
    if (status != B_OK) return status;
    chain_.push_back(Level{components[depth], std::move(directory)});
  }
  parentDepth_ = parentDepth;
  *parent = DirectoryAt(parentDepth);
  *leaf = components.back();
  return B_OK;
}

void RestoreDestination::Forget(const std::string& leaf) {
  if (chain_.size() > parentDepth_ && chain_[parentDepth_].name == leaf)
    chain_.resize(parentDepth_);
}

void RestoreDestination::Adopt(const std::string& leaf, const BDirectory& directory) {
  if (chain_.size() < parentDepth_) return;
  chain_.resize(parentDepth_);
  chain_.push_back(Level{leaf, std::make_unique<BDirectory>(directory)});
}

status_t RestoreDestination::CreateFile(BDirectory* parent, const std::string& leaf,
                                        TargetFile* out) {
  const char* name = leaf.c_str();
  status_t status = out->Create(parent, name, true);
  if (status != B_FILE_EXISTS) return status;
  struct stat existing;
  status = parent->GetStatFor(name, &existing);
  if (status != B_OK) return status;
  if (S_ISDIR(existing.st_mode)) return B_IS_A_DIRECTORY;
  bool replace = !S_ISREG(existing.st_mode) || existing.st_nlink > 1;
  if (!replace) {
    status = out->Create(parent, name, false);
    if (status != B_PERMISSION_DENIED) {
      // Until the stored permissions are set, only the owner sees the data.
      if (status == B_OK) out->SetPermissions(S_IRUSR | S_IWUSR);
      return status;
    }
  }
  status = RemoveLeaf(parent, leaf);
  if (status != B_OK) return status;
  return out->Create(parent, name, true);
}

status_t RestoreDestination::RemoveLeaf(BDirectory* parent, const std::string& leaf) {
  BEntry old(parent, leaf.c_str());
  status_t status = old.Remove();
  if (status != B_OK) return status;
  Forget(leaf);
  return B_OK;
}
