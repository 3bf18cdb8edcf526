/*
 * Gathers a node's attributes in memory and writes them out as one block. The data lies end to end
 * in a single buffer, dataLength_ marks how much of it is in use, and each entry remembers its
 * offset and size. Data is placed with Reserve first and becomes part of the set only through
 * Commit.
 */
#include "media/AttributeSet.h"

#include <cstring>

#include "media/GAttributeInfo.h"
#include "media/StreamIO.h"
#include "platform/NodeAttributes.h"

namespace {

// Collects a node's attributes into an AttributeSet.
class AttributeGatherer : public NodeAttributeVisitor {
 public:
  explicit AttributeGatherer(AttributeSet* set) : set_(set) {}
  status_t VisitAttribute(const char* name, type_code type, const uint8* data,
                          size_t size) override {
    return set_->Add(name, type, data, size);
  }

 private:
  AttributeSet* set_;
};

}  // namespace

void AttributeSet::Clear() {
  entries_.clear();
  dataLength_ = 0;
}

status_t AttributeSet::ReadFrom(BNode* node) {
  Clear();
  AttributeGatherer gatherer(this);
  return read_node_attributes(node, &gatherer);
}

// Does not move the end: until a commit, a second call hands out the same room. Growing may move
// the buffer, so earlier pointers into it go stale.
uint8* AttributeSet::Reserve(size_t size) {
  if (data_.size() < dataLength_ + size) data_.resize(dataLength_ + size);
  return data_.data() + dataLength_;
}

status_t AttributeSet::Commit(const char* name, type_code type, size_t size) {
  size_t nameLength = strlen(name);
  // A refused name leaves dataLength_ alone, so the reserved room is simply used again.
  if (nameLength == 0) return B_BAD_VALUE;
  if (nameLength >= kAttributeNameSize) return B_NAME_TOO_LONG;
  entries_.push_back(Entry{name, type, dataLength_, size});
  dataLength_ += size;
  return B_OK;
}

status_t AttributeSet::Add(const char* name, type_code type, const void* data, size_t size) {
  uint8* room = Reserve(size);
  if (size > 0) memcpy(room, data, size);
  return Commit(name, type, size);
}

status_t AttributeSet::AddReserved(const char* name, type_code type, size_t size) {
  return Commit(name, type, size);
}

status_t AttributeSet::WriteBlock(BDataIO* stream) const {
  status_t status = WriteUInt32(stream, static_cast<uint32>(entries_.size()));
  if (status != B_OK) return status;
  GAttributeInfo info;
  for (const Entry& entry : entries_) {
    memset(&info, 0, sizeof(info));
    // The name is shorter than its field, as Commit checked, so the cleared bytes after it end and
    // pad it.
    memcpy(info.name, entry.name.data(), entry.name.size());
    info.type = entry.type;
    info.size = static_cast<int64>(entry.size);
    ByteSwapAttributeInfo(&info);
    status = WriteExactly(stream, &info, sizeof(info));
    if (status != B_OK) return status;
    status = WriteExactly(stream, data_.data() + entry.offset, entry.size);
    if (status != B_OK) return status;
  }
  return B_OK;
}
