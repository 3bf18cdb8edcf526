/*
 * Reads, holds and writes a binary container of resources keyed by type and id. Both SetTo() forms
 * end in Parse(), which checks the bytes and copies them into items_; Flatten() produces the same
 * layout again and WriteTo() stores it. status_ gates changes and output: AddResource() and
 * Flatten() return it unless it is B_OK, so a new object needs a successful SetTo() or a
 * MakeEmpty() first.
 */
#include "platform/Resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/TextValidation.h"

namespace {

constexpr uint8 kMagic[8] = {'T', 'N', 'D', 'R', 'R', 'S', 'R', 'C'};
constexpr uint32 kVersion = 1;
// The 8 magic bytes, then four 32-bit fields: version at 8, resource count at 12, total size at 16
// and a zero at 20.
constexpr size_t kHeaderSize = 24;
// Six 32-bit fields: type, id, name offset, name length, data offset, data length. Offsets count
// from the start of the container.
constexpr size_t kIndexEntrySize = 24;

// Assembles little-endian bytes one at a time, so neither the host's byte order nor alignment
// matters: 01 02 00 00 gives 513.
uint32 ReadUint32(const uint8* bytes) {
  return static_cast<uint32>(bytes[0]) | static_cast<uint32>(bytes[1]) << 8 |
         static_cast<uint32>(bytes[2]) << 16 | static_cast<uint32>(bytes[3]) << 24;
}

void AppendUint32(std::vector<uint8>* bytes, uint32 value) {
  for (int shift = 0; shift < 32; shift += 8) bytes->push_back(static_cast<uint8>(value >> shift));
}

// True when [offset, offset + length) lies inside [begin, end).
bool RegionInside(uint64 offset, uint64 length, uint64 begin, uint64 end) {
  // offset <= end is tested before the subtraction, which could otherwise wrap. With begin 72 and
  // end 100, offset 90 allows length 10 but not 11.
  return offset >= begin && offset <= end && length <= end - offset;
}

bool IsValidName(const char* name, size_t length) {
  return length <= BResources::kMaxNameLength && memchr(name, '\0', length) == nullptr &&
         IsValidUtf8(name, length);
}

// Closes its descriptor on every return path; a negative one is ignored. Release() gives up
// ownership for callers that need the result of close().
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

BResources::BResources() : status_(B_NO_INIT) {}

// Old resources are dropped first, so after a failure the object is empty and status_ holds the
// reason.
status_t BResources::SetTo(const char* path, size_t maxSize) {
  items_.clear();
  status_ = B_NO_INIT;
  if (path == nullptr) return status_ = B_BAD_VALUE;
  // O_NONBLOCK: opening a FIFO put in the file's place must not hang.
  FileCloser file(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.fd() < 0) return status_ = status_from_last_errno();
  struct stat info;
  if (fstat(file.fd(), &info) != 0) return status_ = status_from_last_errno();
  if (!S_ISREG(info.st_mode)) return status_ = B_BAD_DATA;
  // A caller can lower the limit but not raise it above kMaxContainerSize.
  size_t limit = std::min(maxSize, kMaxContainerSize);
  if (info.st_size < 0 || static_cast<uint64>(info.st_size) > limit) return status_ = B_BAD_DATA;

  // Read one byte more than the size said, so that a file that grows while
  // it is read is noticed instead of silently cut.
  std::vector<uint8> bytes(static_cast<size_t>(info.st_size) + 1);
  size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t count = read(file.fd(), bytes.data() + filled, bytes.size() - filled);
    // An interrupted read is retried; a short one just advances filled.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return status_ = status_from_last_errno();
    if (count == 0) break;
    filled += static_cast<size_t>(count);
  }
  // Catches a file that shrank (too few bytes) as well as one that grew (the extra byte was
  // filled).
  if (filled != static_cast<size_t>(info.st_size)) return status_ = B_BAD_DATA;
  return status_ = Parse(bytes.data(), filled);
}

status_t BResources::SetTo(const void* data, size_t size) {
  items_.clear();
  status_ = B_NO_INIT;
  if (data == nullptr) return status_ = B_BAD_VALUE;
  if (size > kMaxContainerSize) return status_ = B_BAD_DATA;
  return status_ = Parse(static_cast<const uint8*>(data), size);
}

void BResources::MakeEmpty() {
  items_.clear();
  status_ = B_OK;
}

// Builds a local list and moves it into items_ only when everything has passed, so a rejected
// container leaves no partial result.
status_t BResources::Parse(const uint8* bytes, size_t size) {
  if (size < kHeaderSize || memcmp(bytes, kMagic, sizeof(kMagic)) != 0) return B_BAD_DATA;
  if (ReadUint32(bytes + 8) != kVersion) return B_BAD_DATA;
  uint32 count = ReadUint32(bytes + 12);
  uint32 totalSize = ReadUint32(bytes + 16);
  if (totalSize != size || ReadUint32(bytes + 20) != 0) return B_BAD_DATA;
  if (count > static_cast<uint32>(kMaxResourceCount)) return B_BAD_DATA;
  // Computed in 64 bits so the product cannot wrap. Two entries put the heap at 24 + 2 * 24 = 72.
  uint64 heapStart = kHeaderSize + static_cast<uint64>(count) * kIndexEntrySize;
  if (heapStart > size) return B_BAD_DATA;

  std::vector<Item> items;
  // The count has already been bounded by kMaxResourceCount and by the container's size, so this
  // allocation is bounded too.
  items.reserve(count);
  // Regions may lie anywhere in the heap, but together they hold no more
  // than it: entries that all name one large region would otherwise make
  // the copies many times larger than the container.
  uint64 heapLeft = size - heapStart;
  for (uint32 i = 0; i < count; i++) {
    const uint8* entry = bytes + kHeaderSize + static_cast<size_t>(i) * kIndexEntrySize;
    uint32 nameOffset = ReadUint32(entry + 8);
    uint32 nameLength = ReadUint32(entry + 12);
    uint32 dataOffset = ReadUint32(entry + 16);
    uint32 dataLength = ReadUint32(entry + 20);
    if (!RegionInside(nameOffset, nameLength, heapStart, size) ||
        !RegionInside(dataOffset, dataLength, heapStart, size)) {
      return B_BAD_DATA;
    }
    uint64 regionBytes = static_cast<uint64>(nameLength) + dataLength;
    // With a 100-byte heap, two entries naming the same 60 bytes fail at the second, as only 40
    // are left.
    if (regionBytes > heapLeft) return B_BAD_DATA;
    heapLeft -= regionBytes;
    const char* name = reinterpret_cast<const char*>(bytes + nameOffset);
    if (!IsValidName(name, nameLength)) return B_BAD_DATA;
    Item item;
    item.type = ReadUint32(entry);
    item.id = static_cast<int32>(ReadUint32(entry + 4));
    item.name.assign(name, nameLength);
    item.data.assign(bytes + dataOffset, bytes + dataOffset + dataLength);
    items.push_back(std::move(item));
  }

  // A type and id name at most one resource.
  std::vector<std::pair<type_code, int32>> keys;
  keys.reserve(items.size());
  for (const Item& item : items) keys.emplace_back(item.type, item.id);
  std::sort(keys.begin(), keys.end());
  // Sorting puts equal keys side by side, so one pass finds duplicates without comparing each
  // pair.
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return B_BAD_DATA;

  items_ = std::move(items);
  return B_OK;
}

int32 BResources::CountResources() const { return static_cast<int32>(items_.size()); }

// Each output pointer may be null. The name points into the stored item and lasts only until the
// resources change.
bool BResources::GetResourceInfo(int32 index, type_code* type, int32* id, const char** name,
                                 size_t* size) const {
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return false;
  const Item& item = items_[static_cast<size_t>(index)];
  if (type != nullptr) *type = item.type;
  if (id != nullptr) *id = item.id;
  if (name != nullptr) *name = item.name.c_str();
  if (size != nullptr) *size = item.data.size();
  return true;
}

// Linear search; the returned pointer refers into items_, so adding or clearing resources can
// invalidate it.
const BResources::Item* BResources::Find(type_code type, int32 id) const {
  for (const Item& item : items_) {
    if (item.type == type && item.id == id) return &item;
  }
  return nullptr;
}

bool BResources::HasResource(type_code type, int32 id) const { return Find(type, id) != nullptr; }

const void* BResources::LoadResource(type_code type, int32 id, size_t* size) const {
  const Item* item = Find(type, id);
  if (item == nullptr) return nullptr;
  if (size != nullptr) *size = item->data.size();
  // An empty resource still answers with a valid pointer.
  static const uint8 kNothing = 0;
  return item->data.empty() ? &kNothing : item->data.data();
}

// Must agree with what Flatten() writes, because the result becomes the total size field that
// Parse() compares with the real size.
size_t BResources::FlattenedSize() const {
  size_t size = kHeaderSize + items_.size() * kIndexEntrySize;
  for (const Item& item : items_) size += item.name.size() + item.data.size();
  return size;
}

status_t BResources::AddResource(type_code type, int32 id, const void* data, size_t size,
                                 const char* name) {
  if (status_ != B_OK) return status_;
  if (data == nullptr && size != 0) return B_BAD_VALUE;
  if (name == nullptr) name = "";
  size_t nameLength = strlen(name);
  if (!IsValidName(name, nameLength)) return B_BAD_VALUE;
  if (Find(type, id) != nullptr) return B_FILE_EXISTS;
  if (items_.size() >= static_cast<size_t>(kMaxResourceCount)) return B_NO_MEMORY;
  size_t growth = kIndexEntrySize + nameLength + size;
  // size is tested first, so a huge value that wrapped the sum in growth is still refused.
  if (size > kMaxContainerSize || FlattenedSize() + growth > kMaxContainerSize) return B_NO_MEMORY;
  Item item;
  item.type = type;
  item.id = id;
  item.name = name;
  const uint8* first = static_cast<const uint8*>(data);
  // Skipped for an empty resource, whose data may be null.
  if (size != 0) item.data.assign(first, first + size);
  items_.push_back(std::move(item));
  return B_OK;
}

status_t BResources::Flatten(std::vector<uint8>* bytes) const {
  if (status_ != B_OK) return status_;
  size_t total = FlattenedSize();
  bytes->clear();
  bytes->reserve(total);
  bytes->insert(bytes->end(), kMagic, kMagic + sizeof(kMagic));
  AppendUint32(bytes, kVersion);
  AppendUint32(bytes, static_cast<uint32>(items_.size()));
  AppendUint32(bytes, static_cast<uint32>(total));
  AppendUint32(bytes, 0);
  // Running offset of the next heap byte. One item with a 2-byte name and 5 data bytes gets name
  // offset 48 and data offset 50, for a total of 55.
  size_t heap = kHeaderSize + items_.size() * kIndexEntrySize;
  for (const Item& item : items_) {
    AppendUint32(bytes, item.type);
    AppendUint32(bytes, static_cast<uint32>(item.id));
    AppendUint32(bytes, static_cast<uint32>(heap));
    AppendUint32(bytes, static_cast<uint32>(item.name.size()));
    heap += item.name.size();
    AppendUint32(bytes, static_cast<uint32>(heap));
    AppendUint32(bytes, static_cast<uint32>(item.data.size()));
    heap += item.data.size();
  }
  // Must follow the index loop's order, name then data for each item, or the offsets just written
  // would point at the wrong bytes.
  for (const Item& item : items_) {
    bytes->insert(bytes->end(), item.name.begin(), item.name.end());
    bytes->insert(bytes->end(), item.data.begin(), item.data.end());
  }
  return B_OK;
}

status_t BResources::WriteTo(const char* path) const {
  std::vector<uint8> bytes;
  // Flattened before the file is opened, so a container that is not valid does not truncate an
  // existing file.
  status_t status = Flatten(&bytes);
  if (status != B_OK) return status;
  FileCloser file(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.fd() < 0) return status_from_last_errno();
  size_t written = 0;
  while (written < bytes.size()) {
    // write() may take only part of the bytes; the loop continues from where it stopped.
    ssize_t count = write(file.fd(), bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return count < 0 ? status_from_last_errno() : B_IO_ERROR;
    written += static_cast<size_t>(count);
  }
  // Closed explicitly because close() can report a delayed write error; releasing first keeps the
  // destructor from closing the descriptor again.
  if (close(file.Release()) != 0) return status_from_last_errno();
  return B_OK;
}
