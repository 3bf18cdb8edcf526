#include "store/DatabaseCheck.h"

#include <algorithm>
#include <cstring>

#include "store/GDatabase.h"
#include "store/LocatorPage.h"

namespace {

int32 Int32At(const uint8* bytes) {
  return static_cast<int32>(uint32(bytes[0]) | uint32(bytes[1]) << 8 | uint32(bytes[2]) << 16 |
                            uint32(bytes[3]) << 24);
}

}  // namespace

status_t DatabaseCheck::Run(bool thorough) {
  off_t size = 0;
  status_t status = file_->GetSize(&size);
  if (status != B_OK) return status;
  size_ = size;
  // An empty file is a database that was never written.
  if (size_ == 0) return B_OK;
  if (size_ < LocatorPage::kSize) return B_DAMAGED_DATABASE;
  status = CheckChain();
  if (status != B_OK) return status;
  status = CheckSlots(thorough);
  if (status != B_OK || slots_.empty()) return status;
  if (!thorough) return CheckRecord(LastSlot(), size_, false);
  for (size_t i = 0; i < slots_.size(); i++) {
    int64 limit = i + 1 < slots_.size() ? slots_[i + 1].offset : size_;
    status = CheckRecord(slots_[i], limit, true);
    if (status != B_OK) return status;
  }
  return B_OK;
}

status_t DatabaseCheck::CheckChain() {
  int64 offset = 0;
  LocatorPage page;
  for (;;) {
    if (offset < 0 || offset > size_ - LocatorPage::kSize ||
        OverlapsPage(offset, offset + LocatorPage::kSize))
      return B_DAMAGED_DATABASE;
    // The page lies inside the file, so a read that fails is the device's.
    if (file_->Seek(offset, SEEK_SET) != offset || page.ReadFromDisk(file_) != B_OK)
      return B_IO_ERROR;
    pageOffsets_.insert(std::upper_bound(pageOffsets_.begin(), pageOffsets_.end(), offset), offset);
    for (int32 slot = 0; slot < LocatorPage::kSlotCount; slot++) {
      int32 hash = page.SlotHash(slot);
      if (hash != LocatorPage::kFreeHash) slots_.push_back({page.SlotOffset(slot), hash});
    }
    if (!page.HasNext()) return B_OK;
    offset = page.NextOffset();
  }
}

// Every slot's record header must lie in the file and clear of the pages;
// a thorough check also puts the slots in file order and refuses two at
// one record.
status_t DatabaseCheck::CheckSlots(bool thorough) {
  for (const Slot& slot : slots_) {
    int64 offset = slot.offset;
    if (offset < 0 || offset > size_ - GDatabase::kRecordHeaderSize) return B_DAMAGED_DATABASE;
    if (OverlapsPage(offset, offset + GDatabase::kRecordHeaderSize)) return B_DAMAGED_DATABASE;
  }
  if (!thorough) return B_OK;
  std::sort(slots_.begin(), slots_.end(),
            [](const Slot& a, const Slot& b) { return a.offset < b.offset; });
  for (size_t i = 1; i < slots_.size(); i++) {
    if (slots_[i - 1].offset == slots_[i].offset) return B_DAMAGED_DATABASE;
  }
  return B_OK;
}

const DatabaseCheck::Slot& DatabaseCheck::LastSlot() const {
  return *std::max_element(slots_.begin(), slots_.end(),
                           [](const Slot& a, const Slot& b) { return a.offset < b.offset; });
}

// The record of one slot must lie whole before limit (the next record, or
// the end of the file) and clear of every page; withKey also reads its key.
status_t DatabaseCheck::CheckRecord(const Slot& slot, int64 limit, bool withKey) {
  status_t status = B_OK;
  const uint8* header = BytesAt(slot.offset, GDatabase::kRecordHeaderSize, &status);
  if (header == nullptr) return status;
  int32 keyLength = Int32At(header + 4);
  int32 dataLength = Int32At(header + 8);
  if (Int32At(header) != GDatabase::kRecordMagic || keyLength < 1 || dataLength < 0)
    return B_DAMAGED_DATABASE;
  int64 end = slot.offset + GDatabase::kRecordHeaderSize + keyLength + dataLength;
  if (end > limit || OverlapsPage(slot.offset, end)) return B_DAMAGED_DATABASE;
  if (!withKey) return B_OK;

  const char* key = reinterpret_cast<const char*>(
      BytesAt(slot.offset + GDatabase::kRecordHeaderSize, size_t(keyLength), &status));
  if (key == nullptr) return status;
  size_t length = size_t(keyLength) - 1;
  if (key[length] != '\0' || strnlen(key, length) != length) return B_DAMAGED_DATABASE;
  if (GDatabase::Hash(reinterpret_cast<const unsigned char*>(key)) != slot.hash)
    return B_DAMAGED_DATABASE;
  return B_OK;
}

const uint8* DatabaseCheck::BytesAt(int64 offset, size_t size, status_t* status) {
  constexpr size_t kWindowSize = 65536;
  int64 windowEnd = windowStart_ + int64(windowCount_);
  if (offset >= windowStart_ && offset + int64(size) <= windowEnd)
    return window_.data() + (offset - windowStart_);
  window_.resize(std::max(kWindowSize, size));
  windowStart_ = offset;
  windowCount_ = 0;
  ssize_t count = file_->ReadAt(offset, window_.data(), window_.size());
  if (count < 0) {
    *status = static_cast<status_t>(count);
    return nullptr;
  }
  windowCount_ = size_t(count);
  if (windowCount_ < size) {
    // Every extent was checked against the file's size; the file shrank.
    *status = B_DAMAGED_DATABASE;
    return nullptr;
  }
  return window_.data();
}

bool DatabaseCheck::OverlapsPage(int64 start, int64 end) const {
  // The first page that ends after start is the only one that can overlap.
  auto page =
      std::upper_bound(pageOffsets_.begin(), pageOffsets_.end(), start - LocatorPage::kSize);
  return page != pageOffsets_.end() && *page < end;
}
