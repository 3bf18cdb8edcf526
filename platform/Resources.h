// BResources: a container of typed, numbered resources (type code, id, name,
// bytes). The application's built-in string table, icons and pictures travel
// in one such container compiled into the executable, and a "language" file
// is one on disk. The byte layout is described in docs/resource-format.md.
//
// Reading checks every count, offset and length against the container's size
// before it is used, so a damaged or hostile container gives B_BAD_DATA and
// never a read past the buffer or an unbounded allocation.
#pragma once

#include <string>
#include <vector>

#include "platform/SupportDefs.h"

class BResources {
 public:
  // Containers larger than this are refused by SetTo and by AddResource.
  static constexpr size_t kMaxContainerSize = 16 * 1024 * 1024;
  static constexpr int32 kMaxResourceCount = 65536;
  static constexpr size_t kMaxNameLength = 255;

  BResources();

  // Binds to the container held in the file at path, read whole. Refuses a
  // file larger than maxSize (B_BAD_DATA) and anything that does not parse.
  status_t SetTo(const char* path, size_t maxSize = kMaxContainerSize);
  // Binds to a container held in memory; the bytes are copied.
  status_t SetTo(const void* data, size_t size);
  // Forgets every resource: an empty, valid container to add to.
  void MakeEmpty();
  // B_OK once bound to a valid container (or emptied); B_NO_INIT before.
  status_t InitCheck() const { return status_; }

  int32 CountResources() const;
  // The resource at index (0 ≤ index < CountResources()); false outside.
  bool GetResourceInfo(int32 index, type_code* type, int32* id, const char** name,
                       size_t* size) const;
  bool HasResource(type_code type, int32 id) const;
  // The bytes of one resource, null when there is none of that type and id.
  // The pointer stays valid until this object is changed or destroyed.
  const void* LoadResource(type_code type, int32 id, size_t* size) const;

  // Adds a resource; B_FILE_EXISTS when the type and id are taken, B_BAD_VALUE
  // for a name that is too long or holds a zero byte, B_NO_MEMORY when the
  // container would outgrow kMaxContainerSize.
  status_t AddResource(type_code type, int32 id, const void* data, size_t size, const char* name);

  // The container's bytes in the on-disk layout.
  status_t Flatten(std::vector<uint8>* bytes) const;
  // Writes the container to path (created or truncated, mode 0644).
  status_t WriteTo(const char* path) const;

 private:
  struct Item {
    type_code type;
    int32 id;
    std::string name;
    std::vector<uint8> data;
  };

  status_t Parse(const uint8* bytes, size_t size);
  size_t FlattenedSize() const;
  const Item* Find(type_code type, int32 id) const;

  std::vector<Item> items_;
  status_t status_;
};
