// The mapping of typed attributes onto Linux extended attributes: which
// xattr name holds an attribute, and how its type code travels with its
// bytes (docs/attribute-format.md).
#pragma once

#include <string>
#include <vector>

#include "platform/SupportDefs.h"

class AttributeCodec {
 public:
  // Attribute names beginning with this reach any xattr by its full name
  // ("linux:security.selinux", "linux:user.linux:x").
  static constexpr const char* kFullNamePrefix = "linux:";
  // The last four bytes of a typed value.
  static constexpr uint8 kMarker[4] = {0xFF, 'T', 'A', 0xC0};
  static constexpr size_t kTrailerSize = 8;
  // Linux's limits for one xattr name and one value.
  static constexpr size_t kMaxXattrNameLength = 255;
  static constexpr size_t kMaxXattrValueSize = 65536;

  // The xattr that holds attribute `name`; typed tells whether its values
  // carry the type trailer (the user namespace) or are raw bytes only.
  static status_t XattrNameFor(const char* name, std::string* xattrName, bool* typed);

  // The attribute name under which xattr `xattrName` is listed; false when
  // it cannot be listed (its attribute name would exceed B_ATTR_NAME_LENGTH).
  static bool AttributeNameFor(const std::string& xattrName, std::string* name);

  // The stored bytes of a typed value.
  static std::vector<uint8> Encode(type_code type, const void* data, size_t length);

  // Splits stored bytes into type and data length (the data starts at the
  // first byte); bytes without a valid trailer are raw data.
  static void Decode(const uint8* value, size_t size, type_code* type, size_t* dataLength);
};
