/*
 * Keeps a map from device and inode to path, and beside it a queue of the same keys, each once, in
 * the order they first came in.
 */
#include "platform/DirectoryRegistry.h"

DirectoryRegistry& DirectoryRegistry::Shared() {
  static DirectoryRegistry registry;
  return registry;
}

void DirectoryRegistry::Remember(dev_t device, ino_t directory, const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  Key key(device, directory);
  auto found = paths_.find(key);
  if (found != paths_.end()) {
    // A known key gets the new path but keeps its place in the queue, so repeated use doesn't save
    // it from being dropped.
    found->second = path;
    return;
  }
  paths_.emplace(key, path);
  order_.push_back(key);
  while (order_.size() > kCapacity) {
    paths_.erase(order_.front());
    order_.pop_front();
  }
}

bool DirectoryRegistry::Find(dev_t device, ino_t directory, std::string* path) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = paths_.find(Key(device, directory));
  if (found == paths_.end()) return false;
  *path = found->second;
  return true;
}
