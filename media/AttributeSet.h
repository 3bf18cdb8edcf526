// AttributeSet: a node's attributes gathered in memory (names, types and
// data) before its record is written, so that a node whose attributes
// cannot be read leaves nothing on the medium. Storage is kept between
// nodes and grows only to the largest set seen.
#pragma once

#include <string>
#include <vector>

#include "platform/DataIO.h"

class BNode;

class AttributeSet {
 public:
  void Clear();

  // Replaces the set with every attribute of the node; the node's first
  // failing status otherwise.
  [[nodiscard]] status_t ReadFrom(BNode* node);

  // Adds one attribute; B_NAME_TOO_LONG when the name does not fit the
  // stream's 256-byte name field, B_BAD_VALUE for an empty name.
  status_t Add(const char* name, type_code type, const void* data, size_t size);

  // Room for `size` more data bytes at the end, to be filled and then
  // committed with AddReserved (saves a copy when reading from a node).
  uint8* Reserve(size_t size);
  status_t AddReserved(const char* name, type_code type, size_t size);

  int32 CountAttributes() const { return static_cast<int32>(entries_.size()); }
  const char* NameAt(int32 index) const { return entries_[index].name.c_str(); }
  type_code TypeAt(int32 index) const { return entries_[index].type; }
  size_t SizeAt(int32 index) const { return entries_[index].size; }
  const uint8* DataAt(int32 index) const { return data_.data() + entries_[index].offset; }
  // The memory its data holds, kept between nodes.
  size_t HeldBytes() const { return data_.capacity(); }

  // Writes the attribute block: the count, then each GAttributeInfo and its data.
  status_t WriteBlock(BDataIO* stream) const;

 private:
  struct Entry {
    std::string name;
    type_code type;
    size_t offset;
    size_t size;
  };

  status_t Commit(const char* name, type_code type, size_t size);

  std::vector<Entry> entries_;
  std::vector<uint8> data_;
  size_t dataLength_ = 0;
};
