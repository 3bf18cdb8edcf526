// RestoreList: the entries one restore goes through, each a place on the
// medium and a path. They are held compactly (a fixed-size place per entry,
// the paths packed into shared blocks) so that a list of a million entries
// costs tens of megabytes, not hundreds; the restore puts them in medium
// order and notes which ones it restored, for the verification after it.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/SupportDefs.h"
#include "store/GFileEntry.h"

class RestoreList {
 public:
  struct Entry {
    uint32 mediaNumber = 0;
    int64 offset = 0;
    const char* path = "";  // held by the list
  };

  RestoreList() = default;
  RestoreList(RestoreList&&) = default;
  RestoreList& operator=(RestoreList&&) = default;

  void Add(const GFileEntry& position, const char* path);
  size_t Count() const { return places_.size(); }
  bool Empty() const { return places_.empty(); }
  Entry At(size_t index) const;

  // Medium order: media number, then position; entries at the same place
  // keep the order they were added in.
  void SortForRestore();

  void MarkRestored(size_t index);
  bool Restored(size_t index) const { return index < restored_.size() && restored_[index]; }

 private:
  struct Place {
    int64 offset;
    uint64 pathStart;  // where its path begins in the blocks, in the order added
    uint32 mediaNumber;
  };
  // Paths are packed into blocks of this size (a longer one gets its own).
  static constexpr size_t kBlockSize = 1 << 20;

  const char* PathAt(uint64 start) const;

  std::deque<Place> places_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<size_t> blockSizes_;
  size_t blockUsed_ = 0;
  std::vector<bool> restored_;
};
