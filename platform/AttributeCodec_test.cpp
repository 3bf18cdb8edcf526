/*
 * Runs the codec through two tables of cases. The first maps attribute names to xattr names and,
 * where that succeeds, maps the result back to prove that both directions agree; the second feeds
 * Decode stored bytes at the edges of what counts as a trailer.
 */
#include "platform/AttributeCodec.h"

#include <gtest/gtest.h>

#include "platform/TypeConstants.h"

namespace {

TEST(AttributeCodec, NameMapping) {
  struct Case {
    const char* name;
    status_t status;
    const char* xattr;
    bool typed;
  } cases[] = {
      {"BEOS:TYPE", B_OK, "user.BEOS:TYPE", true},
      {"linux:security.selinux", B_OK, "security.selinux", false},
      {"linux:system.posix_acl_access", B_OK, "system.posix_acl_access", false},
      {"linux:trusted.x", B_OK, "trusted.x", false},
      {"linux:user.linux:x", B_OK, "user.linux:x", true},
      {"linux:other.x", B_BAD_VALUE, "", false},
      {"linux:", B_BAD_VALUE, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xattr;
    bool typed = false;
    EXPECT_EQ(AttributeCodec::XattrNameFor(c.name, &xattr, &typed), c.status);
    // A refused name yields no xattr name to compare or map back.
    if (c.status != B_OK) continue;
    EXPECT_EQ(xattr, c.xattr);
    EXPECT_EQ(typed, c.typed);
    // Listing maps back to the same name.
    std::string listed;
    ASSERT_TRUE(AttributeCodec::AttributeNameFor(xattr, &listed));
    EXPECT_EQ(listed, c.name);
  }
  std::string listed;
  // The xattr name has 8 + 248 = 256 bytes, and the "linux:" prefix brings the attribute name to
  // 262, too long to be listed.
  EXPECT_FALSE(AttributeCodec::AttributeNameFor("trusted." + std::string(248, 'x'), &listed));
}

TEST(AttributeCodec, DecodeTable) {
  struct Case {
    const char* label;
    std::vector<uint8> stored;
    type_code type;
    size_t dataLength;
  } cases[] = {
      {"empty", {}, B_RAW_TYPE, 0},
      {"short with marker", {0xFF, 'T', 'A', 0xC0}, B_RAW_TYPE, 4},
      {"bare trailer", {'L', 'O', 'N', 'G', 0xFF, 'T', 'A', 0xC0}, B_INT32_TYPE, 0},
      {"raw trailer", {9, 'R', 'A', 'W', 'T', 0xFF, 'T', 'A', 0xC0}, B_RAW_TYPE, 1},
      {"marker almost", {1, 'L', 'O', 'N', 'G', 0xFF, 'T', 'A', 0xC1}, B_RAW_TYPE, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    type_code type = 0;
    // The starting values match no expected result, so a case passes only if Decode writes both
    // outputs.
    size_t length = 99;
    AttributeCodec::Decode(c.stored.data(), c.stored.size(), &type, &length);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(length, c.dataLength);
  }
}

}  // namespace
