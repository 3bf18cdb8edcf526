// FileTree: an event's file list as a tree of folders, built on a helper
// thread from the items sorted by path (the items stay the caller's). Every
// entry of the list is a node; a folder the list does not hold itself
// (the folders above the backed-up ones) is a node without an item. Each
// node is checked, unchecked or, for a folder, partly checked; checking a
// folder checks everything below it. A node may also know its size and
// modification time, read from its record on the medium.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/SupportDefs.h"

class FileListItem;

class FileTree {
 public:
  enum Check { kUnchecked, kPartly, kChecked };
  struct Node {
    std::string name;
    Node* parent = nullptr;
    int row = 0;    // its place among its parent's children
    int item = -1;  // its index in the items, -1 for a folder the list does not hold
    Check check = kChecked;
    bool hasFacts = false;  // size and mtime were read from its record
    int64 size = 0;
    int32 mtime = 0;
    std::vector<std::unique_ptr<Node>> children;
  };

  // items sorted by path (SortFileListItemsByPath).
  explicit FileTree(const std::vector<FileListItem*>& items);

  const Node* Root() const { return &root_; }
  Node* Root() { return &root_; }
  int CountNodes() const { return nodes_; }

  // Sets the node and everything below it, then its folders above to what
  // their children say.
  void SetCheck(Node* node, bool checked);
  // Gives the node of item `item` its size and time; false when no node
  // holds that item.
  bool SetFacts(int item, int64 size, int32 mtime);
  // The indices of the checked items, in item order.
  std::vector<int> CheckedItems() const;

 private:
  Node* ChildNamed(Node* folder, const std::string& name);
  static void SetBelow(Node* node, Check check);
  static void Recount(Node* folder);

  Node root_;
  int nodes_ = 0;
  std::vector<Node*> itemNodes_;  // the node of each item, by item index
};
