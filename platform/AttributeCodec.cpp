/*
 * Translates attribute names to xattr names and back, and stores a value's type behind its data as
 * eight bytes: the type code, then the marker. Names in the user namespace are reported as typed,
 * those in the other namespaces as raw. Encode and Decode recognise a trailer by the same test, so
 * raw data that happens to end like one still comes back unchanged.
 */
#include "platform/AttributeCodec.h"

#include <cstring>

#include "platform/StorageDefs.h"
#include "platform/TypeConstants.h"

namespace {

constexpr const char* kUserPrefix = "user.";
constexpr const char* kNamespaces[] = {"user.", "security.", "system.", "trusted."};

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

bool EndsWithMarker(const uint8* bytes, size_t size) {
  return size >= AttributeCodec::kTrailerSize &&
         memcmp(bytes + size - 4, AttributeCodec::kMarker, 4) == 0;
}

void AppendTrailer(std::vector<uint8>* stored, type_code type) {
  // The type code in reading order ('MIMS' is "MIMS"), then the marker.
  stored->push_back(static_cast<uint8>(type >> 24));
  stored->push_back(static_cast<uint8>(type >> 16));
  stored->push_back(static_cast<uint8>(type >> 8));
  stored->push_back(static_cast<uint8>(type));
  stored->insert(stored->end(), AttributeCodec::kMarker, AttributeCodec::kMarker + 4);
}

}  // namespace

status_t AttributeCodec::XattrNameFor(const char* name, std::string* xattrName, bool* typed) {
  if (name == nullptr || name[0] == '\0') return B_BAD_VALUE;
  // The bounded scan never reads past the limit, even when the name has no terminator within it.
  size_t length = strnlen(name, B_ATTR_NAME_LENGTH);
  if (length >= B_ATTR_NAME_LENGTH) return B_NAME_TOO_LONG;
  std::string attribute(name, length);
  if (StartsWith(attribute, kFullNamePrefix)) {
    std::string full = attribute.substr(strlen(kFullNamePrefix));
    bool known = false;
    for (const char* space : kNamespaces) {
      // The namespace alone is not enough: "linux:user." is refused because no name follows it.
      if (StartsWith(full, space) && full.size() > strlen(space)) known = true;
    }
    if (!known) return B_BAD_VALUE;
    *typed = StartsWith(full, kUserPrefix);
    *xattrName = full;
  } else {
    *typed = true;
    *xattrName = kUserPrefix + attribute;
  }
  // The limit applies to the finished name, so the added "user." costs a plain attribute name five
  // of the 255 bytes.
  if (xattrName->size() > kMaxXattrNameLength) return B_NAME_TOO_LONG;
  return B_OK;
}

bool AttributeCodec::AttributeNameFor(const std::string& xattrName, std::string* name) {
  if (xattrName.empty()) return false;
  // "user.linux:x" keeps its full name and is listed as "linux:user.linux:x"; stripped to
  // "linux:x" it would be read back as a namespace name and refused.
  if (StartsWith(xattrName, kUserPrefix) && xattrName.size() > strlen(kUserPrefix) &&
      !StartsWith(xattrName.substr(strlen(kUserPrefix)), kFullNamePrefix)) {
    *name = xattrName.substr(strlen(kUserPrefix));
  } else {
    *name = kFullNamePrefix + xattrName;
  }
  return name->size() < B_ATTR_NAME_LENGTH;
}

// Four bytes of int32 data are stored as twelve. Raw data gains a trailer only if it has at least
// eight bytes and ends in the marker; Decode then strips that added trailer and leaves the data's
// own ending alone.
std::vector<uint8> AttributeCodec::Encode(type_code type, const void* data, size_t length) {
  const uint8* bytes = static_cast<const uint8*>(data);
  std::vector<uint8> stored(bytes, bytes + length);
  // Raw bytes stay as they are unless they would read as typed.
  if (type != B_RAW_TYPE || EndsWithMarker(bytes, length)) AppendTrailer(&stored, type);
  return stored;
}

void AttributeCodec::Decode(const uint8* value, size_t size, type_code* type, size_t* dataLength) {
  if (!EndsWithMarker(value, size)) {
    *type = B_RAW_TYPE;
    *dataLength = size;
    return;
  }
  // In a value of nine bytes the type code sits at bytes 1 to 4 and the data length is 1.
  const uint8* code = value + size - kTrailerSize;
  *type = (static_cast<type_code>(code[0]) << 24) | (static_cast<type_code>(code[1]) << 16) |
          (static_cast<type_code>(code[2]) << 8) | static_cast<type_code>(code[3]);
  *dataLength = size - kTrailerSize;
}
