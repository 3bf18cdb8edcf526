// entry_ref: names a directory entry as (device, parent directory inode, leaf name).
#pragma once

#include <sys/types.h>
#include <string>

struct entry_ref {
  entry_ref() = default;
  entry_ref(dev_t dev, ino_t dir, const char* leaf)
      : device(dev), directory(dir), name(leaf ? leaf : "") {}

  // Two refs are equal when device, directory and name all are.
  bool operator==(const entry_ref& other) const {
    return device == other.device && directory == other.directory && name == other.name;
  }
  bool operator!=(const entry_ref& other) const { return !(*this == other); }

  dev_t device = 0;
  ino_t directory = 0;
  std::string name;
};

// node_ref: names a node as (device, inode).
struct node_ref {
  node_ref() = default;
  node_ref(dev_t dev, ino_t ino) : device(dev), node(ino) {}
  bool operator==(const node_ref& other) const {
    return device == other.device && node == other.node;
  }
  bool operator!=(const node_ref& other) const { return !(*this == other); }

  dev_t device = 0;
  ino_t node = 0;
};
