/*
 * Runs read_node_attributes on files in a temporary directory and compares the outcome with what
 * was written before, either through BFile or straight through setxattr. Each test passes a
 * Collector as the visitor; it gathers the attributes in a map by name, and the test then checks
 * their number, types and bytes.
 */
#include "platform/NodeAttributes.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <map>
#include <string>

#include "platform/File.h"
#include "platform/Node.h"
#include "platform/SymLink.h"
#include "platform/TestDirectory_testutil.h"
#include "platform/TypeConstants.h"

namespace {

struct Seen {
  type_code type;
  std::string data;
};

class Collector : public NodeAttributeVisitor {
 public:
  status_t VisitAttribute(const char* name, type_code type, const uint8* data,
                          size_t size) override {
    // The bytes are copied because the buffer belongs to the reading pass, and the explicit size
    // keeps NUL bytes inside a value. A name handed over twice would overwrite its entry.
    seen[name] = Seen{type, std::string(reinterpret_cast<const char*>(data), size)};
    return B_OK;
  }
  std::map<std::string, Seen> seen;
};

TEST(ReadNodeAttributes, GivesWhatBNodeGives) {
  TestDirectory dir;
  std::string path = dir.MakeFile("f", "x");
  BFile file(path.c_str(), B_READ_WRITE);
  ASSERT_EQ(B_OK, file.InitCheck());
  ASSERT_EQ(4, file.WriteAttr("typed", B_INT32_TYPE, 0, "\x01\x02\x03\x04", 4));
  ASSERT_EQ(3, file.WriteAttr("raw", B_RAW_TYPE, 0, "abc", 3));
  // Written past BNode, under the full xattr name; the pass is expected to report it as "foreign",
  // with the NUL in the middle intact.
  ASSERT_EQ(0, setxattr(path.c_str(), "user.foreign", "\xff\x00z", 3, 0));

  Collector collector;
  ASSERT_EQ(B_OK, read_node_attributes(&file, &collector));
  ASSERT_EQ(collector.seen.size(), 3u);
  EXPECT_EQ(collector.seen["typed"].type, static_cast<type_code>(B_INT32_TYPE));
  EXPECT_EQ(collector.seen["typed"].data, std::string("\x01\x02\x03\x04", 4));
  EXPECT_EQ(collector.seen["raw"].type, static_cast<type_code>(B_RAW_TYPE));
  EXPECT_EQ(collector.seen["raw"].data, "abc");
  EXPECT_EQ(collector.seen["foreign"].data, std::string("\xff\x00z", 3));

  // The same through an O_PATH node.
  BNode node(path.c_str());
  Collector again;
  ASSERT_EQ(B_OK, read_node_attributes(&node, &again));
  EXPECT_EQ(again.seen.size(), 3u);
}

TEST(ReadNodeAttributes, LinkHasNone) {
  TestDirectory dir;
  std::string target = dir.MakeFile("t", "x");
  ASSERT_EQ(0, symlink(target.c_str(), dir.Child("l").c_str()));
  BSymLink link(dir.Child("l").c_str());
  Collector collector;
  ASSERT_EQ(B_OK, read_node_attributes(&link, &collector));
  EXPECT_TRUE(collector.seen.empty());
}

}  // namespace

namespace {

TEST(ReadNodeAttributes, LargeValuesAndManyNamesComeWhole) {
  TestDirectory dir;
  std::string path = dir.MakeFile("f", "x");
  // ext4 holds about one block of xattrs per node: enough to pass 1 KiB.
  std::string big(2000, 'v');
  // A different last byte exposes a value of the right length whose end was not filled.
  big[1999] = 'e';
  ASSERT_TRUE(setxattr(path.c_str(), "user.big", big.data(), big.size(), 0) == 0);
  // Each name takes 63 or 64 bytes with its NUL, so together with "user.big" the listing is 630 +
  // 640 + 9 = 1279 bytes, more than 1 KiB.
  for (int i = 0; i < 20; i++) {
    std::string name =
        "user.a-rather-long-attribute-name-to-fill-the-listing-number-" + std::to_string(i);
    ASSERT_EQ(0, setxattr(path.c_str(), name.c_str(), "1", 1, 0));
  }
  BFile file(path.c_str(), B_READ_ONLY);
  Collector collector;
  ASSERT_EQ(B_OK, read_node_attributes(&file, &collector));
  EXPECT_EQ(collector.seen.size(), 21u);
  EXPECT_EQ(collector.seen["big"].data, big);
}

}  // namespace
