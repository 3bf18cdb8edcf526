/*
 * Checks which devices and volumes are found, against device trees built in a temporary folder and
 * against file systems mounted for the test. The tree tests redirect the device root and sysfs
 * through environment variables, then compare the walks with an independent one that reads the
 * same folders. The volume tests need root: they mount a query-capable image, one without queries
 * and a tmpfs, and see which lists offer each. Lists belong to the caller, so helpers copy what
 * they need and delete them.
 */
#include "store/DeviceDiscovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FsInfo.h"
#include "platform/Volume.h"
#include "store/StoreTestSupport_testutil.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    hadOld_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (hadOld_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    // A variable that was not set is removed again, since an empty value is not the same as none.
    if (hadOld_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

// Takes over the list: the strings are copied out and the list is deleted with its items, so the
// caller must not use it again.
std::vector<std::string> Paths(MList<BString*>* list) {
  std::vector<std::string> paths;
  for (int32 i = 0; i < list->CountItems(); i++) paths.push_back(list->ItemAt(i)->String());
  DeleteStringList(list);
  return paths;
}

// Runs a program without a shell; true when it exits with 0.
bool RunProgram(const std::vector<std::string>& arguments) {
  // The child silences its output and becomes the program; the parent waits and judges the exit
  // status. A program that is missing, fails or dies from a signal gives false, which lets a
  // caller try something else.
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    // execvp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit ends the child at once; returning would run the rest
    // of the tests a second time in the copy.
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives this test process a mount namespace of its own, so that mounts made
// by tests running beside it neither show here nor see these. Without the
// right to do so the test goes on in the shared namespace.
void UsePrivateMountNamespace() {
  if (unshare(CLONE_NEWNS) != 0) return;
  // A new namespace starts with copies of the old mounts, which may still pass changes on to each
  // other. Marking the whole tree private cuts that link.
  mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
}

// A device tree below a temporary device root, and an empty sysfs beside it.
class DeviceTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(top_.Path().empty()); }

  std::string Root() const { return top_.File("dev"); }

  // Creates the device root and then each folder on the way: "tape/scsi" makes dev, dev/tape and
  // dev/tape/scsi. The results of mkdir are ignored because a folder may exist from an earlier
  // call.
  void MakeFolders(const std::string& relative) {
    std::string path = Root();
    mkdir(path.c_str(), 0755);
    size_t start = 0;
    while (start < relative.size()) {
      size_t end = relative.find('/', start);
      if (end == std::string::npos) end = relative.size();
      path += "/" + relative.substr(start, end - start);
      mkdir(path.c_str(), 0755);
      start = end + 1;
    }
  }

  // A regular file at a path below the root, its folders made as needed.
  void MakeNode(const std::string& relative) {
    size_t slash = relative.rfind('/');
    // A name without a slash makes no folders, so the device root must exist by then; tests create
    // a deeper node first.
    if (slash != std::string::npos) MakeFolders(relative.substr(0, slash));
    WriteWholeFile(Root() + "/" + relative, {});
  }

  // The way the tape driver publishes a drive: a Unix socket bound there.
  void PublishSocket(const std::string& relative) {
    // The path must contain a slash. Without one, substr would return the whole name and a folder
    // would occupy the place where the socket is to be bound.
    size_t slash = relative.rfind('/');
    MakeFolders(relative.substr(0, slash));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string path = Root() + "/" + relative;
    // A socket address holds only a short path, and the strict comparison keeps room for the NUL
    // copied below.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // Recorded before bind and listen, so TearDown closes the descriptor even when one of them
    // fails.
    sockets_.push_back(fd);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(fd, 1), 0);
  }

  void TearDown() override {
    for (int fd : sockets_) close(fd);
  }

  // Must be declared before the two variables below, whose values are built from it. Members are
  // destroyed in reverse order, so the environment is restored before the folder goes.
  TempDir top_;
  // Only the paths are set here; neither dev nor sys exists until a test creates it.
  ScopedEnvironment devRoot_{"TANDRO_DEV_ROOT", top_.File("dev")};
  ScopedEnvironment sysfsRoot_{"TANDRO_SYSFS_ROOT", top_.File("sys")};
  std::vector<int> sockets_;
};

// The folder's own order (readdir), links not followed, depth first: what
// the walks must give for the given leaf name ("" for every non-directory).
void ReferenceWalk(const std::string& folder, const std::string& leaf,
                   std::vector<std::string>* paths) {
  // A folder that cannot be opened adds nothing, just as in the walk under test. Unlike that walk,
  // this one has no depth limit, so it serves only for shallow trees.
  DIR* stream = opendir(folder.c_str());
  if (stream == nullptr) return;
  while (struct dirent* item = readdir(stream)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + name;
    struct stat st;
    // lstat describes a link itself, so a link to a folder counts as an entry and is not descended
    // into.
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ReferenceWalk(path, leaf, paths);
    } else if (leaf.empty() || name == leaf) {
      paths->push_back(path);
    }
  }
  closedir(stream);
}

TEST_F(DeviceTreeTest, PublishedTapeDriveIsExactlyWhatIsFound) {
  PublishSocket("tape/scsi/0/4/0");
  EXPECT_EQ(Paths(find_tape_drives()), (std::vector<std::string>{Root() + "/tape/scsi/0/4/0"}));
}

// Three stages of emptiness: no device root, no scsi folder, and folders without a single entry to
// list.
TEST_F(DeviceTreeTest, NoTapeFolderGivesAnEmptyList) {
  EXPECT_TRUE(Paths(find_tape_drives()).empty());  // no device root at all
  MakeFolders("tape");
  EXPECT_TRUE(Paths(find_tape_drives()).empty());
  MakeFolders("tape/scsi/0/4");
  EXPECT_TRUE(Paths(find_tape_drives()).empty());  // folders only
}

TEST_F(DeviceTreeTest, TapeWalkListsEveryNonDirectoryButDoesNotFollowLinks) {
  PublishSocket("tape/scsi/0/4/0");
  PublishSocket("tape/scsi/0/5/0");
  PublishSocket("tape/scsi/2/0/1");
  MakeNode("tape/scsi/2/0/stray file");
  // A link to a folder is an entry that is not a directory; what it points
  // to is not walked.
  PublishSocket("elsewhere/3/0/0");
  ASSERT_EQ(symlink((Root() + "/elsewhere").c_str(), (Root() + "/tape/scsi/3").c_str()), 0);

  std::vector<std::string> expected;
  ReferenceWalk(Root() + "/tape/scsi", "", &expected);
  // Three sockets, the stray file and the link itself. The socket below "elsewhere" would make six
  // if the link were followed.
  ASSERT_EQ(expected.size(), 5u);
  std::vector<std::string> found = Paths(find_tape_drives());
  EXPECT_EQ(found, expected);
  EXPECT_NE(std::find(found.begin(), found.end(), Root() + "/tape/scsi/3"), found.end());
}

TEST_F(DeviceTreeTest, RawDevicesAreTheRawEntriesDepthFirstWithoutPartitions) {
  MakeNode("disk/floppy/raw");
  for (const char* disk : {"disk/ide/ata/0/master/0", "disk/ide/ata/0/slave/0", "disk/scsi/0/1/0",
                           "disk/scsi/0/2/0"}) {
    std::string folder = disk;
    MakeNode(folder + "/raw");
    MakeNode(folder + "/0_0");
    MakeNode(folder + "/0_1");
  }
  MakeFolders("disk/scsi/0/3/0/raw");  // a folder named raw is walked, not listed
  MakeNode("disk/scsi/0/3/0/raw/0_0");
  MakeFolders("disk/by-id");
  // The link leads to a folder that holds a "raw" entry. It is neither followed nor listed, since
  // its own name is not "raw".
  ASSERT_EQ(symlink("../floppy", (Root() + "/disk/by-id/floppy").c_str()), 0);

  std::vector<std::string> expected;
  ReferenceWalk(Root() + "/disk", "raw", &expected);
  std::vector<std::string> found = Paths(find_raw_devices());
  EXPECT_EQ(found, expected);
  // The floppy and four disks. The folder named "raw" holds only "0_0", so it contributes nothing.
  EXPECT_EQ(found.size(), 5u);
  for (const std::string& path : found) {
    EXPECT_EQ(path.substr(path.size() - 4), "/raw") << path;
  }
  EXPECT_NE(std::find(found.begin(), found.end(), Root() + "/disk/floppy/raw"), found.end());
}

TEST_F(DeviceTreeTest, RemovableWholeDisksFollowTheRawEntries) {
  // Comes first because it also creates the device root that the next two nodes need.
  MakeNode("disk/floppy/raw");
  MakeNode("sdb");     // a removable disk, here a file standing for it
  MakeNode("sda");     // a fixed disk
  MakeFolders("sr0");  // not a device file
  std::string block = top_.File("sys/block");
  // Only sdb meets every condition: sda is marked 0, sdc has no entry below the device root, and
  // sr0 is a folder there.
  for (const auto& [name, removable] : std::vector<std::pair<std::string, std::string>>{
           {"sda", "0\n"}, {"sdb", "1\n"}, {"sdc", "1\n"}, {"sr0", "1\n"}}) {
    std::filesystem::create_directories(block + "/" + name);
    WriteWholeFile(block + "/" + name + "/removable",
                   std::vector<uint8>(removable.begin(), removable.end()));
  }
  EXPECT_EQ(Paths(find_raw_devices()),
            (std::vector<std::string>{Root() + "/disk/floppy/raw", Root() + "/sdb"}));
}

TEST_F(DeviceTreeTest, NoDiskFolderGivesAnEmptyRawList) {
  EXPECT_TRUE(Paths(find_raw_devices()).empty());
}

// The walk enters "disk" at depth 0 and opens no subfolder once it is at depth 32, so the "raw" 40
// levels down is not reached while the shallow one is.
TEST_F(DeviceTreeTest, WalkStopsDescendingFarBelowItsFolder) {
  MakeNode("disk/scsi/0/raw");
  std::string deep = "disk";
  for (int level = 0; level < 40; level++) deep += "/d";
  MakeNode(deep + "/raw");
  EXPECT_EQ(Paths(find_raw_devices()), (std::vector<std::string>{Root() + "/disk/scsi/0/raw"}));
}

TEST_F(DeviceTreeTest, FolderThatCannotBeOpenedIsPassedOver) {
  PublishSocket("tape/scsi/0/4/0");
  PublishSocket("tape/scsi/1/4/0");
  PublishSocket("tape/scsi/2/4/0");
  // The unprivileged child must be able to pass through the temporary folder, or it would find
  // nothing at all.
  ASSERT_EQ(chmod(top_.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((Root() + "/tape/scsi/1").c_str(), 0700), 0);
  std::vector<std::string> expected = {Root() + "/tape/scsi/0/4/0", Root() + "/tape/scsi/2/4/0"};
  std::vector<std::string> all;
  // Taken before the rights are dropped, to learn the folder's own order. Filtering keeps that
  // order, which the child's list must match.
  ReferenceWalk(Root() + "/tape/scsi", "", &all);
  std::vector<std::string> readable;
  for (const std::string& path : all) {
    if (path.find("/scsi/1/") == std::string::npos) readable.push_back(path);
  }
  // An unprivileged process cannot open scsi/1; the other drives are still found.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because after giving up the user id the process may no longer change
    // its group. Status 2 tells a failed change from a wrong list, which gives 1.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    // The verdict travels as the exit status, since a failed expectation in the child would not
    // reach the parent's test result.
    _exit(Paths(find_tape_drives()) == readable ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the walk did not pass over the closed folder";
  // Directory order is not fixed, so the comparison with the literal paths is made on a sorted
  // copy, after the child has used the unsorted one.
  std::sort(readable.begin(), readable.end());
  EXPECT_EQ(readable, expected);
}

TEST(DeviceDiscoveryTest, VolumeListsOfferQueryCapableVolumesByDefault) {
  EXPECT_TRUE(BFSVolsOnly);
}

TEST(DeviceDiscoveryTest, DevicesArePersistentInDeviceOrderAndIncludeRoot) {
  // Keeps mounts made by other tests from changing the device list between the two passes.
  UsePrivateMountNamespace();
  std::vector<long> order;
  int32 cookie = 0;
  int64 device;
  while ((device = next_dev(&cookie)) >= 0) order.push_back(static_cast<long>(device));

  MList<long>* devices = find_devices();
  ASSERT_NE(devices, nullptr);
  bool hasRoot = false;
  size_t lastPlace = 0;
  for (int32 i = 0; i < devices->CountItems(); i++) {
    long listed = devices->ItemAt(i);
    hasRoot = hasRoot || listed == static_cast<long>(dev_for_path("/"));
    fs_info info;
    ASSERT_EQ(fs_stat_dev(static_cast<dev_t>(listed), &info), B_OK);
    EXPECT_TRUE(info.flags & B_FS_IS_PERSISTENT) << info.volume_name;
    auto place = std::find(order.begin(), order.end(), listed);
    ASSERT_NE(place, order.end());
    size_t index = static_cast<size_t>(place - order.begin());
    if (i > 0) {
      // The place in the full device list must strictly rise. This also catches a device listed
      // twice, as std::find would return the same place again.
      EXPECT_GT(index, lastPlace) << "out of device order: " << info.volume_name;
    }
    lastPlace = index;
  }
  EXPECT_TRUE(hasRoot);
  // proc and sysfs are mounted everywhere and never persistent.
  for (const char* path : {"/proc", "/sys"}) {
    long skipped = static_cast<long>(dev_for_path(path));
    EXPECT_FALSE(devices->HasItem(skipped)) << path;
  }
  delete devices;
}

// Mounts made for one test under a temporary folder: an ext2 image (keeps
// xattrs, answers queries), an image of a file system without xattrs (vfat
// where the kernel has it, else squashfs) and a tmpfs.
class MountedVolumesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp omits the test body but TearDown still runs; with nothing in mounted_ it
    // does nothing.
    if (geteuid() != 0) GTEST_SKIP() << "loop and tmpfs mounts need root";
    UsePrivateMountNamespace();
    ASSERT_FALSE(top_.Path().empty());
    queryMount_ = top_.File("ext2");
    plainMount_ = top_.File("plain");
    tmpfsMount_ = top_.File("tmpfs");
    // The folder "src" stays empty and is the content packed into a squashfs image.
    for (const std::string& folder : {queryMount_, plainMount_, tmpfsMount_, top_.File("src")}) {
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    ASSERT_TRUE(MountImage("ext2", queryMount_)) << "cannot loop-mount an ext2 image";
    // squashfs is tried only when vfat could not be made or mounted. If both fail, the test is
    // skipped and TearDown still unmounts the ext2 image.
    if (!MountImage("vfat", plainMount_) && !MountImage("squashfs", plainMount_)) {
      GTEST_SKIP() << "neither a vfat image (mkfs.vfat from dosfstools, kernel vfat) nor a "
                      "squashfs image (mksquashfs from squashfs-tools) can be made and "
                      "mounted here";
    }
    ASSERT_EQ(mount("tandro-test", tmpfsMount_.c_str(), "tmpfs", 0, "size=1m"), 0)
        << strerror(errno);
    mounted_.push_back(tmpfsMount_);
  }

  void TearDown() override {
    // Detaching works even while something still uses the mount, so the temporary folder is not
    // left with mounts inside it.
    for (const std::string& point : mounted_) umount2(point.c_str(), MNT_DETACH);
  }

  // Makes an image file named after its type and mounts it through a loop device. False means that
  // the tool or the file system is not available, and nothing is then added to mounted_.
  bool MountImage(const std::string& type, const std::string& point) {
    std::string image = top_.File(type + ".img");
    bool made = false;
    if (type == "squashfs") {
      // mksquashfs writes the image file itself, whereas the other tools format an existing file,
      // here 4 MiB of zeros.
      made = RunProgram({"mksquashfs", top_.File("src"), image, "-quiet", "-noappend"});
    } else {
      WriteWholeFile(image, std::vector<uint8>(4 * 1024 * 1024));
      made = type == "vfat" ? RunProgram({"mkfs.vfat", image})
                            : RunProgram({"mkfs.ext2", "-q", "-F", image});
    }
    if (!made || !RunProgram({"mount", "-t", type, "-o", "loop", image, point})) return false;
    mounted_.push_back(point);
    return true;
  }

  // Copies the names before deleting the list, because they belong to its records. The caller's
  // pointer is invalid afterwards.
  static std::vector<std::string> Names(MList<VolumeInformation*>* list) {
    std::vector<std::string> names;
    for (int32 i = 0; i < list->CountItems(); i++) names.push_back(list->ItemAt(i)->name);
    DeleteVolumeList(list);
    return names;
  }

  static bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  TempDir top_;
  std::string queryMount_, plainMount_, tmpfsMount_;
  std::vector<std::string> mounted_;  // unmounted before top_ goes
};

// Volumes are named by their mount points, so the lists can be searched for the folders that SetUp
// mounted. The ext2 volume must be in all three lists and the tmpfs in none; only the one without
// queries depends on the switch.
TEST_F(MountedVolumesTest, QueryOnlySwitchDecidesAboutVolumesWithoutQueries) {
  struct Case {
    const char* what;
    MList<VolumeInformation*>* (*make)();
    bool plainListed;
  };
  const Case cases[] = {
      {"query-capable only", [] { return MakeVolumeList(true); }, false},
      {"all persistent", [] { return MakeVolumeList(false); }, true},
      {"volume copy chooser", [] { return MakeQueryVolumeList(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> names = Names(c.make());
    EXPECT_TRUE(Has(names, queryMount_));
    EXPECT_EQ(Has(names, plainMount_), c.plainListed);
    EXPECT_FALSE(Has(names, tmpfsMount_));
  }
}

TEST_F(MountedVolumesTest, ListedVolumeRecordsFindTheirVolumesAgain) {
  MList<VolumeInformation*>* list = MakeVolumeList(false);
  int32 checked = 0;
  for (int32 i = 0; i < list->CountItems(); i++) {
    VolumeInformation* record = list->ItemAt(i);
    ASSERT_NE(record->name, nullptr);
    // Volumes that the machine has mounted itself are passed over, as their state is not under the
    // test's control.
    if (record->name != queryMount_ && record->name != plainMount_) continue;
    BVolume* volume = record->Volume();
    ASSERT_NE(volume, nullptr) << record->name;
    EXPECT_EQ(volume->Device(), static_cast<dev_t>(dev_for_path(record->name)));
    EXPECT_EQ(record->capacity, volume->Capacity());
    // Volume() hands over a new object that the caller must delete.
    delete volume;
    checked++;
  }
  // Without this count the test would pass even if neither test volume had been listed.
  EXPECT_EQ(checked, 2);
  DeleteVolumeList(list);
}

// Device selection asks only for persistence, so the image without queries is kept as well as the
// ext2 one.
TEST_F(MountedVolumesTest, DevicesLeaveOutTmpfsAndKeepImages) {
  MList<long>* devices = find_devices();
  EXPECT_TRUE(devices->HasItem(static_cast<long>(dev_for_path(queryMount_.c_str()))));
  EXPECT_TRUE(devices->HasItem(static_cast<long>(dev_for_path(plainMount_.c_str()))));
  EXPECT_FALSE(devices->HasItem(static_cast<long>(dev_for_path(tmpfsMount_.c_str()))));
  delete devices;
}

}  // namespace
