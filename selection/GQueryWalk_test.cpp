// The selector's walk on real trees, and the platform query agreeing with it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Entry.h"
#include "platform/FsInfo.h"
#include "platform/MountedImage_testutil.h"
#include "platform/Path.h"
#include "platform/Query.h"
#include "platform/TestDirectory_testutil.h"
#include "platform/Volume.h"
#include "platform/VolumeWalk.h"
#include "selection/GQuery.h"

namespace {

void make_directory(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

void make_file(const std::string& path, const std::string& content = "", time_t modified = 1000) {
  FILE* file = fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr) << path;
  fputs(content.c_str(), file);
  fclose(file);
  struct timespec times[2] = {{modified, 0}, {modified, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

void set_modified(const std::string& path, time_t modified) {
  struct timespec times[2] = {{modified, 0}, {modified, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

BVolume volume_of(const std::string& path) {
  int64 device = dev_for_path(path.c_str());
  return BVolume(static_cast<dev_t>(device < 0 ? 0 : device));
}

std::string path_of(const BEntry& entry) {
  BPath path;
  if (entry.GetPath(&path) != B_OK) return "(no path)";
  return path.Path();
}

// Compiles the predicate and walks the volume of `on` (below the filter
// directories); the paths in the order returned.
std::vector<std::string> walk_gquery(const char* predicate, const std::string& on,
                                     const std::vector<std::string>& filters) {
  GQuery query;
  EXPECT_EQ(query.Compile(predicate), 0) << predicate;
  for (const std::string& filter : filters) query.AddFilterDirectory(filter.c_str());
  BVolume volume = volume_of(on);
  query.SetVolume(&volume);
  std::vector<std::string> found;
  BEntry entry;
  status_t status;
  while ((status = query.GetNextEntry(&entry)) == B_OK) found.push_back(path_of(entry));
  EXPECT_EQ(status, B_ENTRY_NOT_FOUND);
  return found;
}

std::vector<std::string> walk_bquery(const char* predicate, const std::string& on,
                                     const std::vector<std::string>& filters) {
  BQuery query;
  EXPECT_EQ(query.SetPredicate(predicate), B_OK) << predicate;
  BVolume volume = volume_of(on);
  EXPECT_EQ(query.SetVolume(&volume), B_OK);
  query.SetFilterDirectories(filters);
  EXPECT_EQ(query.Fetch(), B_OK);
  std::vector<std::string> found;
  BEntry entry;
  while (query.GetNextEntry(&entry) == B_OK) found.push_back(path_of(entry));
  return found;
}

std::vector<std::string> sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

class GQueryWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    root_ = dir_.Path();
    make_file(root_ + "/Makefile", "0123456789");
    make_file(root_ + "/Makefile.in");
    make_file(root_ + "/main.c", "abc", 2000);
    make_file(root_ + "/main.o");
    make_file(root_ + "/zeta");
    make_file(root_ + "/Zeta");
    make_file(root_ + "/m");
    make_file(root_ + "/.hidden");
    make_file(root_ + "/*.c");
    make_directory(root_ + "/sub");
    make_file(root_ + "/sub/x.c", "x");
    set_modified(root_ + "/sub", 1000);
    ASSERT_EQ(symlink("Makefile", (root_ + "/link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (root_ + "/dangling").c_str()), 0);
  }

  std::vector<std::string> Leaves(const std::vector<std::string>& paths) {
    std::vector<std::string> leaves;
    for (const std::string& path : paths) {
      leaves.push_back(path == root_ ? "." : path.substr(root_.size() + 1));
    }
    std::sort(leaves.begin(), leaves.end());
    return leaves;
  }

  TestDirectory dir_;
  std::string root_;
};

struct SelectionCase {
  const char* predicate;
  std::vector<std::string> leaves;
};

const std::vector<std::string> kEverything = {".hidden", "*.c", "Makefile", "Makefile.in", "Zeta",
                                              "link", "m", "main.c", "main.o", "sub", "sub/x.c",
                                              "zeta"};

const SelectionCase kSelectionCases[] = {
    {"name == *", kEverything},  // dot files too; never the link whose target is missing
    {"name != *.o", {".hidden", "*.c", "Makefile", "Makefile.in", "Zeta", "link", "m", "main.c",
                     "sub", "sub/x.c", "zeta"}},
    {"name == \"Makefile\"", {"Makefile"}},
    {"name >= \"m\"", {"m", "main.c", "main.o", "sub", "sub/x.c", "zeta"}},
    {"name == \"*.c\"", {"*.c"}},
    {"name == *.c", {"*.c", "main.c", "sub/x.c"}},
    {"*.c == name", {"*.c", "main.c", "sub/x.c"}},
    {"name == [!a-z]*", {".hidden", "*.c", "Makefile", "Makefile.in", "Zeta"}},
    {"size > 0", {"Makefile", "link", "main.c", "sub", "sub/x.c"}},  // through the link
    {"size == 10", {"Makefile", "link"}},
    {"size > 0 && name != *.c", {"Makefile", "link", "sub"}},
    {"last_modified > 1000", {"main.c"}},  // strictly after
    {"last_modified >= 1000", kEverything},
    {"last_modified > 1999", {"main.c"}},
    {"last_modified > 2000", {}},
    {"name == m* && size > 0 || last_modified > 1500", {"main.c"}},
    {"(name == m* && size > 0) || last_modified > 1500", {"main.c"}},
    {"name == z* || size > 5 && name == M*", {"Makefile", "zeta"}},
};

TEST_F(GQueryWalk, SelectsOnARealTree) {
  for (const SelectionCase& c : kSelectionCases) {
    std::vector<std::string> expected = c.leaves;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Leaves(walk_gquery(c.predicate, root_, {root_})), expected) << c.predicate;
  }
}

TEST_F(GQueryWalk, PlatformQueryAgreesOnTheSameTree) {
  for (const SelectionCase& c : kSelectionCases) {
    std::vector<std::string> byPlatform = Leaves(walk_bquery(c.predicate, root_, {root_}));
    // The platform query also offers the filter directory itself.
    byPlatform.erase(std::remove(byPlatform.begin(), byPlatform.end(), "."), byPlatform.end());
    EXPECT_EQ(byPlatform, Leaves(walk_gquery(c.predicate, root_, {root_}))) << c.predicate;
  }
}

TEST_F(GQueryWalk, ReturnsWhatCompareSelectsInWalkOrder) {
  for (const char* predicate : {"name == *", "size > 0", "name == m* && size > 0", "name == z* || size > 5",
                                "last_modified > 1000 || name == \".hidden\"",
                                "(size > 0 || name == *.o) && name != s*"}) {
    GQuery query;
    ASSERT_EQ(query.Compile(predicate), 0);
    std::vector<std::string> expected;
    VolumeWalk walk;
    BVolume volume = volume_of(root_);
    walk.StartAt(volume.Device(), {root_});
    while (walk.Next() == B_OK) {
      BPath path(walk.Path().c_str());
      if (query.Compare(&path)) expected.push_back(walk.Path());
    }
    EXPECT_EQ(walk_gquery(predicate, root_, {root_}), expected) << predicate;
  }
}

TEST_F(GQueryWalk, CompareFollowsLinks) {
  GQuery query;
  ASSERT_EQ(query.Compile("size > 0"), 0);
  BPath link((root_ + "/link").c_str());
  BPath dangling((root_ + "/dangling").c_str());
  BPath empty((root_ + "/m").c_str());
  EXPECT_TRUE(query.Compare(&link));
  EXPECT_FALSE(query.Compare(&dangling));
  EXPECT_FALSE(query.Compare(&empty));
  EXPECT_FALSE(query.Compare(nullptr));
}

TEST_F(GQueryWalk, RebindingRestartsAndUnboundOrFailedQueriesDoNotWalk) {
  GQuery query;
  ASSERT_EQ(query.Compile("name == *.c"), 0);
  query.AddFilterDirectory(root_.c_str());
  BEntry entry;
  EXPECT_EQ(query.GetNextEntry(&entry), B_NO_INIT);
  BVolume volume = volume_of(root_);
  query.SetVolume(&volume);
  ASSERT_EQ(query.GetNextEntry(&entry), B_OK);
  std::string first = path_of(entry);
  query.SetVolume(&volume);  // a fresh walk
  ASSERT_EQ(query.GetNextEntry(&entry), B_OK);
  EXPECT_EQ(path_of(entry), first);
  BVolume proc = volume_of("/proc/self");
  query.SetVolume(&proc);  // the filter directory is not on that volume
  EXPECT_EQ(query.GetNextEntry(&entry), B_ENTRY_NOT_FOUND);

  GQuery failed;
  testing::internal::CaptureStderr();
  ASSERT_EQ(failed.Compile("name =="), 1);
  testing::internal::GetCapturedStderr();
  failed.SetVolume(&volume);
  EXPECT_EQ(failed.GetNextEntry(&entry), B_NO_INIT);
}

TEST(GQueryFilterDirectories, OnlyBelowThemLastAddedFirst) {
  TestDirectory dir;
  const std::string work = dir.Path();
  for (const char* name : {"src", "srcold", "doc"}) make_directory(work + "/" + name);
  make_file(work + "/src/a");
  make_file(work + "/srcold/b");
  make_file(work + "/doc/c");
  make_file(work + "/top");
  EXPECT_EQ(walk_gquery("name == *", work, {work + "/src", work + "/doc"}),
            (std::vector<std::string>{work + "/doc/c", work + "/src/a"}));
  EXPECT_EQ(walk_gquery("name == *", work, {work + "/src"}), std::vector<std::string>{work + "/src/a"});
  // Those that do not exist or lie on another volume are ignored.
  EXPECT_EQ(walk_gquery("name == *", work, {work + "/missing", "/proc", work + "/doc"}),
            std::vector<std::string>{work + "/doc/c"});
  EXPECT_EQ(walk_gquery("name == *", work, {work + "/missing"}), std::vector<std::string>{});
  // The platform query keeps what the caller's filter would keep: with a
  // trailing slash nothing, with the sibling's prefix not the sibling.
  EXPECT_EQ(walk_bquery("name == *", work, {work + "/src/"}), std::vector<std::string>{});
  EXPECT_EQ(sorted(walk_bquery("name == *", work, {work + "/src"})),
            (std::vector<std::string>{work + "/src", work + "/src/a"}));
}

TEST(GQueryVolume, WholeVolumeWalkAgreesWithThePlatformQuery) {
  TestDirectory dir;
  MountedImage image(dir.Child("image"), dir.Child("volume"));
  if (!image.Mounted()) GTEST_SKIP() << image.Reason();
  const std::string volume = image.MountPoint();
  make_directory(volume + "/src");
  make_file(volume + "/src/a.c", "a");
  make_file(volume + "/src/b.h");
  make_file(volume + "/readme", "0123456789");
  ASSERT_EQ(symlink("src/a.c", (volume + "/link.c").c_str()), 0);
  MountedImage nested(volume + "/nested.img", volume + "/nested");
  ASSERT_TRUE(nested.Mounted());
  make_file(volume + "/nested/elsewhere.c", "x");
  for (const SelectionCase& c : kSelectionCases) {
    std::vector<std::string> bySelector = walk_gquery(c.predicate, volume, {});
    EXPECT_EQ(walk_bquery(c.predicate, volume, {}), bySelector) << c.predicate;  // same order too
    EXPECT_EQ(std::count(bySelector.begin(), bySelector.end(), volume + "/nested/elsewhere.c"), 0);
  }
  EXPECT_EQ(sorted(walk_gquery("name == *.c", volume, {})),
            (std::vector<std::string>{volume + "/link.c", volume + "/src/a.c"}));
}

}  // namespace
