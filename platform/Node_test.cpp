/*
 * Checks attributes on files, directories and links by comparing what the node classes report with
 * the xattrs the kernel holds. Some tests write through a node and inspect the raw bytes; others
 * plant bytes with setxattr and read them through the node. Typed values are stored as the data
 * followed by an eight-byte trailer, four bytes of type and four of marker, while raw values
 * normally go in bare. The fixture gives each test a fresh file and a node opened on it.
 */
#include "platform/Node.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/AttributeCodec.h"
#include "platform/Directory.h"
#include "platform/File.h"
#include "platform/NodeInfo.h"
#include "platform/TestDirectory_testutil.h"
#include "platform/TypeConstants.h"

namespace {

using Bytes = std::vector<uint8>;

// Asks for the size first, then reads. A missing attribute and an empty one both give an empty
// result, as does a value that grew between the two calls, because the second then fails.
Bytes RawXattr(const std::string& path, const std::string& name) {
  ssize_t size = lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
  if (size < 0) return Bytes();
  Bytes value(static_cast<size_t>(size));
  ssize_t read = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
  value.resize(read < 0 ? 0 : static_cast<size_t>(read));
  return value;
}

std::vector<std::string> ListedNames(BNode* node) {
  std::vector<std::string> names;
  char name[B_ATTR_NAME_LENGTH];
  // The position in the listing belongs to the node, so without the rewind a second listing of the
  // same node would not start at the beginning.
  node->RewindAttrs();
  while (node->GetNextAttrName(name) == B_OK) names.push_back(name);
  return names;
}

// Reads with the type the node reports, so it works for typed and foreign values alike. The
// reported size leaves out the trailer. A missing attribute gives an empty result.
Bytes ReadAll(BNode* node, const char* name) {
  attr_info info;
  if (node->GetAttrInfo(name, &info) != B_OK) return Bytes();
  Bytes value(static_cast<size_t>(info.size));
  ssize_t read = node->ReadAttr(name, info.type, 0, value.data(), value.size());
  value.resize(read < 0 ? 0 : static_cast<size_t>(read));
  return value;
}

class NodeAttributes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    path_ = dir_.MakeFile("file", "content");
    ASSERT_FALSE(path_.empty());
    ASSERT_EQ(node_.SetTo(path_.c_str()), B_OK);
  }

  TestDirectory dir_;
  std::string path_;
  BNode node_;
};

TEST_F(NodeAttributes, TypeAndBytesSurvive) {
  // Ends in the same eight bytes as a stored int32 value, so kept bare it would read back as two
  // bytes of that type.
  const uint8 trailerLike[] = {1, 2, 'L', 'O', 'N', 'G', 0xFF, 'T', 'A', 0xC0};
  Bytes big(3000);
  // The product is cut to a byte: index 37 gives 259, stored as 3.
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<uint8>(i * 7);
  struct Case {
    const char* name;
    type_code type;
    Bytes value;
  } cases[] = {
      {"string", B_STRING_TYPE, Bytes{'h', 'e', 'l', 'l', 'o', 0}},
      {"int32", B_INT32_TYPE, Bytes{0x78, 0x56, 0x34, 0x12}},
      {"mime", B_MIME_STRING_TYPE, Bytes{'t', 'e', 'x', 't', '/', 'x', 0}},
      {"raw", B_RAW_TYPE, Bytes{0, 1, 2, 3, 0xFF}},
      {"raw that looks typed", B_RAW_TYPE, Bytes(trailerLike, trailerLike + sizeof(trailerLike))},
      {"empty typed", B_INT64_TYPE, Bytes()},
      {"empty raw", B_RAW_TYPE, Bytes()},
      {"own type", 'Tndr', big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(node_.WriteAttr(c.name, c.type, 0, c.value.data(), c.value.size()),
              static_cast<ssize_t>(c.value.size()));
    attr_info info;
    // Asserted before ReadAll, whose empty result could not tell an empty attribute from a missing
    // one.
    ASSERT_EQ(node_.GetAttrInfo(c.name, &info), B_OK);
    EXPECT_EQ(info.type, c.type);
    EXPECT_EQ(info.size, static_cast<off_t>(c.value.size()));
    EXPECT_EQ(ReadAll(&node_, c.name), c.value);
  }
  // Raw values are stored byte for byte, unless they end like a trailer.
  EXPECT_EQ(RawXattr(path_, "user.raw"), cases[3].value);
  EXPECT_EQ(RawXattr(path_, "user.empty raw"), Bytes());
  // Ten bytes of value plus a real trailer make 18. Reading strips the last eight and leaves the
  // original ten.
  EXPECT_EQ(RawXattr(path_, "user.raw that looks typed").size(), sizeof(trailerLike) + 8);
  // Typed values carry the type in reading order and the marker.
  Bytes stored = RawXattr(path_, "user.int32");
  // Four bytes of data, four of type and four of marker.
  ASSERT_EQ(stored.size(), 12u);
  EXPECT_EQ(std::string(stored.begin() + 4, stored.begin() + 8), "LONG");
  EXPECT_EQ(0, memcmp(stored.data() + 8, AttributeCodec::kMarker, 4));
}

TEST_F(NodeAttributes, ForeignValueReadsRawAndWritesBackIdentical) {
  // The length is given because the text begins with a null byte, which would otherwise end it at
  // once.
  const std::string foreign("\x00\x01text\xFF\xFE", 8);
  ASSERT_EQ(setxattr(path_.c_str(), "user.foreign", foreign.data(), foreign.size(), 0), 0);
  attr_info info;
  ASSERT_EQ(node_.GetAttrInfo("foreign", &info), B_OK);
  EXPECT_EQ(info.type, B_RAW_TYPE);
  Bytes read = ReadAll(&node_, "foreign");
  EXPECT_EQ(std::string(read.begin(), read.end()), foreign);

  // Removed first, so that the comparison below sees bytes written by WriteAttr and not the
  // planted ones.
  ASSERT_EQ(node_.RemoveAttr("foreign"), B_OK);
  ASSERT_EQ(node_.WriteAttr("foreign", info.type, 0, read.data(), read.size()),
            static_cast<ssize_t>(read.size()));
  Bytes stored = RawXattr(path_, "user.foreign");
  EXPECT_EQ(std::string(stored.begin(), stored.end()), foreign);
}

TEST_F(NodeAttributes, ForeignValueEndingInATrailerStillRoundTrips) {
  // The one ambiguity: it reads as typed, and writing it back with that
  // type restores the very same bytes.
  const uint8 foreign[] = {'a', 'b', 'C', 'S', 'T', 'R', 0xFF, 'T', 'A', 0xC0};
  ASSERT_EQ(setxattr(path_.c_str(), "user.odd", foreign, sizeof(foreign), 0), 0);
  attr_info info;
  ASSERT_EQ(node_.GetAttrInfo("odd", &info), B_OK);
  EXPECT_EQ(info.type, B_STRING_TYPE);
  Bytes data = ReadAll(&node_, "odd");
  // Two bytes are data and eight are trailer. WriteAttr returns the count of data bytes, without
  // the trailer it adds.
  ASSERT_EQ(node_.WriteAttr("odd", info.type, 0, data.data(), data.size()), 2);
  EXPECT_EQ(RawXattr(path_, "user.odd"), Bytes(foreign, foreign + sizeof(foreign)));
}

TEST_F(NodeAttributes, ListingFollowsTheFileSystemOrder) {
  const char* names[] = {"zeta", "alpha", "BEOS:TYPE", "middle name", "linux:own"};
  for (const char* name : names) {
    std::string xattr = std::string("user.") + name;
    ASSERT_EQ(setxattr(path_.c_str(), xattr.c_str(), "v", 1, 0), 0);
  }
  char list[4096];
  ssize_t size = llistxattr(path_.c_str(), list, sizeof(list));
  ASSERT_GT(size, 0);
  std::vector<std::string> expected;
  // The list is a run of null-terminated names, so each step skips a name and its null.
  for (ssize_t start = 0; start < size; start += strlen(list + start) + 1) {
    std::string xattr = list + start;
    // The test counts on the file carrying user xattrs alone; a name from another namespace stops
    // it here.
    ASSERT_EQ(xattr.compare(0, 5, "user."), 0);
    std::string name = xattr.substr(5);
    // A user attribute whose name starts with the reserved prefix is listed
    // under its full xattr name.
    expected.push_back(name.compare(0, 6, "linux:") == 0 ? "linux:" + xattr : name);
  }
  // Compared without sorting, since the order is what is being tested.
  EXPECT_EQ(ListedNames(&node_), expected);
  // The name as listed must also work for reading: "linux:" is taken off and "user.linux:own" is
  // left.
  EXPECT_EQ(ReadAll(&node_, "linux:user.linux:own"), Bytes{'v'});
}

TEST_F(NodeAttributes, SymbolicLinkListsAndTakesNothing) {
  ASSERT_EQ(node_.WriteAttr("kept", B_STRING_TYPE, 0, "x", 2), 2);
  std::string link = dir_.Child("link");
  ASSERT_EQ(symlink("file", link.c_str()), 0);
  // The node stands for the link itself. Had it followed the link, "kept" would show up in the
  // checks below.
  BNode linkNode(link.c_str());
  ASSERT_EQ(linkNode.InitCheck(), B_OK);
  EXPECT_TRUE(linkNode.IsSymLink());
  EXPECT_TRUE(ListedNames(&linkNode).empty());
  attr_info info;
  EXPECT_EQ(linkNode.GetAttrInfo("kept", &info), B_ENTRY_NOT_FOUND);
  EXPECT_EQ(linkNode.WriteAttr("new", B_STRING_TYPE, 0, "y", 2), B_UNSUPPORTED);
  // Shows that the refused write did not land on the link's target either.
  EXPECT_EQ(ListedNames(&node_), std::vector<std::string>{"kept"});
}

TEST_F(NodeAttributes, OpenFilesAndDirectoriesCarryAttributes) {
  BFile file(path_.c_str(), B_READ_ONLY);
  // Attribute writes are expected to work on a file opened for reading.
  ASSERT_EQ(file.WriteAttr("via file", B_INT32_TYPE, 0, "abcd", 4), 4);
  BDirectory dir(dir_.Path().c_str());
  ASSERT_EQ(dir.WriteAttr("via dir", B_STRING_TYPE, 0, "d", 2), 2);
  EXPECT_EQ(ListedNames(&node_), std::vector<std::string>{"via file"});
  EXPECT_EQ(ListedNames(&dir), std::vector<std::string>{"via dir"});
  BNode dirNode(dir_.Path().c_str());
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(ReadAll(&dirNode, "via dir"), (Bytes{'d', 0}));
}

TEST_F(NodeAttributes, RemoveAttr) {
  ASSERT_EQ(node_.WriteAttr("gone", B_INT32_TYPE, 0, "abcd", 4), 4);
  EXPECT_EQ(node_.RemoveAttr("gone"), B_OK);
  attr_info info;
  EXPECT_EQ(node_.GetAttrInfo("gone", &info), B_ENTRY_NOT_FOUND);
  // Removing an absent attribute is reported, not passed over as success.
  EXPECT_EQ(node_.RemoveAttr("gone"), B_ENTRY_NOT_FOUND);
  EXPECT_TRUE(ListedNames(&node_).empty());
}

TEST_F(NodeAttributes, NamesAreChecked) {
  struct Case {
    std::string name;
    status_t expected;
  } cases[] = {
      {std::string(250, 'n'), B_OK},  // "user." + 250 = Linux's 255
      {std::string(251, 'n'), B_NAME_TOO_LONG},
      {std::string(300, 'n'), B_NAME_TOO_LONG},
      {"", B_BAD_VALUE},
      {"linux:bogus.x", B_BAD_VALUE},
      {"linux:user.", B_BAD_VALUE},
  };
  // The limit applies to the full xattr name: 251 characters plus the five of "user." make 256,
  // one too many. A name with the reserved prefix needs a known namespace and something after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    ssize_t result = node_.WriteAttr(c.name.c_str(), B_RAW_TYPE, 0, "v", 1);
    // WriteAttr returns a byte count or an error code through the same value, so success here is
    // 1, not B_OK.
    EXPECT_EQ(result, c.expected == B_OK ? 1 : c.expected);
  }
  // Kept out of the table because a std::string cannot be built from null.
  EXPECT_EQ(node_.WriteAttr(nullptr, B_RAW_TYPE, 0, "v", 1), B_BAD_VALUE);
}

TEST_F(NodeAttributes, WriteAtAnOffsetKeepsTheRest) {
  ASSERT_EQ(node_.WriteAttr("text", B_STRING_TYPE, 0, "hello", 5), 5);
  // Replaces bytes 3 and 4; the length stays 5.
  ASSERT_EQ(node_.WriteAttr("text", B_STRING_TYPE, 3, "XY", 2), 2);
  EXPECT_EQ(ReadAll(&node_, "text"), (Bytes{'h', 'e', 'l', 'X', 'Y'}));
  // The value ends at 5, so bytes 5 and 6 are filled with zeros and the length becomes 8.
  ASSERT_EQ(node_.WriteAttr("text", B_STRING_TYPE, 7, "!", 1), 1);
  EXPECT_EQ(ReadAll(&node_, "text"), (Bytes{'h', 'e', 'l', 'X', 'Y', 0, 0, '!'}));
  // Offset 0 replaces the whole value.
  ASSERT_EQ(node_.WriteAttr("text", B_STRING_TYPE, 0, "ab", 2), 2);
  EXPECT_EQ(ReadAll(&node_, "text"), (Bytes{'a', 'b'}));
  char part[4] = {};
  // One byte is left after offset 1, so a four-byte buffer gets a short read. Starting past the
  // end gives 0, not an error.
  EXPECT_EQ(node_.ReadAttr("text", B_STRING_TYPE, 1, part, sizeof(part)), 1);
  EXPECT_EQ(part[0], 'b');
  EXPECT_EQ(node_.ReadAttr("text", B_STRING_TYPE, 9, part, sizeof(part)), 0);
  // An offset of 70000 is beyond the 65536 bytes Linux allows for an xattr value.
  EXPECT_EQ(node_.WriteAttr("text", B_STRING_TYPE, 70000, "x", 1), B_BAD_VALUE);
}

TEST_F(NodeAttributes, OtherNamespacesUnderTheReservedPrefix) {
  if (geteuid() != 0) GTEST_SKIP() << "trusted.* xattrs need root";
  // After "linux:" comes the full xattr name, used without adding "user.".
  ASSERT_EQ(node_.WriteAttr("linux:trusted.note", B_RAW_TYPE, 0, "abc", 3), 3);
  EXPECT_EQ(RawXattr(path_, "trusted.note"), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(ListedNames(&node_), std::vector<std::string>{"linux:trusted.note"});
  EXPECT_EQ(ReadAll(&node_, "linux:trusted.note"), (Bytes{'a', 'b', 'c'}));
  // Outside the user namespace a type other than raw is refused, so no trailer is added to such
  // values.
  EXPECT_EQ(node_.WriteAttr("linux:trusted.note", B_STRING_TYPE, 0, "abc", 3), B_BAD_TYPE);
  EXPECT_EQ(node_.RemoveAttr("linux:trusted.note"), B_OK);
  EXPECT_TRUE(ListedNames(&node_).empty());
}

TEST_F(NodeAttributes, UnprivilegedWriterIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first, because setgid would be refused once setuid has given up root.
    // Exit code 2 marks a failed switch, 1 an unexpected result of the write.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    // Opened again after the switch, so that the new user's rights apply to the open as well as
    // the write.
    BNode node(path_.c_str());
    ssize_t result = node.WriteAttr("intruder", B_STRING_TYPE, 0, "x", 2);
    _exit(result == B_PERMISSION_DENIED ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(ListedNames(&node_).empty());
}

TEST_F(NodeAttributes, NodeInfoType) {
  // Works on the fixture's node, so the type it sets can be checked below as an ordinary
  // attribute.
  BNodeInfo info(&node_);
  ASSERT_EQ(info.InitCheck(), B_OK);
  char type[B_MIME_TYPE_LENGTH];
  EXPECT_EQ(info.GetType(type), B_ENTRY_NOT_FOUND);
  ASSERT_EQ(info.SetType("application/x-vnd.Tandro-backup_file"), B_OK);
  ASSERT_EQ(info.GetType(type), B_OK);
  EXPECT_STREQ(type, "application/x-vnd.Tandro-backup_file");
  attr_info attr;
  ASSERT_EQ(node_.GetAttrInfo("BEOS:TYPE", &attr), B_OK);
  EXPECT_EQ(attr.type, B_MIME_STRING_TYPE);
  // The stored size includes the terminating null.
  EXPECT_EQ(attr.size, static_cast<off_t>(strlen("application/x-vnd.Tandro-backup_file") + 1));
  EXPECT_EQ(info.SetType(std::string(300, 'a').c_str()), B_BAD_VALUE);
  // A null type removes the attribute, so GetType answers as it did before one was set.
  EXPECT_EQ(info.SetType(nullptr), B_OK);
  EXPECT_EQ(info.GetType(type), B_ENTRY_NOT_FOUND);
}

}  // namespace
