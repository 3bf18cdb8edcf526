// Remembers the paths of directories that entry_refs and node_refs have
// named, so that a ref (device, directory inode, leaf) can be turned back
// into a path: Linux offers no unprivileged way to open a node by inode.
// A ref whose directory this process never named through a BEntry,
// BDirectory or get_ref_for_path cannot be resolved (B_ENTRY_NOT_FOUND).
// Bounded: the oldest entries are forgotten beyond kCapacity.
// Threads: one per process (Shared()), locked; any thread may use it.
#pragma once

#include <sys/types.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/SupportDefs.h"

class DirectoryRegistry {
 public:
  static constexpr size_t kCapacity = 65536;

  static DirectoryRegistry& Shared();

  void Remember(dev_t device, ino_t directory, const std::string& path);
  // The remembered path, when there is one.
  bool Find(dev_t device, ino_t directory, std::string* path) const;

 private:
  using Key = std::pair<dev_t, ino_t>;
  mutable std::mutex lock_;
  std::map<Key, std::string> paths_;
  std::deque<Key> order_;
};
