/*
 * Tests BEntry against real files in a temporary directory, and BPath's normalization against a
 * table of paths. The entry tests share a fixture holding a small file and a link to it, and check
 * results with direct system calls such as stat and lstat where BEntry's own answer would prove
 * too little. The owner test is skipped unless it runs as root.
 */
#include "platform/Entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/Directory.h"
#include "platform/File.h"
#include "platform/Node.h"
#include "platform/Path.h"
#include "platform/TestDirectory_testutil.h"

namespace {

// Each test gets its own file of ten bytes and a symbolic link beside it.
class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    file_ = dir_.MakeFile("file", "0123456789");
    link_ = dir_.Child("link");
    // The target is relative, so following the link also tests that it is resolved from the link's
    // directory.
    ASSERT_EQ(symlink("file", link_.c_str()), 0);
  }

  TestDirectory dir_;
  std::string file_;
  std::string link_;
};

// Covers both settings of traverse on the same link, then a link that never ends.
TEST_F(EntryTest, LinkIsNotFollowedUnlessAsked) {
  BEntry entry(link_.c_str());
  ASSERT_EQ(entry.InitCheck(), B_OK);
  EXPECT_TRUE(entry.IsSymLink());
  EXPECT_FALSE(entry.IsFile());
  struct stat st;
  ASSERT_EQ(entry.GetStat(&st), B_OK);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  BEntry followed(link_.c_str(), true);
  ASSERT_EQ(followed.InitCheck(), B_OK);
  EXPECT_TRUE(followed.IsFile());
  BPath path;
  ASSERT_EQ(followed.GetPath(&path), B_OK);
  EXPECT_STREQ(path.Path(), file_.c_str());

  // The link names itself, so each step finds a link again until the depth limit stops it.
  std::string loop = dir_.Child("loop");
  ASSERT_EQ(symlink("loop", loop.c_str()), 0);
  EXPECT_EQ(BEntry(loop.c_str(), true).InitCheck(), B_LINK_LIMIT);
}

TEST_F(EntryTest, NamesPathsRefsAndParents) {
  BEntry entry(file_.c_str());
  char name[B_FILE_NAME_LENGTH];
  ASSERT_EQ(entry.GetName(name), B_OK);
  EXPECT_STREQ(name, "file");
  BPath path;
  ASSERT_EQ(entry.GetPath(&path), B_OK);
  EXPECT_STREQ(path.Path(), file_.c_str());
  EXPECT_STREQ(path.Leaf(), "file");

  entry_ref ref;
  ASSERT_EQ(entry.GetRef(&ref), B_OK);
  struct stat dirStat;
  ASSERT_EQ(stat(dir_.Path().c_str(), &dirStat), 0);
  // The expected ref is built from a separate stat of the directory, not from BEntry's own idea of
  // its identity.
  EXPECT_EQ(ref, entry_ref(dirStat.st_dev, dirStat.st_ino, "file"));
  // Works because GetRef above entered the directory in the registry.
  BEntry fromRef(&ref);
  ASSERT_EQ(fromRef.InitCheck(), B_OK);
  EXPECT_TRUE(fromRef == entry);
  entry_ref other;
  // The leaf does not exist; only its directory has to.
  ASSERT_EQ(get_ref_for_path(dir_.Child("not yet").c_str(), &other), B_OK);
  EXPECT_EQ(other.directory, ref.directory);
  EXPECT_EQ(other.name, "not yet");

  BEntry parent;
  ASSERT_EQ(entry.GetParent(&parent), B_OK);
  ASSERT_EQ(parent.GetPath(&path), B_OK);
  EXPECT_STREQ(path.Path(), dir_.Path().c_str());

  BEntry root("/");
  ASSERT_EQ(root.GetName(name), B_OK);
  EXPECT_STREQ(name, "/");
  // The root is the one entry without a parent, and parent is left as it was.
  EXPECT_EQ(root.GetParent(&parent), B_ENTRY_NOT_FOUND);
  EXPECT_TRUE(root.IsDirectory());
}

// A sibling shares the directory: it names the directory the first entry
// was opened in even after that is renamed, follows no link in its leaf,
// and refuses what is no leaf of a directory.
TEST_F(EntryTest, SiblingsShareTheOpenedDirectory) {
  BEntry first(file_.c_str());
  ASSERT_EQ(first.InitCheck(), B_OK);
  BEntry sibling;
  ASSERT_EQ(sibling.SetToSibling(first, "link"), B_OK);
  EXPECT_TRUE(sibling.IsSymLink());
  // The path is put together from the shared directory's path, with no lookup of the link.
  EXPECT_EQ(sibling.PathName(), link_);

  std::string moved = dir_.Path() + "-moved";
  // After this the path stored in first no longer leads anywhere, so IsFile below can succeed only
  // through the held descriptor.
  ASSERT_EQ(rename(dir_.Path().c_str(), moved.c_str()), 0);
  BEntry afterMove;
  EXPECT_EQ(afterMove.SetToSibling(first, "file"), B_OK);
  EXPECT_TRUE(afterMove.IsFile());
  // Puts the directory back, so that dir_.Path() names it again.
  ASSERT_EQ(rename(moved.c_str(), dir_.Path().c_str()), 0);

  BEntry refused;
  // The empty name and "a/b" fail as leaves; the two dot names are refused by a comparison of
  // their own.
  for (const char* leaf : {"", ".", "..", "a/b"})
    EXPECT_EQ(refused.SetToSibling(first, leaf), B_BAD_VALUE) << leaf;
  // An entry that is not set has no directory to share, and the root is refused because its leaf
  // stands for itself.
  EXPECT_EQ(refused.SetToSibling(BEntry(), "file"), B_BAD_VALUE);
  EXPECT_EQ(refused.SetToSibling(BEntry("/"), "tmp"), B_BAD_VALUE);
  EXPECT_EQ(refused.InitCheck(), B_BAD_VALUE);
}

TEST_F(EntryTest, RenameAndRemove) {
  BEntry entry(file_.c_str());
  std::string other = dir_.MakeFile("other", "x");
  // Refused because "other" exists and clobber is off. The entry must still name "file", or the
  // next rename would fail.
  EXPECT_EQ(entry.Rename("other"), B_FILE_EXISTS);
  ASSERT_EQ(entry.Rename("renamed"), B_OK);
  char name[B_FILE_NAME_LENGTH];
  entry.GetName(name);
  EXPECT_STREQ(name, "renamed");
  EXPECT_TRUE(entry.Exists());
  // With clobber the existing file is replaced, and the entry then names "other", which is what
  // Remove deletes below.
  ASSERT_EQ(entry.Rename(other.c_str(), true), B_OK);
  EXPECT_FALSE(BEntry(file_.c_str()).Exists());
  ASSERT_EQ(entry.Remove(), B_OK);
  EXPECT_FALSE(entry.Exists());

  ASSERT_EQ(mkdir(dir_.Child("sub").c_str(), 0755), 0);
  // An empty directory takes the second unlinkat in Remove, the one with AT_REMOVEDIR.
  BEntry sub(dir_.Child("sub").c_str());
  EXPECT_EQ(sub.Remove(), B_OK);
  EXPECT_FALSE(sub.Exists());
}

TEST_F(EntryTest, StatSettersRoundTrip) {
  BEntry entry(file_.c_str());
  ASSERT_EQ(entry.SetPermissions(0640), B_OK);
  mode_t permissions = 0;
  ASSERT_EQ(entry.GetPermissions(&permissions), B_OK);
  EXPECT_EQ(permissions, 0640u);
  // Modification and access time get different values, so a setter that overwrote the other time
  // would show.
  ASSERT_EQ(entry.SetModificationTime(946684800), B_OK);
  ASSERT_EQ(entry.SetAccessTime(915148800), B_OK);
  time_t when = 0;
  ASSERT_EQ(entry.GetModificationTime(&when), B_OK);
  EXPECT_EQ(when, 946684800);
  ASSERT_EQ(entry.GetAccessTime(&when), B_OK);
  EXPECT_EQ(when, 915148800);
  struct timespec precise = {1000000000, 123456789};
  ASSERT_EQ(entry.SetModificationTime(precise), B_OK);
  struct timespec back = {};
  ASSERT_EQ(entry.GetModificationTime(&back), B_OK);
  // A setter that kept whole seconds only would give 0 here.
  EXPECT_EQ(back.tv_nsec, 123456789);
  off_t size = 0;
  ASSERT_EQ(entry.GetSize(&size), B_OK);
  // The fixture wrote "0123456789", ten bytes.
  EXPECT_EQ(size, 10);
  // Linux keeps a birth time on ext4 but cannot set it: setting succeeds
  // and changes nothing.
  time_t born = 0;
  ASSERT_EQ(entry.GetCreationTime(&born), B_OK);
  EXPECT_EQ(entry.SetCreationTime(12345), B_OK);
  time_t again = 0;
  ASSERT_EQ(entry.GetCreationTime(&again), B_OK);
  EXPECT_EQ(again, born);
}

// Changes the link through BEntry, then reads link and target separately to show that only the
// link changed.
TEST_F(EntryTest, OwnerAndTimesOfALinkLeaveItsTarget) {
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  BEntry link(link_.c_str());
  ASSERT_EQ(link.SetOwner(65534), B_OK);
  ASSERT_EQ(link.SetGroup(65534), B_OK);
  ASSERT_EQ(link.SetModificationTime(1000), B_OK);
  EXPECT_EQ(link.SetPermissions(0600), B_OK);  // links have none of their own
  struct stat linkStat;
  struct stat fileStat;
  // lstat reads the link itself, while the stat below follows it to the file.
  ASSERT_EQ(lstat(link_.c_str(), &linkStat), 0);
  ASSERT_EQ(stat(file_.c_str(), &fileStat), 0);
  EXPECT_EQ(linkStat.st_uid, 65534u);
  EXPECT_EQ(linkStat.st_gid, 65534u);
  EXPECT_EQ(linkStat.st_mtime, 1000);
  EXPECT_EQ(fileStat.st_uid, 0u);
  EXPECT_NE(fileStat.st_mtime, 1000);
  // The 0600 set through the link must not have reached the file.
  EXPECT_EQ(fileStat.st_mode & 07777, 0644u);

  // The same through a BNode opened on the link.
  BNode node(link_.c_str());
  // The owner differs from the 65534 set before, so the value read back must come from this call.
  ASSERT_EQ(node.SetOwner(1), B_OK);
  uid_t owner = 0;
  ASSERT_EQ(node.GetOwner(&owner), B_OK);
  EXPECT_EQ(owner, 1u);
  ASSERT_EQ(stat(file_.c_str(), &fileStat), 0);
  EXPECT_EQ(fileStat.st_uid, 0u);

  BNode file(file_.c_str());
  // The owner is set before the mode, because on Linux a change of owner can clear the set-user-ID
  // bit that 04755 contains.
  ASSERT_EQ(file.SetOwner(65534), B_OK);
  ASSERT_EQ(file.SetPermissions(04755), B_OK);
  mode_t permissions = 0;
  ASSERT_EQ(file.GetPermissions(&permissions), B_OK);
  EXPECT_EQ(permissions, 04755u);
}

// Each row gives a path, an optional leaf to join to it, and the path and last name expected. The
// checks after the table cover refused input, the length limits, Append and GetParent.
TEST(PathTest, Normalization) {
  struct Case {
    const char* path;
    const char* leaf;
    const char* expected;
    const char* expectedLeaf;
  } cases[] = {
      {"/", nullptr, "/", ""},
      {"/tmp//a/./b/", nullptr, "/tmp/a/b", "b"},
      {"/tmp", "x/y", "/tmp/x/y", "y"},
      {"/tmp/../tmp/z", nullptr, "/tmp/z", "z"},
      {"/tmp/.a/..b/...", nullptr, "/tmp/.a/..b/...", "..."},  // names, not steps
      {"/tmp/a/.", nullptr, "/tmp/a", "a"},
      {"/tmp/..", nullptr, "/", ""},
      {"//tmp", nullptr, "/tmp", "tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    BPath path(c.path, c.leaf);
    ASSERT_EQ(path.InitCheck(), B_OK);
    EXPECT_STREQ(path.Path(), c.expected);
    EXPECT_STREQ(path.Leaf(), c.expectedLeaf);
  }
  // A leaf must be relative; an absolute one is refused, not taken in place of the path.
  EXPECT_EQ(BPath("/tmp", "/abs").InitCheck(), B_BAD_VALUE);
  EXPECT_EQ(BPath(static_cast<const char*>(nullptr)).InitCheck(), B_BAD_VALUE);
  // Striking out "dir/.." as text would give "/no/such/x"; the error shows that the directory
  // before ".." has to exist.
  EXPECT_EQ(BPath("/no/such/dir/../x").InitCheck(), B_ENTRY_NOT_FOUND);
  // Too long a name, or too long a path, also where the path is clean.
  EXPECT_EQ(BPath(("/tmp/" + std::string(B_FILE_NAME_LENGTH, 'n')).c_str()).InitCheck(),
            B_NAME_TOO_LONG);
  // Each turn adds 101 characters, so with a PATH_MAX of 4096 the loop ends at 41 names and 4141
  // characters.
  std::string deep;
  while (deep.size() < PATH_MAX) deep += "/" + std::string(100, 'd');
  EXPECT_EQ(BPath(deep.c_str()).InitCheck(), B_NAME_TOO_LONG);
  // Cuts the path at a whole name below the limit: 4096 / 101 is 40, and 40 names make 4040
  // characters.
  EXPECT_EQ(BPath(deep.substr(0, 101 * (PATH_MAX / 101)).c_str()).InitCheck(), B_OK);
  BPath path("/tmp/a");
  ASSERT_EQ(path.Append("b/c"), B_OK);
  EXPECT_STREQ(path.Path(), "/tmp/a/b/c");
  // Append refuses an absolute path just as the constructor does.
  EXPECT_EQ(path.Append("/x"), B_BAD_VALUE);
  BPath parent;
  ASSERT_EQ(path.GetParent(&parent), B_OK);
  EXPECT_STREQ(parent.Path(), "/tmp/a/b");
  EXPECT_EQ(BPath("/").GetParent(&parent), B_ENTRY_NOT_FOUND);
}

}  // namespace
