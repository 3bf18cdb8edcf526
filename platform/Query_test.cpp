/*
 * Tests BQuery against real files: which predicates it takes, the order in which its methods may
 * be called, and which entries it finds. run_query does a complete query and returns sorted paths,
 * which the selection tests compare with expected lists. The attribute tests use a small folder of
 * files with xattrs. The filter tests instead compute their expectation, by passing the paths of a
 * wider walk through filter_directory_accepts, and compare it with a query that was given the
 * filters itself. Tests that need xattrs or a mounted image are skipped where these can't be had.
 */
#include "platform/Query.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/Entry.h"
#include "platform/FilterDirectory.h"
#include "platform/FsInfo.h"
#include "platform/MountedImage_testutil.h"
#include "platform/Node.h"
#include "platform/Path.h"
#include "platform/TestDirectory_testutil.h"
#include "platform/TypeConstants.h"
#include "platform/Volume.h"

namespace {

void make_directory(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

// A failed ASSERT in this helper returns from the helper alone; the calling test records the
// failure and goes on.
void make_file(const std::string& path, const std::string& content = "") {
  FILE* file = fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr) << path;
  fputs(content.c_str(), file);
  fclose(file);
}

// A failed lookup gives a negative number; device 0 stands in for it, so that an error code isn't
// cast to a device number.
BVolume volume_of(const std::string& path) {
  int64 device = dev_for_path(path.c_str());
  return BVolume(static_cast<dev_t>(device < 0 ? 0 : device));
}

// Runs the query to its end; the paths it returned, sorted.
std::vector<std::string> run_query(const char* predicate, const std::string& onVolumeOf,
                                   const std::vector<std::string>& filters) {
  // Predicate, volume and filters must be set before Fetch, which locks them until Clear (see the
  // CallOrder test).
  BQuery query;
  EXPECT_EQ(query.SetPredicate(predicate), B_OK) << predicate;
  BVolume volume = volume_of(onVolumeOf);
  EXPECT_EQ(query.SetVolume(&volume), B_OK);
  EXPECT_EQ(query.SetFilterDirectories(filters), B_OK);
  EXPECT_EQ(query.Fetch(), B_OK) << predicate;
  std::vector<std::string> found;
  BEntry entry;
  status_t status;
  while ((status = query.GetNextEntry(&entry)) == B_OK) {
    BPath path;
    EXPECT_EQ(entry.GetPath(&path), B_OK);
    found.push_back(path.Path());
  }
  // Any status but B_OK ends the loop, so this check tells the normal end of the results from an
  // error on the way.
  EXPECT_EQ(status, B_ENTRY_NOT_FOUND);
  std::sort(found.begin(), found.end());
  return found;
}

// What the caller's filter keeps of a list of paths.
std::vector<std::string> accepted_by(const std::vector<std::string>& paths,
                                     const std::vector<std::string>& filters) {
  // The break keeps a path once even if several filters accept it, and the order of the input
  // stays, so a sorted list can be compared directly with the result of run_query.
  std::vector<std::string> kept;
  for (const std::string& path : paths) {
    for (const std::string& filter : filters) {
      if (filter_directory_accepts(filter.c_str(), path.c_str())) {
        kept.push_back(path);
        break;
      }
    }
  }
  return kept;
}

TEST(BQuery, RefusesPredicatesThatDoNotParse) {
  BQuery query;
  for (const char* bad : {"", "name", "name < *.c", "size == \"10\"", "name == \"open", "a == b c",
                          "(size > 1", "!"}) {
    EXPECT_EQ(query.SetPredicate(bad), B_BAD_VALUE) << bad;
  }
  EXPECT_EQ(query.SetPredicate(nullptr), B_BAD_VALUE);
  // A refused predicate leaves the query without one, hence length 0 here and B_NO_INIT from
  // GetPredicate below.
  EXPECT_EQ(query.PredicateLength(), 0u);
  char buffer[64];
  EXPECT_EQ(query.GetPredicate(buffer, sizeof(buffer)), B_NO_INIT);
  ASSERT_EQ(query.SetPredicate("name == *.c"), B_OK);
  // The length counts the terminating null: 11 characters and 1 make 12, which is why a buffer of
  // 5 is refused below.
  EXPECT_EQ(query.PredicateLength(), 12u);
  ASSERT_EQ(query.GetPredicate(buffer, sizeof(buffer)), B_OK);
  EXPECT_STREQ(buffer, "name == *.c");
  EXPECT_EQ(query.GetPredicate(buffer, 5), B_BAD_VALUE);
}

TEST(BQuery, RandomPredicatesNeverCrash) {
  std::mt19937 random(5150);
  const char pieces[] = "()\"!&|=<> \tnamesizelast_modified0123456789*?[]\\x:.";
  for (int i = 0; i < 20000; i++) {
    std::string text(random() % 60, ' ');
    for (char& c : text) {
      // Odd rounds use any byte but null; even rounds draw from characters of the language, which
      // form real tokens more often and so get further into the parser. The "- 1" leaves out the
      // array's terminating null.
      c = (i % 2) ? static_cast<char>(1 + random() % 255) : pieces[random() % (sizeof(pieces) - 1)];
    }
    BQuery query;
    status_t status = query.SetPredicate(text.c_str());
    ASSERT_TRUE(status == B_OK || status == B_BAD_VALUE) << text;
  }
}

TEST(BQuery, CallOrder) {
  TestDirectory dir;
  BQuery query;
  BEntry entry;
  // Each missing piece is tried in turn: no Fetch yet, then no predicate, then a predicate without
  // a volume.
  EXPECT_EQ(query.GetNextEntry(&entry), B_NO_INIT);
  EXPECT_EQ(query.Fetch(), B_NO_INIT);
  ASSERT_EQ(query.SetPredicate("name == *"), B_OK);
  EXPECT_EQ(query.Fetch(), B_NO_INIT);  // no volume
  BVolume unset;
  EXPECT_EQ(query.SetVolume(&unset), B_BAD_VALUE);
  BVolume volume = volume_of(dir.Path());
  ASSERT_EQ(query.SetVolume(&volume), B_OK);
  ASSERT_EQ(query.AddFilterDirectory(dir.Path().c_str()), B_OK);
  ASSERT_EQ(query.Fetch(), B_OK);
  // From a successful Fetch until Clear, a second Fetch and the setters are refused, and a refused
  // setter must leave its value alone: ChangedSince stays 0.
  EXPECT_EQ(query.Fetch(), B_NOT_ALLOWED);
  EXPECT_EQ(query.SetPredicate("size > 0"), B_NOT_ALLOWED);
  EXPECT_EQ(query.SetVolume(&volume), B_NOT_ALLOWED);
  EXPECT_EQ(query.AddFilterDirectory("/x"), B_NOT_ALLOWED);
  EXPECT_EQ(query.SetChangedSince(1000), B_NOT_ALLOWED);
  EXPECT_EQ(query.ChangedSince(), 0);
  ASSERT_EQ(query.GetNextEntry(&entry), B_OK);  // the filter directory itself
  EXPECT_EQ(query.GetNextEntry(&entry), B_ENTRY_NOT_FOUND);
  // Clear ends the running query and resets its settings, the changed-since time included, so the
  // setters work again.
  EXPECT_EQ(query.Clear(), B_OK);
  EXPECT_EQ(query.GetNextEntry(&entry), B_NO_INIT);
  EXPECT_EQ(query.SetChangedSince(1000), B_OK);
  EXPECT_EQ(query.Clear(), B_OK);
  EXPECT_EQ(query.ChangedSince(), 0);
  EXPECT_EQ(query.SetPredicate("size > 0"), B_OK);
}

TEST(BQuery, FetchOnAVolumeWithoutAttributes) {
  BVolume proc = volume_of("/proc/self");
  ASSERT_EQ(proc.InitCheck(), B_OK);
  ASSERT_FALSE(proc.KnowsAttr());
  BQuery byAttribute;
  ASSERT_EQ(byAttribute.SetPredicate("name == * && rating > 3"), B_OK);
  ASSERT_EQ(byAttribute.SetVolume(&proc), B_OK);
  // The && needs an attribute that no node on this volume can have, so Fetch itself reports that
  // there is nothing to find. The second query uses name, size and last_modified, which exist
  // without attributes, and so it may start.
  EXPECT_EQ(byAttribute.Fetch(), B_ENTRY_NOT_FOUND);
  BQuery byName;
  ASSERT_EQ(byName.SetPredicate("name == * && size >= 0 && last_modified >= 0"), B_OK);
  ASSERT_EQ(byName.SetVolume(&proc), B_OK);
  EXPECT_EQ(byName.Fetch(), B_OK);
}

class BQueryAttributes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    root_ = dir_.Path();
    // Skipping in SetUp keeps the test body from running; without xattr support the writes below
    // would fail.
    if (!volume_of(root_).KnowsAttr()) GTEST_SKIP() << "the temporary folder keeps no xattrs";
    make_file(root_ + "/photo.jpg", "jpeg");
    make_file(root_ + "/pic.png", "png");
    make_file(root_ + "/notes.txt", "text");
    make_file(root_ + "/download.bin", "bin");
    ASSERT_EQ(symlink("photo.jpg", (root_ + "/link.jpg").c_str()), 0);
    WriteString("photo.jpg", "BEOS:TYPE", B_MIME_STRING_TYPE, "image/jpeg");
    WriteString("pic.png", "BEOS:TYPE", B_MIME_STRING_TYPE, "image/png");
    WriteString("notes.txt", "BEOS:TYPE", B_MIME_STRING_TYPE, "text/plain");
    WriteString("photo.jpg", "title", B_STRING_TYPE, "Sunset");
    WriteInt32("photo.jpg", "rating", 5);
    WriteInt32("pic.png", "rating", 2);
    // Written by another program: a raw xattr.
    const char url[] = "https://example.org/download.bin";
    // The "- 1" stores the value without a terminating null, unlike WriteString, so a query must
    // cope with string attributes of both forms.
    ASSERT_EQ(
        setxattr((root_ + "/download.bin").c_str(), "user.xdg.origin.url", url, sizeof(url) - 1, 0),
        0);
    // A single text character with no type recorded by BNode; the case "stars == 4" expects it to
    // match all the same.
    ASSERT_EQ(setxattr((root_ + "/download.bin").c_str(), "user.stars", "4", 1, 0), 0);
  }

  // The value is written with its terminating null, so "Sunset" takes 7 bytes, and WriteAttr must
  // report that many.
  void WriteString(const char* leaf, const char* name, type_code type, const std::string& value) {
    BNode node((root_ + "/" + leaf).c_str());
    ASSERT_EQ(node.WriteAttr(name, type, 0, value.c_str(), value.size() + 1),
              static_cast<ssize_t>(value.size() + 1));
  }
  void WriteInt32(const char* leaf, const char* name, int32 value) {
    BNode node((root_ + "/" + leaf).c_str());
    ASSERT_EQ(node.WriteAttr(name, B_INT32_TYPE, 0, &value, sizeof(value)), 4);
  }
  // Cuts the root and the slash after it from each path. The folder is a candidate too and
  // satisfies predicates such as "!(rating == 5) && name != *.bin", so it is dropped here to keep
  // the expected lists to the files.
  std::vector<std::string> Leaves(const std::vector<std::string>& paths) {
    std::vector<std::string> leaves;
    for (const std::string& path : paths) {
      if (path != root_) leaves.push_back(path.substr(root_.size() + 1));  // the folder itself
    }
    return leaves;
  }

  TestDirectory dir_;
  std::string root_;
};

TEST_F(BQueryAttributes, SelectByAttributeValue) {
  struct Case {
    const char* predicate;
    std::vector<std::string> leaves;
  };
  // A comparison with an absent attribute is false, so its negation is true. "rating != 5"
  // therefore finds just pic.png (rating 2), while "!(rating == 5)" also takes notes.txt and
  // link.jpg, which have no rating.
  const Case cases[] = {
      {"rating > 3", {"photo.jpg"}},
      {"rating >= 2", {"pic.png", "photo.jpg"}},
      {"rating != 5", {"pic.png"}},  // nodes without a rating satisfy no comparison of it
      {"!(rating == 5) && name != *.bin", {"link.jpg", "notes.txt", "pic.png"}},
      {"BEOS:TYPE == image/*", {"photo.jpg", "pic.png"}},
      {"BEOS:TYPE == \"text/plain\"", {"notes.txt"}},
      {"title == \"Sunset\"", {"photo.jpg"}},
      {"title == Sun*", {"photo.jpg"}},
      {"xdg.origin.url == https://*", {"download.bin"}},
      {"stars == 4", {"download.bin"}},
      {"name == *.jpg && rating > 3", {"photo.jpg"}},  // a link has no attributes of its own
      {"name == *.jpg", {"link.jpg", "photo.jpg"}},
      {"missing == 1", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected = c.leaves;
    // run_query returns sorted paths; sorting here lets the table list its leaves in any order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Leaves(run_query(c.predicate, root_, {root_})), expected) << c.predicate;
  }
}

// The filter-directory hint must give exactly what a whole-volume walk gives
// after the caller's filter.
class BQueryFilterHint : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.Path().empty()); }

  // "srcold" begins with "src", so a filter that compared bare string prefixes would wrongly let
  // it in. A parent must come before its child in the list, as mkdir makes one level at a time.
  void MakeTree(const std::string& root) {
    for (const char* name : {"src", "src/sub", "srcold", "doc", "empty"})
      make_directory(root + "/" + name);
    for (const char* name :
         {"src/a.c", "src/b.h", "src/sub/c.c", "srcold/old.c", "doc/x.txt", "file.txt"}) {
      // Each file holds its own relative name, so "src/a.c" has 7 bytes. Of the regular files made
      // here, "size > 0" leaves out empty-file alone and "size < 3" takes it alone.
      make_file(root + "/" + name, name);
    }
    make_file(root + "/empty-file");
    ASSERT_EQ(symlink("src", (root + "/link-to-src").c_str()), 0);
  }

  void ExpectSameAsFilteredWholeWalk(const std::string& volume,
                                     const std::vector<std::string>& wholeFilters) {
    // The sets cover trailing and doubled slashes, "." and "..", a symbolic link, a plain file,
    // missing and relative paths, and a partial name ("/sr"). Repeated and nested folders, such as
    // src with src/sub, must not return an entry twice: the lists are compared with their
    // duplicates, and accepted_by keeps each path once.
    const std::vector<std::vector<std::string>> filterSets = {
        {volume + "/src"},
        {volume + "/src/"},
        {volume + "/doc", volume + "/src"},
        {volume + "/src", volume + "/src/sub", volume + "/src"},
        {volume + "/src/sub", volume + "/src"},
        {volume + "/link-to-src"},
        {volume + "/link-to-src/sub"},
        {volume + "/missing", volume + "/file.txt"},
        {volume + "//src", volume + "/./doc", volume + "/src/../doc", "relative"},
        {volume + "/empty"},
        {volume + "/sr"},
        {volume},
        {volume + "/doc", volume},
        {"/"},
    };
    for (const char* predicate : {"name == *", "size > 0", "name == *.c || name == s*",
                                  "!(name == *.txt)", "last_modified > 0 && size < 3"}) {
      // The wide walk depends on the predicate alone, so it runs once for each predicate and
      // serves all filter sets.
      std::vector<std::string> whole = run_query(predicate, volume, wholeFilters);
      std::vector<std::vector<std::string>> all = filterSets;
      all.insert(all.end(), extraFilters_.begin(), extraFilters_.end());
      for (const std::vector<std::string>& filters : all) {
        std::string described;
        for (const std::string& filter : filters) described += "'" + filter + "' ";
        EXPECT_EQ(run_query(predicate, volume, filters), accepted_by(whole, filters))
            << predicate << " with " << described;
      }
    }
  }

  TestDirectory dir_;
  // Sets for mounts that just one of the tests makes; they must be filled in before
  // ExpectSameAsFilteredWholeWalk is called.
  std::vector<std::vector<std::string>> extraFilters_;
};

TEST_F(BQueryFilterHint, SameAsFilteredWalkOfAWholeVolume) {
  MountedImage image(dir_.Child("image"), dir_.Child("volume"));
  if (!image.Mounted()) GTEST_SKIP() << image.Reason();
  const std::string volume = image.MountPoint();
  MakeTree(volume);
  // A second file system mounted inside the first: its entries lie below the volume's path but
  // belong to another device.
  MountedImage nested(volume + "/nested.img", volume + "/nested");
  ASSERT_TRUE(nested.Mounted());
  make_directory(volume + "/nested/inner");
  make_file(volume + "/nested/inner/file");
  make_directory(volume + "/bound");
  // A bind mount shows src a second time under the same device number, so the device alone can't
  // tell "bound" from an ordinary folder of the volume.
  ASSERT_EQ(
      mount((volume + "/src").c_str(), (volume + "/bound").c_str(), nullptr, MS_BIND, nullptr), 0);
  extraFilters_ = {{volume + "/nested"},
                   {volume + "/nested/inner"},
                   {volume + "/bound", volume + "/bound/sub"},
                   {""},  // every absolute path
                   {volume + "/lost+found"}};
  // With no filters the reference walk covers the whole volume.
  ExpectSameAsFilteredWholeWalk(volume, {});
  // A filter directory above the volume's root keeps all of it.
  EXPECT_EQ(run_query("name == *", volume, {dir_.Path()}), run_query("name == *", volume, {}));
  // The bind mount goes before the MountedImage objects leave scope, since a mount below the
  // volume would keep it busy. The EXPECT checks above don't return early, so a mismatch still
  // leads here.
  umount2((volume + "/bound").c_str(), MNT_DETACH);
}

TEST_F(BQueryFilterHint, SameAsFilteredWalkOfAFolder) {
  // Without a volume of its own: the candidates of a whole walk that lie in
  // the temporary folder are the folder itself and everything below it.
  const std::string root = dir_.Path();
  // Needs no right to mount, so the filters are compared even where the test above is skipped.
  MakeTree(root);
  ExpectSameAsFilteredWholeWalk(root, {root});
}

}  // namespace
