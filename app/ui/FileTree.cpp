/*
 * Splits sorted paths into a tree of named nodes and keeps check states consistent up and down it.
 * Nodes refer to items by index, not by pointer, so SetFacts and CheckedItems work with the
 * positions of the vector given to the constructor. Parent pointers lead back to root_ inside the
 * object, so a tree must stay where it was built.
 */
#include "app/ui/FileTree.h"

#include <algorithm>
#include <functional>

#include "store/FileListItem.h"

FileTree::FileTree(const std::vector<FileListItem*>& items) : itemNodes_(items.size(), nullptr) {
  for (size_t i = 0; i < items.size(); i++) {
    const char* path = items[i] != nullptr ? items[i]->path : nullptr;
    if (path == nullptr) continue;
    Node* node = &root_;
    std::string text(path);
    size_t start = 0;
    while (start < text.size()) {
      size_t slash = text.find('/', start);
      if (slash == std::string::npos) slash = text.size();
      // Empty parts are skipped: "/home/a.txt" gives "home" and then "a.txt", and doubled or
      // trailing slashes add no node. A path of slashes alone stays at root_ and gets no item
      // index.
      if (slash > start) node = ChildNamed(node, text.substr(start, slash - start));
      start = slash + 1;
    }
    if (node != &root_) {
      node->item = (int)i;
      itemNodes_[i] = node;
    }
  }
}

bool FileTree::SetFacts(int item, int64 size, int32 mtime) {
  if (item < 0 || (size_t)item >= itemNodes_.size() || itemNodes_[(size_t)item] == nullptr)
    return false;
  Node* node = itemNodes_[(size_t)item];
  node->hasFacts = true;
  node->size = size;
  node->mtime = mtime;
  return true;
}

// Sorted input: a child of this name, if any, is the folder's last one.
FileTree::Node* FileTree::ChildNamed(Node* folder, const std::string& name) {
  if (!folder->children.empty() && folder->children.back()->name == name)
    return folder->children.back().get();
  // Nodes are allocated one by one, so the pointers in parent, itemNodes_ and the model's indexes
  // stay valid while the children vector grows.
  auto child = std::make_unique<Node>();
  child->name = name;
  child->parent = folder;
  child->row = (int)folder->children.size();
  folder->children.push_back(std::move(child));
  nodes_++;
  return folder->children.back().get();
}

void FileTree::SetBelow(Node* node, Check check) {
  node->check = check;
  for (auto& child : node->children) SetBelow(child.get(), check);
}

void FileTree::Recount(Node* folder) {
  bool all = true;
  bool none = true;
  for (auto& child : folder->children) {
    all = all && child->check == kChecked;
    none = none && child->check == kUnchecked;
  }
  // One checked and one unchecked child give kPartly, and so does a single partly checked child,
  // as it clears both flags. Without children the result would be kChecked, but SetCheck calls
  // this just for parents.
  folder->check = all ? kChecked : none ? kUnchecked : kPartly;
}

void FileTree::SetCheck(Node* node, bool checked) {
  SetBelow(node, checked ? kChecked : kUnchecked);
  // Goes from the nearest folder up to the root, because each Recount relies on the state of the
  // level below.
  for (Node* folder = node->parent; folder != nullptr; folder = folder->parent) Recount(folder);
}

std::vector<int> FileTree::CheckedItems() const {
  std::vector<int> checked;
  std::function<void(const Node*)> walk = [&](const Node* node) {
    // A folder partly checked counts when it is an entry itself: its
    // restore makes the folder for the files chosen below it.
    if (node->item >= 0 && node->check != kUnchecked) checked.push_back(node->item);
    for (const auto& child : node->children) walk(child.get());
  };
  walk(&root_);
  std::sort(checked.begin(), checked.end());
  return checked;
}
