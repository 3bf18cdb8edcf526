// MList<T>: the system's typed list of pointers. It never owns its items:
// an owner deletes them (BListDeleter on each, or by hand) before the list.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/SupportDefs.h"

template <typename T>
class MList {
 public:
  MList() = default;
  MList(const MList&) = default;
  MList& operator=(const MList&) = default;

  bool AddItem(T item) {
    items_.push_back(item);
    return true;
  }
  bool AddItem(T item, int32 index) {
    if (index < 0 || size_t(index) > items_.size()) return false;
    items_.insert(items_.begin() + index, item);
    return true;
  }
  // The item at index, or a null item when index is out of range.
  T ItemAt(int32 index) const {
    return index >= 0 && size_t(index) < items_.size() ? items_[size_t(index)] : T();
  }
  // Takes the item out of the list and returns it; null when out of range.
  T RemoveItem(int32 index) {
    if (index < 0 || size_t(index) >= items_.size()) return T();
    T item = items_[size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
  }
  bool RemoveItem(T item) {
    int32 index = IndexOf(item);
    if (index < 0) return false;
    RemoveItem(index);
    return true;
  }
  int32 IndexOf(T item) const {
    for (size_t i = 0; i < items_.size(); i++) {
      if (items_[i] == item) return int32(i);
    }
    return -1;
  }
  bool HasItem(T item) const { return IndexOf(item) >= 0; }
  int32 CountItems() const { return int32(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  // Forgets all items without deleting them.
  void MakeEmpty() { items_.clear(); }
  // Calls function on each item in order; stops when it returns true.
  void DoForEach(bool (*function)(T item)) {
    for (T item : std::vector<T>(items_)) {
      if (function(item)) break;
    }
  }
  void DoForEach(void (*function)(void* item)) {
    for (T item : std::vector<T>(items_)) function(item);
  }

 private:
  std::vector<T> items_;
};
