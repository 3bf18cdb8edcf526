/*
 * Tests the walk on real directories, links and mounts. Most tests use the tree built by the
 * VolumeWalkTree fixture and compare the walk either with reference_walk, a plain version of the
 * same rule, or with paths that must or must not turn up. Others change the tree in the middle of
 * a walk, make it deeper than PATH_MAX, use entries from other threads or run without privileges.
 * The tests that mount an image skip themselves when it cannot be mounted.
 */
#include "platform/VolumeWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Entry.h"
#include "platform/MountedImage_testutil.h"
#include "platform/Path.h"
#include "platform/TestDirectory_testutil.h"
#include "platform/Unprivileged_testutil.h"

namespace {

dev_t device_of(const std::string& path) {
  struct stat st;
  // 0 stands for a path that cannot be looked up.
  return stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

void make_directory(const std::string& path, mode_t mode = 0755) {
  ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
  // mkdir takes the umask off the mode, so chmod sets the exact bits.
  chmod(path.c_str(), mode);
}

void make_file(const std::string& path, const std::string& content = "") {
  FILE* file = fopen(path.c_str(), "w");
  // A fatal assertion leaves only this helper; the calling test records the failure and goes on.
  ASSERT_NE(file, nullptr) << path;
  fputs(content.c_str(), file);
  fclose(file);
}

// The walk rule written out plainly over readdir: every entry of a
// directory in readdir order, its directories pushed as found, the last
// pushed read next.
std::vector<std::string> reference_walk(const std::vector<std::string>& starts, dev_t device) {
  std::vector<std::string> found;
  // The starts are the initial stack, so the last one is read first, as StartAt does it.
  std::vector<std::string> pending = starts;
  while (!pending.empty()) {
    std::string directory = pending.back();
    pending.pop_back();
    DIR* stream = opendir(directory.c_str());
    if (stream == nullptr) continue;
    while (struct dirent* item = readdir(stream)) {
      std::string name = item->d_name;
      if (name == "." || name == "..") continue;
      std::string path = directory + "/" + name;
      found.push_back(path);
      struct stat st;
      // lstat keeps links from being descended into. Only the device is compared, so unlike the
      // walk this version would go into a bind mount of the same file system.
      if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == device) {
        pending.push_back(path);
      }
    }
    closedir(stream);
  }
  return found;
}

// Takes the walk by reference, so that the caller can go on using it afterwards.
std::vector<std::string> walk_all(VolumeWalk& walk) {
  std::vector<std::string> found;
  while (walk.Next() == B_OK) found.push_back(walk.Path());
  return found;
}

std::vector<std::string> walk_below(const std::vector<std::string>& starts, dev_t device) {
  VolumeWalk walk;
  EXPECT_EQ(walk.StartAt(device, starts), B_OK);
  return walk_all(walk);
}

// The tree has 18 entries: 6 directories, 9 files and 3 links. Ten of them lie directly in the
// root: a, b, c, .hidden, f1, f2, .dotfile and the links. The directory c stays empty.
class VolumeWalkTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    root_ = dir_.Path();
    // mkdtemp makes the directory with mode 0700; the test that drops its privileges has to get in
    // as well.
    chmod(root_.c_str(), 0755);
    // Parents stand before their children, since mkdir makes one level at a time.
    for (const char* name : {"a", "a/sub", "a/sub/deeper", "b", "c", ".hidden"}) {
      make_directory(root_ + "/" + name);
    }
    for (const char* name : {"f1", "f2", "a/a1", "a/a2", "a/sub/s1", "a/sub/deeper/d1", "b/b1",
                             ".hidden/h1", ".dotfile"}) {
      // Seven bytes, the size that later tests expect of these files.
      make_file(root_ + "/" + name, "content");
    }
    ASSERT_EQ(symlink("a", (root_ + "/link-to-a").c_str()), 0);
    ASSERT_EQ(symlink("/etc", (root_ + "/link-to-etc").c_str()), 0);
    ASSERT_EQ(symlink("missing", (root_ + "/dangling").c_str()), 0);
    device_ = device_of(root_);
  }

  TestDirectory dir_;
  std::string root_;
  dev_t device_ = 0;
};

TEST_F(VolumeWalkTree, OrderIsDepthFirstLastFoundDirectoryFirst) {
  std::vector<std::string> walked = walk_below({root_}, device_);
  // Both walks read an unchanged tree, so readdir is expected to give the same order twice.
  EXPECT_EQ(walked, reference_walk({root_}, device_));
  EXPECT_EQ(walked.size(), 18u);

  // All entries of a directory come before those of its subdirectories, and
  // of two sibling directories the one found later is read first.
  auto position = [&](const std::string& leaf) {
    // A path that was not walked gets walked.size(), a position after all the others.
    return std::find(walked.begin(), walked.end(), root_ + "/" + leaf) - walked.begin();
  };
  for (const char* top : {"a", "b", "c", ".hidden", "f1", "link-to-a", "dangling"}) {
    EXPECT_LT(position(top), position("b/b1"));
    EXPECT_LT(position(top), position("a/a1"));
  }
  // Which sibling readdir gives first is up to the file system, so the expected order is taken
  // from the walk itself.
  bool bFoundLater = position("b") > position("a");
  EXPECT_EQ(position("b/b1") < position("a/a1"), bFoundLater);
  // a's own subdirectory is read before the sibling found earlier than a.
  if (position("a") > position(".hidden")) {
    EXPECT_LT(position("a/sub/deeper/d1"), position(".hidden/h1"));
  }
}

TEST_F(VolumeWalkTree, LinksAreEntriesButAreNeverFollowed) {
  VolumeWalk walk;
  ASSERT_EQ(walk.StartAt(device_, {root_}), B_OK);
  std::set<std::string> seen;
  while (walk.Next() == B_OK) {
    std::string path = walk.Path();
    seen.insert(path);
    struct stat own;
    struct stat target;
    if (path == root_ + "/link-to-a") {
      ASSERT_EQ(walk.GetOwnStat(&own), B_OK);
      EXPECT_TRUE(S_ISLNK(own.st_mode));
      ASSERT_EQ(walk.GetTargetStat(&target), B_OK);
      EXPECT_TRUE(S_ISDIR(target.st_mode));
    } else if (path == root_ + "/dangling") {
      EXPECT_EQ(walk.GetOwnStat(&own), B_OK);
      // The link itself can be read, but following it ends at a name that does not exist.
      EXPECT_NE(walk.GetTargetStat(&target), B_OK);
    } else if (path == root_ + "/f1") {
      ASSERT_EQ(walk.GetTargetStat(&target), B_OK);
      EXPECT_EQ(target.st_size, 7);
      BEntry entry;
      ASSERT_EQ(walk.GetEntry(&entry), B_OK);
      BPath entryPath;
      ASSERT_EQ(entry.GetPath(&entryPath), B_OK);
      EXPECT_STREQ(entryPath.Path(), path.c_str());
    }
  }
  // The names below the links must be absent, while a/a1 shows that the same directory was walked
  // under its own name.
  EXPECT_EQ(seen.count(root_ + "/link-to-a/a1"), 0u);
  EXPECT_EQ(seen.count(root_ + "/link-to-etc/passwd"), 0u);
  EXPECT_EQ(seen.count(root_ + "/a/a1"), 1u);
}

TEST_F(VolumeWalkTree, StartDirectoriesLastFirstOthersIgnored) {
  std::vector<std::string> walked =
      walk_below({root_ + "/a", root_ + "/missing", "/proc", root_ + "/f1", root_ + "/b"}, device_);
  // b first (pushed last), then a; a plain file cannot be read as a directory.
  EXPECT_EQ(walked, reference_walk({root_ + "/a", root_ + "/b"}, device_));
  // front() on an empty vector is undefined, so this has to be a fatal assertion.
  ASSERT_FALSE(walked.empty());
  EXPECT_EQ(walked.front(), root_ + "/b/b1");
  // A start directory that is a link is read where it leads, under its real path.
  std::vector<std::string> throughLink = walk_below({root_ + "/link-to-a"}, device_);
  EXPECT_EQ(throughLink, reference_walk({root_ + "/a"}, device_));
  VolumeWalk never;
  // A walk that was never started has no stream and nothing pending, so it ends at once.
  EXPECT_EQ(never.Next(), B_ENTRY_NOT_FOUND);
}

TEST_F(VolumeWalkTree, DirectoryThatDisappearsOrIsReplacedIsPassedOver) {
  VolumeWalk walk;
  ASSERT_EQ(walk.StartAt(device_, {root_}), B_OK);
  // The root's own entries come first; once they are read, every
  // subdirectory is pending.
  std::vector<std::string> walked;
  // Ten is the number of entries directly in the root; the tenth Next() has pushed the last of its
  // four subdirectories.
  for (int i = 0; i < 10; i++) {
    ASSERT_EQ(walk.Next(), B_OK);
    walked.push_back(walk.Path());
  }
  // Opening a from the root's descriptor will now find no such name, which gives B_ENTRY_NOT_FOUND
  // below.
  ASSERT_EQ(run_shell("rm -rf '" + root_ + "/a'"), 0);
  ASSERT_EQ(rename((root_ + "/b").c_str(), (root_ + "/b-moved").c_str()), 0);
  ASSERT_EQ(symlink("/etc", (root_ + "/b").c_str()), 0);  // b now leads elsewhere
  while (walk.Next() == B_OK) walked.push_back(walk.Path());
  // Of the four pending directories a and b are lost and c is empty, which leaves the one file in
  // .hidden.
  std::vector<std::string> rest(walked.begin() + 10, walked.end());
  EXPECT_EQ(rest, std::vector<std::string>{root_ + "/.hidden/h1"});
  // Each one passed over is kept, under the path it was found at, with why.
  std::map<std::string, status_t> lost;
  std::string path;
  status_t reason = B_OK;
  while (walk.TakeLostDirectory(&path, &reason)) lost[path] = reason;
  EXPECT_EQ(lost, (std::map<std::string, status_t>{{root_ + "/a", B_ENTRY_NOT_FOUND},
                                                   {root_ + "/b", B_NOT_A_DIRECTORY}}));
}

// A tree deeper than PATH_MAX is walked to its end, each directory opened
// from its parent; its entries still open, and name themselves in full
// though no BPath holds their path.
TEST_F(VolumeWalkTree, TreeDeeperThanPathMaxIsWalkedToItsEnd) {
  const std::string component(200, 'd');
  std::string deep = root_ + "/c";
  // The tree is built from descriptor to descriptor, because the system refuses a path longer than
  // PATH_MAX in a single call.
  int fd = open(deep.c_str(), O_DIRECTORY | O_RDONLY);
  ASSERT_GE(fd, 0);
  // Each level adds 201 characters, the slash included: 24 levels make 4824, more than the 4096 of
  // PATH_MAX on Linux.
  for (int depth = 0; depth < 24; depth++) {
    ASSERT_EQ(mkdirat(fd, component.c_str(), 0755), 0);
    int next = openat(fd, component.c_str(), O_DIRECTORY | O_RDONLY);
    // Closed before the check on next, so that only one descriptor is held at any depth.
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    deep += "/" + component;
  }
  int file = openat(fd, "bottom", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "end", 3), 3);
  close(file);
  close(fd);
  ASSERT_GT(deep.size(), static_cast<size_t>(PATH_MAX));

  VolumeWalk walk;
  ASSERT_EQ(walk.StartAt(device_, {root_ + "/c"}), B_OK);
  bool reached = false;
  while (walk.Next() == B_OK) {
    // Passes over the directories on the way down; only the file at the bottom is looked at
    // closely.
    if (walk.Path() != deep + "/bottom") continue;
    reached = true;
    BEntry entry;
    ASSERT_EQ(walk.GetEntry(&entry), B_OK);
    EXPECT_EQ(entry.PathName(), deep + "/bottom");
    EXPECT_EQ(entry.FoundKind(), static_cast<mode_t>(S_IFREG));
    BPath path;
    // The full path does not fit a BPath, yet the Open below succeeds, since the entry is reached
    // from its directory's descriptor.
    EXPECT_EQ(entry.GetPath(&path), B_NAME_TOO_LONG);
    int opened = -1;
    ASSERT_EQ(entry.Open(O_RDONLY, 0, &opened), B_OK);
    char text[4] = {};
    EXPECT_EQ(read(opened, text, 3), 3);
    close(opened);
    EXPECT_STREQ(text, "end");
  }
  EXPECT_TRUE(reached);
  std::string lostPath;
  status_t reason = B_OK;
  // Nothing may be lost on the way; a failure prints the path that was.
  EXPECT_FALSE(walk.TakeLostDirectory(&lostPath, &reason)) << lostPath;
  ASSERT_EQ(run_shell("rm -rf '" + root_ + "/c/" + component + "'"), 0);
}

// Entries handed out by the walk stay usable after it moved on, and copies
// of them on other threads: they share the walked directory's descriptor.
TEST_F(VolumeWalkTree, EntriesOutliveTheirDirectoryInTheWalk) {
  VolumeWalk walk;
  ASSERT_EQ(walk.StartAt(device_, {root_}), B_OK);
  std::vector<BEntry> entries;
  while (walk.Next() == B_OK) {
    BEntry entry;
    ASSERT_EQ(walk.GetEntry(&entry), B_OK);
    entries.push_back(entry);
  }
  std::vector<std::thread> threads;
  // -1 stays for entries that are not regular files or whose stat fails. Each thread writes only
  // its own element, so no lock is needed.
  std::vector<int> sizes(entries.size(), -1);
  for (size_t i = 0; i < entries.size(); i++) {
    threads.emplace_back([&entries, &sizes, i] {
      BEntry copy = entries[i];
      struct stat st;
      if (copy.GetStat(&st) == B_OK && S_ISREG(st.st_mode)) sizes[i] = static_cast<int>(st.st_size);
    });
  }
  // All threads have to be done before sizes is read; the join also makes their writes visible
  // here.
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < entries.size(); i++) {
    struct stat st;
    ASSERT_EQ(lstat(entries[i].PathName().c_str(), &st), 0) << entries[i].PathName();
    EXPECT_EQ(entries[i].FoundKind(), st.st_mode & S_IFMT) << entries[i].PathName();
    EXPECT_EQ(sizes[i], S_ISREG(st.st_mode) ? 7 : -1) << entries[i].PathName();
  }
}

TEST_F(VolumeWalkTree, UnreadableDirectoryIsPassedOver) {
  make_directory(root_ + "/closed", 0755);
  make_file(root_ + "/closed/secret");
  make_directory(root_ + "/closed/inner");
  make_file(root_ + "/closed/inner/deep");
  // Closed only after it has been filled. Root passes over mode bits, which is why the walk below
  // runs in an unprivileged child.
  chmod((root_ + "/closed").c_str(), 0);
  std::string output;
  ASSERT_TRUE(run_unprivileged(
      [&] {
        // The child reports as text: a failed expectation in a forked process would not reach the
        // test in the parent.
        std::ostringstream lines;
        VolumeWalk walk;
        walk.StartAt(device_, {root_});
        status_t status;
        while ((status = walk.Next()) == B_OK) lines << walk.Path() << "\n";
        lines << "end " << (status == B_ENTRY_NOT_FOUND ? "ok" : "failed") << "\n";
        return lines.str();
      },
      &output));
  chmod((root_ + "/closed").c_str(), 0755);
  EXPECT_NE(output.find(root_ + "/closed\n"), std::string::npos);  // still an entry
  // The slash tells the contents from the directory itself, whose own line ends right after the
  // name.
  EXPECT_EQ(output.find(root_ + "/closed/"), std::string::npos);
  EXPECT_NE(output.find(root_ + "/b/b1\n"), std::string::npos);
  EXPECT_NE(output.find(root_ + "/a/sub/deeper/d1\n"), std::string::npos);
  EXPECT_NE(output.find("end ok\n"), std::string::npos);
}

// Mounts a directory elsewhere for one test (same device, another mount).
class BindMount {
 public:
  BindMount(const std::string& from, const std::string& to) : to_(to) {
    mounted_ = mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~BindMount() {
    // MNT_DETACH also works while something below the mount is still in use.
    if (mounted_) umount2(to_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string to_;
  bool mounted_ = false;
};

TEST_F(VolumeWalkTree, NeverDescendsIntoAnotherMount) {
  MountedImage image(root_ + "/image", root_ + "/mnt");
  if (!image.Mounted()) GTEST_SKIP() << image.Reason();
  make_file(root_ + "/mnt/inside");
  make_directory(root_ + "/bound");
  // Declared after image, so it is unmounted first, and both are gone before the fixture removes
  // the tree.
  BindMount bind(root_ + "/a", root_ + "/bound");
  ASSERT_TRUE(bind.Mounted());

  // The image differs from the tree in its device, the bind mount only in its mount id, so both
  // checks in PushIfDescended are exercised.
  std::vector<std::string> walked = walk_below({root_}, device_);
  std::set<std::string> seen(walked.begin(), walked.end());
  EXPECT_EQ(seen.count(root_ + "/mnt"), 1u);         // the mount point is an entry,
  EXPECT_EQ(seen.count(root_ + "/mnt/inside"), 0u);  // but not walked into
  EXPECT_EQ(seen.count(root_ + "/bound"), 1u);
  EXPECT_EQ(seen.count(root_ + "/bound/a1"), 0u);  // a bind mount of the same device neither
  EXPECT_EQ(seen.count(root_ + "/a/a1"), 1u);
  EXPECT_EQ(walked.size(), 21u);  // the tree, the image file, its mount point, the bind point
}

TEST(VolumeWalk, WholeVolumeFromItsRoot) {
  TestDirectory dir;
  MountedImage image(dir.Child("image"), dir.Child("volume"));
  if (!image.Mounted()) GTEST_SKIP() << image.Reason();
  const std::string volume = image.MountPoint();
  make_directory(volume + "/docs");
  make_file(volume + "/docs/readme", "x");
  make_file(volume + "/top");
  // A second file system inside the first. Being declared later, it is unmounted before the volume
  // that holds its mount point.
  MountedImage nested(volume + "/nested.img", volume + "/nested");
  ASSERT_TRUE(nested.Mounted());
  make_file(volume + "/nested/hidden-away");

  VolumeWalk walk;
  ASSERT_EQ(walk.StartAtRoot(image.Device()), B_OK);
  std::vector<std::string> walked = walk_all(walk);
  std::set<std::string> seen(walked.begin(), walked.end());
  // lost+found is not made by this test but comes with the new file system. The file inside nested
  // is missing here on purpose, as it lies on another volume.
  std::set<std::string> expected = {volume + "/lost+found",  volume + "/docs",
                                    volume + "/docs/readme", volume + "/top",
                                    volume + "/nested.img",  volume + "/nested"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(walked, reference_walk({volume}, image.Device()));
  // No mounted volume has this device number, so the lookup in the mount table fails.
  EXPECT_EQ(walk.StartAtRoot(static_cast<dev_t>(-5)), B_BAD_VALUE);
}

}  // namespace
