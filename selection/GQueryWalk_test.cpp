// The selector's walk on real trees, and the platform query agreeing with it.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>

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
#include "platform/Unprivileged_testutil.h"
#include "platform/Volume.h"
#include "platform/VolumeWalk.h"
#include "selection/GQuery.h"

namespace {

// A failed ASSERT in a helper like this one returns from the helper only: the test is marked as
// failed, but its caller goes on.
void make_directory(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

// Creates or truncates the file and gives it a fixed modification time, 1000 by default, so that
// predicates on the time have a known answer. The status-change time cannot be set this way and
// stays the real one.
void make_file(const std::string& path, const std::string& content = "", time_t modified = 1000) {
  FILE* file = fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr) << path;
  fputs(content.c_str(), file);
  fclose(file);
  // Set after fclose, since writing out the buffered content would move the modification time
  // again.
  struct timespec times[2] = {{modified, 0}, {modified, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Sets access and modification time of the node itself, a link included. For a directory it must
// come after its entries are made, because adding an entry moves the directory's own time.
void set_modified(const std::string& path, time_t modified) {
  struct timespec times[2] = {{modified, 0}, {modified, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A negative result is an error code and not a device number; it is replaced by 0 before the cast.
BVolume volume_of(const std::string& path) {
  int64 device = dev_for_path(path.c_str());
  return BVolume(static_cast<dev_t>(device < 0 ? 0 : device));
}

// The placeholder cannot equal an absolute path, so an entry without a path shows up as a mismatch
// in the comparisons instead of vanishing.
std::string path_of(const BEntry& entry) {
  BPath path;
  if (entry.GetPath(&path) != B_OK) return "(no path)";
  return path.Path();
}

// Compiles the predicate and walks the volume of `on` (below the filter
// directories); the paths in the order returned.
std::vector<std::string> walk_gquery(const char* predicate, const std::string& on,
                                     const std::vector<std::string>& filters, time_t since = 0) {
  GQuery query;
  EXPECT_EQ(query.Compile(predicate), 0) << predicate;
  query.SetChangedSince(since);
  for (const std::string& filter : filters) query.AddFilterDirectory(filter.c_str());
  BVolume volume = volume_of(on);
  query.SetVolume(&volume);
  std::vector<std::string> found;
  BEntry entry;
  status_t status;
  while ((status = query.GetNextEntry(&entry)) == B_OK) found.push_back(path_of(entry));
  // Tells a walk that came to its end from one cut short by an error, which would otherwise look
  // like a shorter list.
  EXPECT_EQ(status, B_ENTRY_NOT_FOUND);
  return found;
}

// The same walk by the platform query, with everything set before Fetch starts it. Unlike
// walk_gquery, the result can contain a filter directory itself, and the status that ends the loop
// is not checked.
std::vector<std::string> walk_bquery(const char* predicate, const std::string& on,
                                     const std::vector<std::string>& filters, time_t since = 0) {
  BQuery query;
  EXPECT_EQ(query.SetPredicate(predicate), B_OK) << predicate;
  EXPECT_EQ(query.SetChangedSince(since), B_OK);
  BVolume volume = volume_of(on);
  EXPECT_EQ(query.SetVolume(&volume), B_OK);
  query.SetFilterDirectories(filters);
  EXPECT_EQ(query.Fetch(), B_OK);
  std::vector<std::string> found;
  BEntry entry;
  while (query.GetNextEntry(&entry) == B_OK) found.push_back(path_of(entry));
  return found;
}

// Takes its argument by value and sorts that copy, for comparisons in which the order of the walk
// does not matter.
std::vector<std::string> sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Builds a tree of 13 entries whose names, sizes and times the selection table relies on. Sizes
// are 10 for Makefile, 3 for main.c and 1 for sub/x.c, with the other regular files empty; times
// are 1000 except for main.c, which has 2000. A change here must be carried over to kEverything
// and kSelectionCases.
class GQueryWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty path the files below would be created in the root of the file system, so the
    // set-up stops here.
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
    // Comes after sub/x.c is made, which moved the time of sub to the present.
    set_modified(root_ + "/sub", 1000);
    // Links are judged by themselves: "link" is 8 bytes long, "dangling" 7.
    ASSERT_EQ(symlink("Makefile", (root_ + "/link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (root_ + "/dangling").c_str()), 0);
    // Without this the links would carry the present time and be selected by last_modified > 1000.
    set_modified(root_ + "/link", 1000);
    set_modified(root_ + "/dangling", 1000);
  }

  // Cuts the root and its slash off, so /r/sub/x.c below /r becomes sub/x.c, and sorts the result.
  // The root itself becomes "." because substr from one past its end would throw.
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

// A predicate and the entries it must select, as paths relative to the tree's root. Their order is
// free, since the test sorts them.
struct SelectionCase {
  const char* predicate;
  std::vector<std::string> leaves;
};

// The whole fixture tree. It must stay above kSelectionCases, which copies it while the file's
// globals are initialised in the order they are written.
const std::vector<std::string> kEverything = {
    ".hidden", "*.c",    "Makefile", "Makefile.in", "Zeta",    "dangling", "link",
    "m",       "main.c", "main.o",   "sub",         "sub/x.c", "zeta"};

// Quoted text is compared literally, so "*.c" selects just the file of that name, while the
// unquoted *.c is a pattern. The last case fixes precedence: && binds tighter, so zeta is selected
// by its name alone; grouped from left to right it would be dropped for not matching M*. The cases
// with size > 0 count on the file system giving the directory sub a size above zero.
const SelectionCase kSelectionCases[] = {
    {"name == *", kEverything},  // dot files too, and the link whose target is missing
    {"name != *.o",
     {".hidden", "*.c", "Makefile", "Makefile.in", "Zeta", "dangling", "link", "m", "main.c", "sub",
      "sub/x.c", "zeta"}},
    {"name == \"Makefile\"", {"Makefile"}},
    {"name >= \"m\"", {"m", "main.c", "main.o", "sub", "sub/x.c", "zeta"}},
    {"name == \"*.c\"", {"*.c"}},
    {"name == *.c", {"*.c", "main.c", "sub/x.c"}},
    {"*.c == name", {"*.c", "main.c", "sub/x.c"}},
    {"name == [!a-z]*", {".hidden", "*.c", "Makefile", "Makefile.in", "Zeta"}},
    {"size > 0", {"Makefile", "dangling", "link", "main.c", "sub", "sub/x.c"}},
    {"size == 10", {"Makefile"}},  // not the link to it
    {"size == 8", {"link"}},       // the link's own size: the length of its text
    {"size > 0 && name != *.c", {"Makefile", "dangling", "link", "sub"}},
    {"last_modified > 1000", {"main.c"}},  // strictly after
    {"last_modified >= 1000", kEverything},
    {"last_modified > 1999", {"main.c"}},
    {"last_modified > 2000", {}},
    {"name == m* && size > 0 || last_modified > 1500", {"main.c"}},
    {"(name == m* && size > 0) || last_modified > 1500", {"main.c"}},
    {"name == z* || size > 5 && name == M*", {"Makefile", "zeta"}},
};

// The tree's root is the only filter directory, so nothing else on its volume is walked and the
// root itself is not among the results.
TEST_F(GQueryWalk, SelectsOnARealTree) {
  for (const SelectionCase& c : kSelectionCases) {
    std::vector<std::string> expected = c.leaves;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Leaves(walk_gquery(c.predicate, root_, {root_})), expected) << c.predicate;
  }
}

// Compares the two walks with each other on the table's predicates. Leaves sorts both lists, so a
// different order of return is not a failure here.
TEST_F(GQueryWalk, PlatformQueryAgreesOnTheSameTree) {
  for (const SelectionCase& c : kSelectionCases) {
    std::vector<std::string> byPlatform = Leaves(walk_bquery(c.predicate, root_, {root_}));
    // The platform query also offers the filter directory itself.
    byPlatform.erase(std::remove(byPlatform.begin(), byPlatform.end(), "."), byPlatform.end());
    EXPECT_EQ(byPlatform, Leaves(walk_gquery(c.predicate, root_, {root_}))) << c.predicate;
  }
}

// Compares two routes to the same answer: GetNextEntry, which may decide by the name alone, and
// Compare, which reads the status of every node it is given. The lists are not sorted, so the
// order must be that of a plain VolumeWalk over the unchanged tree as well.
TEST_F(GQueryWalk, ReturnsWhatCompareSelectsInWalkOrder) {
  for (const char* predicate :
       {"name == *", "size > 0", "name == m* && size > 0", "name == z* || size > 5",
        "last_modified > 1000 || name == \".hidden\"", "(size > 0 || name == *.o) && name != s*"}) {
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

// Compare works without a volume, as none is bound here. The dangling link passes size > 0 with
// the 7 bytes of its own text, and a path that does not exist or a null one is simply not
// selected.
TEST_F(GQueryWalk, CompareJudgesALinkByItself) {
  GQuery query;
  ASSERT_EQ(query.Compile("size > 0"), 0);
  BPath link((root_ + "/link").c_str());
  BPath dangling((root_ + "/dangling").c_str());
  BPath empty((root_ + "/m").c_str());
  BPath missing((root_ + "/missing").c_str());
  EXPECT_TRUE(query.Compare(&link));
  EXPECT_TRUE(query.Compare(&dangling));
  EXPECT_FALSE(query.Compare(&empty));
  EXPECT_FALSE(query.Compare(&missing));
  EXPECT_FALSE(query.Compare(nullptr));
  GQuery tenBytes;
  ASSERT_EQ(tenBytes.Compile("size == 10"), 0);
  BPath makefile((root_ + "/Makefile").c_str());
  EXPECT_TRUE(tenBytes.Compare(&makefile));
  EXPECT_FALSE(tenBytes.Compare(&link));  // its target's size is not the link's
}

// Takes one query through its states: unbound, bound, bound again in the middle of a walk, and
// bound to a volume its filter directory is not on. The refusal at the start must not use up the
// walk, which has to run once a volume is set.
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
  // Relies on /proc being a file system of its own, with a device number other than that of the
  // test tree.
  BVolume proc = volume_of("/proc/self");
  query.SetVolume(&proc);  // the filter directory is not on that volume
  EXPECT_EQ(query.GetNextEntry(&entry), B_ENTRY_NOT_FOUND);

  GQuery failed;
  testing::internal::CaptureStderr();
  // The operand is missing, a syntax error. The query then refuses to walk even with a valid
  // volume and reports B_NO_INIT, not an empty result.
  ASSERT_EQ(failed.Compile("name =="), 1);
  testing::internal::GetCapturedStderr();
  failed.SetVolume(&volume);
  EXPECT_EQ(failed.GetNextEntry(&entry), B_NO_INIT);
}

// The cut-off of an incremental run, on real nodes, for both walks: an
// entry is taken when its own modification time or status-change time is at
// or after the cut-off's second. A cut-off in the future (every node's real
// status-change time is before it) tests the modification time alone; a
// cut-off at a node's own status-change second tests what keeps the
// modification time (a move, a mode or attribute change).
class ChangedSinceWalk : public ::testing::Test {
 protected:
  enum CutOff { kFuture, kAtItsChange };
  // One node of the table: its name in the tree, the cut-off to use, how to make it, and whether
  // it must be taken.
  struct Case {
    const char* leaf;
    CutOff cutOff;
    // Makes the node at path; future is the cut-off used for kFuture.
    std::function<void(const std::string& path, time_t future)> make;
    bool taken;
  };

  // Takes a timespec where set_modified takes whole seconds, for the cases that lie within a
  // second or just before one.
  static void SetTimes(const std::string& path, struct timespec modified) {
    struct timespec times[2] = {modified, modified};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }

  // elsewhere_ lies beside tree_ and not in it, so link targets and files waiting to be moved in
  // are never met by the walks.
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    tree_ = dir_.Child("tree");
    elsewhere_ = dir_.Child("elsewhere");
    make_directory(tree_);
    make_directory(elsewhere_);
  }

  TestDirectory dir_;
  std::string tree_;
  std::string elsewhere_;
};

TEST_F(ChangedSinceWalk, TakesWhatChangedAtOrAfterTheCutOff) {
  // Nodes made now have a status-change time about 100000 seconds before this, so under this
  // cut-off only a modification time set by hand can get a node taken.
  const time_t future = time(nullptr) + 100000;
  const std::string elsewhere = elsewhere_;
  // Returns a maker for a file of the given time. The maker ignores the cut-off passed to it, as
  // its time was fixed when the table was built.
  auto fileOfTime = [](struct timespec modified) {
    return [modified](const std::string& path, time_t) {
      make_file(path);
      SetTimes(path, modified);
    };
  };
  const Case cases[] = {
      {"modified at the cut-off", kFuture, fileOfTime({future, 0}), true},
      {"modified within its second", kFuture, fileOfTime({future, 500000000}), true},
      {"modified after it", kFuture, fileOfTime({future + 60, 0}), true},
      {"modified just before it", kFuture, fileOfTime({future - 1, 999999999}), false},
      {"folder modified at the cut-off", kFuture,
       [](const std::string& path, time_t t) {
         make_directory(path);
         SetTimes(path, {t, 0});
       },
       true},
      {"dangling link of that time", kFuture,
       [](const std::string& path, time_t t) {
         ASSERT_EQ(symlink("/nowhere/at/all", path.c_str()), 0);
         SetTimes(path, {t, 0});
       },
       true},
      {"old link to a new file", kFuture,
       [elsewhere](const std::string& path, time_t t) {
         // The target is newer than the cut-off while the link is set back to 1000. Following the
         // link would take it; judging the link itself does not.
         std::string target = elsewhere + "/new target";
         make_file(target);
         SetTimes(target, {t + 60, 0});
         ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
         SetTimes(path, {1000, 0});
       },
       false},
      {"moved in with an old time", kAtItsChange,
       [elsewhere](const std::string& path, time_t) {
         std::string outside = elsewhere + "/moved";
         make_file(outside, "moved", 1000);
         // Renaming leaves the file's modification time at 1000, far before the cut-off, so it can
         // be taken only for its status-change time.
         ASSERT_EQ(rename(outside.c_str(), path.c_str()), 0);
       },
       true},
      {"old file whose mode changed", kAtItsChange,
       [](const std::string& path, time_t) {
         make_file(path, "x", 1000);
         ASSERT_EQ(chmod(path.c_str(), 0600), 0);
       },
       true},
      {"old file whose attribute changed", kAtItsChange,
       [](const std::string& path, time_t) {
         make_file(path, "x", 1000);
         // A file system without user attributes still moves the time of the chmod below.
         if (setxattr(path.c_str(), "user.note", "new", 3, 0) != 0) {
           // Only a file system without support for the attribute is excused; any other error
           // fails the case.
           ASSERT_EQ(errno, ENOTSUP);
         }
         ASSERT_EQ(chmod(path.c_str(), 0644), 0);
       },
       true},
  };
  // The nodes pile up in the tree from case to case, so each round counts only the path it has
  // just made and ignores the others.
  for (const Case& c : cases) {
    std::string path = tree_ + "/" + c.leaf;
    c.make(path, future);
    struct stat own;
    // Read after the node is finished, because every step of making it can move the status-change
    // time. lstat gives the times of a link itself.
    ASSERT_EQ(lstat(path.c_str(), &own), 0) << c.leaf;
    time_t cutOff = c.cutOff == kFuture ? future : own.st_ctim.tv_sec;
    // The first predicate is settled by the name alone, so it shows that a cut-off still forces
    // the status to be read; the second needs the status in any case.
    for (const char* predicate : {"name == *", "size >= 0"}) {
      std::vector<std::string> byOwn = walk_gquery(predicate, tree_, {tree_}, cutOff);
      std::vector<std::string> byPlatform = walk_bquery(predicate, tree_, {tree_}, cutOff);
      // Counting instead of searching also catches an entry that is returned twice.
      EXPECT_EQ(std::count(byOwn.begin(), byOwn.end(), path), c.taken ? 1 : 0)
          << c.leaf << " by the own walk, " << predicate;
      EXPECT_EQ(std::count(byPlatform.begin(), byPlatform.end(), path), c.taken ? 1 : 0)
          << c.leaf << " by the platform query, " << predicate;
      BPath node(path.c_str());
      GQuery query;
      ASSERT_EQ(query.Compile(predicate), 0);
      query.SetChangedSince(cutOff);
      EXPECT_EQ(query.Compare(&node), c.taken) << c.leaf << " by Compare";
    }
  }
  // Without a cut-off everything is taken. The platform query judges its
  // filter directory's own entry the same way: the tree changed before the
  // future cut-off, and at its own change.
  EXPECT_EQ(walk_gquery("name == *", tree_, {tree_}).size(), std::size(cases));
  std::vector<std::string> beforeCutOff = walk_bquery("name == *", tree_, {tree_}, future);
  EXPECT_EQ(std::count(beforeCutOff.begin(), beforeCutOff.end(), tree_), 0);
  struct stat tree;
  // Taken after all cases have run, since each new entry in the tree moves the directory's own
  // times.
  ASSERT_EQ(lstat(tree_.c_str(), &tree), 0);
  std::vector<std::string> atChange = walk_bquery("name == *", tree_, {tree_}, tree.st_ctim.tv_sec);
  EXPECT_EQ(std::count(atChange.begin(), atChange.end(), tree_), 1);
}

// The walks run without privileges because root is not held back by permission bits. Every file
// matches *.c by name, so listable/c.c can be left out only because its status cannot be read: a
// walk that trusted the name alone would return it.
TEST(GQueryPermissions, UnreadableAndUnsearchableDirectoriesAsAnUnprivilegedUser) {
  TestDirectory dir;
  const std::string work = dir.Path();
  // Lets the unprivileged user enter the test directory and list it.
  chmod(work.c_str(), 0755);
  for (const char* name : {"open", "closed", "listable"}) make_directory(work + "/" + name);
  for (const char* name : {"open/a.c", "closed/b.c", "listable/c.c"}) make_file(work + "/" + name);
  chmod((work + "/closed").c_str(), 0);       // cannot be read: passed over
  chmod((work + "/listable").c_str(), 0444);  // can be listed, but its entries not reached
  std::string output;
  ASSERT_TRUE(run_unprivileged(
      [&] {
        // Both results go into one text, each line tagged G for the selector's walk or B for the
        // platform query, so that a single comparison covers the two.
        std::string lines;
        for (const std::string& path : walk_gquery("name == *.c", work, {work}))
          lines += "G " + path + "\n";
        for (const std::string& path : walk_bquery("name == *.c", work, {work}))
          lines += "B " + path + "\n";
        return lines;
      },
      &output));
  // The modes are put back before the result is checked, so the directories can be read and
  // emptied again however the check ends.
  chmod((work + "/closed").c_str(), 0755);
  chmod((work + "/listable").c_str(), 0755);
  EXPECT_EQ(output, "G " + work + "/open/a.c\nB " + work + "/open/a.c\n");
}

// srcold begins with the same letters as src, so a filter that compared bare path prefixes would
// wrongly let srcold/b in. The lists are not sorted: doc was added last and must come first.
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
  EXPECT_EQ(walk_gquery("name == *", work, {work + "/src"}),
            std::vector<std::string>{work + "/src/a"});
  // Those that do not exist or lie on another volume are ignored.
  EXPECT_EQ(walk_gquery("name == *", work, {work + "/missing", "/proc", work + "/doc"}),
            std::vector<std::string>{work + "/doc/c"});
  // A list whose only directory is missing gives nothing; it must not be taken for an empty list,
  // which would walk the whole volume.
  EXPECT_EQ(walk_gquery("name == *", work, {work + "/missing"}), std::vector<std::string>{});
  // One that cannot be read as a directory is passed over like any other,
  // also when it is the first to be read.
  EXPECT_EQ(walk_gquery("name == *", work, {work + "/doc", work + "/top"}),
            std::vector<std::string>{work + "/doc/c"});
  // The platform query keeps what the caller's filter would keep: with a
  // trailing slash nothing, with the sibling's prefix not the sibling.
  EXPECT_EQ(walk_bquery("name == *", work, {work + "/src/"}), std::vector<std::string>{});
  // Here the filter directory itself is part of the result, and sorting takes the order of return
  // out of the comparison.
  EXPECT_EQ(sorted(walk_bquery("name == *", work, {work + "/src"})),
            (std::vector<std::string>{work + "/src", work + "/src/a"}));
}

// Runs both walks without filter directories, which covers a whole volume, on a small image
// mounted for the purpose, so that its entire content is known. The test is skipped where the
// image cannot be mounted.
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
  ASSERT_EQ(symlink("gone.c", (volume + "/dangling.c").c_str()), 0);
  ASSERT_EQ(symlink("src", (volume + "/to-src").c_str()), 0);  // never walked into
  // A second volume mounted inside the first, to show that the walk does not cross into it.
  // Declared after image, it is destroyed before it, so the inner mount goes away first.
  MountedImage nested(volume + "/nested.img", volume + "/nested");
  ASSERT_TRUE(nested.Mounted());
  make_file(volume + "/nested/elsewhere.c", "x");
  // Only the predicates of the table are used; its expected leaves belong to the fixture's tree
  // and not to this one.
  for (const SelectionCase& c : kSelectionCases) {
    std::vector<std::string> bySelector = walk_gquery(c.predicate, volume, {});
    EXPECT_EQ(walk_bquery(c.predicate, volume, {}), bySelector) << c.predicate;  // same order too
    EXPECT_EQ(std::count(bySelector.begin(), bySelector.end(), volume + "/nested/elsewhere.c"), 0);
  }
  // Fixes the actual answer for one predicate, since the comparisons in the loop would also hold
  // if both walks missed the same entry. The two links are returned under their own names, and
  // nothing is returned by way of to-src.
  EXPECT_EQ(
      sorted(walk_gquery("name == *.c", volume, {})),
      (std::vector<std::string>{volume + "/dangling.c", volume + "/link.c", volume + "/src/a.c"}));
  EXPECT_EQ(walk_bquery("name == *.c", volume, {}), walk_gquery("name == *.c", volume, {}));
}

}  // namespace
