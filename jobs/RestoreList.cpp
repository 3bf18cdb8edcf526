#include "jobs/RestoreList.h"

#include <algorithm>
#include <cstring>

// A path's start is its block's number in the high 32 bits and its offset in
// the block in the low ones; numbers grow with every path added, so they
// also keep the order of adding.
namespace {

constexpr int kBlockShift = 32;

}  // namespace

void RestoreList::Add(const GFileEntry& position, const char* path) {
  if (path == nullptr) path = "";
  size_t length = strlen(path) + 1;
  if (blocks_.empty() || blockUsed_ + length > blockSizes_.back()) {
    size_t size = std::max(kBlockSize, length);
    blocks_.emplace_back(new char[size]);
    blockSizes_.push_back(size);
    blockUsed_ = 0;
  }
  memcpy(blocks_.back().get() + blockUsed_, path, length);
  uint64 start = ((uint64)(blocks_.size() - 1) << kBlockShift) | (uint64)blockUsed_;
  blockUsed_ += length;
  places_.push_back({position.offset, start, position.mediaNumber});
}

const char* RestoreList::PathAt(uint64 start) const {
  size_t block = (size_t)(start >> kBlockShift);
  size_t at = (size_t)(start & 0xffffffffu);
  return blocks_[block].get() + at;
}

RestoreList::Entry RestoreList::At(size_t index) const {
  const Place& place = places_[index];
  return Entry{place.mediaNumber, place.offset, PathAt(place.pathStart)};
}

void RestoreList::SortForRestore() {
  // The path's start breaks ties: the sort is stable without a buffer of its
  // own.
  std::sort(places_.begin(), places_.end(), [](const Place& a, const Place& b) {
    if (a.mediaNumber != b.mediaNumber) return a.mediaNumber < b.mediaNumber;
    if (a.offset != b.offset) return a.offset < b.offset;
    return a.pathStart < b.pathStart;
  });
  restored_.clear();
}

void RestoreList::MarkRestored(size_t index) {
  if (restored_.size() < places_.size()) restored_.resize(places_.size(), false);
  if (index < restored_.size()) restored_[index] = true;
}
