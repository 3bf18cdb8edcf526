// The real veskctl program meets faults on a restore: unknown names, damaged
// records and lists, full and unwritable destinations, guarded attributes.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/LoopDiskDrive_testutil.h"
#include "platform/FileLock.h"
#include "platform/MountedImage_testutil.h"
#include "platform/SanitizerBuild.h"
#include "platform/TmpfsMount_testutil.h"
#include "store/GDatabase.h"

#include "veskctl/VeskctlTest_testutil.h"

namespace fs = std::filesystem;

namespace {

// Gives everything below path (path included, links themselves) to user and
// group.
void ChownTree(const std::string& path, uid_t user, gid_t group) {
  ASSERT_EQ(lchown(path.c_str(), user, group), 0) << path;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path))
    ASSERT_EQ(lchown(entry.path().c_str(), user, group), 0) << entry.path();
}

TEST_F(VeskctlTest, RestoreNamesWhatIsUnknown) {
  WriteFile(tree_ + "/a.txt", "alpha");
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"restore", "Nowhere", event, temp_ + "/r"}, "Error: There is no catalog Nowhere.\n"},
      {{"restore", "Home", "Home nonsense.db", temp_ + "/r"},
       "Error: The catalog Home has no event Home nonsense.db.\n"},
  };
  for (const Case& c : cases) {
    Result result = Veskctl(c.arguments);
    EXPECT_EQ(result.status, 1) << c.arguments[1];
    EXPECT_EQ(result.err, c.error);
  }
}

// An entry of the file list whose value is damaged has no known place on
// the medium: it is named, and every other entry is restored.
TEST_F(VeskctlTest, ADamagedFileListEntryIsNamed) {
  WriteFile(tree_ + "/a.txt", "alpha");
  WriteFile(tree_ + "/b.txt", "beta");
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);
  ASSERT_EQ(GDatabase::Initialize(Settings().c_str()), B_OK);
  {
    GDatabase list(event.c_str());
    ASSERT_EQ(list.Open(0), B_OK);
    ASSERT_EQ(list.WriteItem((tree_ + "/a.txt").c_str(), "short", 5), B_OK);
    ASSERT_EQ(list.Close(), B_OK);
  }
  GDatabase::ForgetRoot();

  std::string destination = temp_ + "/r";
  Result restore = Veskctl({"restore", "Home", event, destination});
  EXPECT_EQ(restore.status, 1);
  EXPECT_EQ(restore.err, "Error: Could not restore " + tree_ +
                             "/a.txt: its entry in the file list is damaged.\n"
                             "Error: 1 entry could not be restored.\n");
  EXPECT_EQ(ReadFile(destination + tree_ + "/b.txt"), "beta");
}

// A destination with too little room: the entries that do not fit are
// named with the system's reason, the others are restored whole, and an
// incomplete file is not left behind to take the room of the next ones.
TEST_F(VeskctlTest, AFullDestinationNamesWhatDidNotFit) {
  std::string full = temp_ + "/full";
  TmpfsMount tmpfs(full, "256k");
  if (!tmpfs.Mounted()) GTEST_SKIP() << tmpfs.Reason();

  std::vector<std::string> small;
  for (const char* name : {"a.txt", "k.txt", "m.txt", "z.txt"}) {
    small.push_back(std::string("/") + name);
    WriteFile(tree_ + small.back(), std::string(3000, name[0]) + name);
  }
  std::string big = std::string(1 << 20, 'B');
  WriteFile(tree_ + "/big.bin", big);
  WriteFile(tree_ + "/huge.bin", big + big);
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);

  // An older file of that name is emptied for the restore: once it cannot
  // be filled it goes too, rather than stay half new.
  std::string restored = full + tree_;
  WriteFile(restored + "/big.bin", "an older big.bin");
  Result restore = Veskctl({"restore", "Home", event, full});
  EXPECT_EQ(restore.status, 1);
  for (const char* name : {"/big.bin", "/huge.bin"}) {
    EXPECT_NE(restore.err.find("Error: Could not restore " + restored + name +
                               ": No space left on device. The incomplete file was removed.\n"),
              std::string::npos)
        << restore.err;
    EXPECT_FALSE(fs::exists(restored + name)) << name;
  }
  for (const std::string& name : small)
    EXPECT_TRUE(ReadFile(restored + name) == ReadFile(tree_ + name)) << name;
  EXPECT_EQ(Lines(restore.err).back(), "Error: 2 entries could not be restored.");
}

// An attribute the destination's file system cannot hold: the file is
// restored with its data and metadata, and the attribute is named.
TEST_F(VeskctlTest, AnAttributeTheDestinationCannotHoldIsNamed) {
  MountedImage image(temp_ + "/small.img", temp_ + "/small");  // 1 KiB blocks
  if (!image.Mounted()) GTEST_SKIP() << image.Reason();
  WriteFile(tree_ + "/tagged.txt", "tagged data");
  WriteFile(tree_ + "/plain.txt", "plain data");
  std::string tagged = tree_ + "/tagged.txt";
  std::string large(3000, 'x');
  if (setxattr(tagged.c_str(), "user.large", large.data(), large.size(), 0) != 0)
    GTEST_SKIP() << "the source tree's file system holds no such attribute: " << strerror(errno);
  ASSERT_EQ(chmod(tagged.c_str(), 0640), 0);
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);

  std::string restored = image.MountPoint() + tree_;
  Result restore = Veskctl({"restore", "Home", event, image.MountPoint()});
  EXPECT_EQ(restore.status, 1);
  EXPECT_EQ(restore.err, "Error: Could not restore the attributes of " + restored +
                             "/tagged.txt: No space left on device.\n"
                             "Error: 1 entry could not be restored.\n");
  EXPECT_EQ(ReadFile(restored + "/tagged.txt"), "tagged data");
  struct stat status;
  ASSERT_EQ(stat((restored + "/tagged.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(restored + "/plain.txt"), "plain data");
}

// A node that cannot be made where a directory is in the way, and folders
// the restoring user may not write: each entry is named, the next restore.
TEST_F(VeskctlTest, NodesThatCannotBeMadeAreNamedAndTheRestGoesOn) {
  WriteFile(tree_ + "/docs/a.txt", "alpha");
  WriteFile(tree_ + "/docs/b.txt", "beta");
  WriteFile(tree_ + "/other/c.txt", "gamma");
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);

  std::string destination = temp_ + "/in-the-way";
  WriteFile(destination + tree_ + "/docs/a.txt/kept", "a folder where a file goes");
  WriteFile(destination + tree_ + "/other", "a file where a folder goes");
  Result restore = Veskctl({"restore", "Home", event, destination});
  EXPECT_EQ(restore.status, 1);
  std::vector<std::string> lines = Lines(restore.err);
  std::sort(lines.begin(), lines.end());
  std::string named = "Error: Could not restore " + destination + tree_;
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "Error: 3 entries could not be restored.", named + "/docs/a.txt: Is a directory.",
                named + "/other/c.txt: Not a directory.", named + "/other: Not a directory."}));
  EXPECT_EQ(ReadFile(destination + tree_ + "/docs/a.txt/kept"), "a folder where a file goes");
  EXPECT_EQ(ReadFile(destination + tree_ + "/docs/b.txt"), "beta");
  EXPECT_EQ(ReadFile(destination + tree_ + "/other"), "a file where a folder goes");

  if (geteuid() != 0) GTEST_SKIP() << "dropping privileges for the unwritable folder needs root";
  // The user nobody restores into a folder of its own, in which one folder
  // belongs to root. The owners it may not give are no failure.
  std::string own = temp_ + "/nobody";
  fs::create_directories(own + tree_ + "/docs");
  ChownTree(temp_, kNobody, kNobody);
  ASSERT_EQ(chown((own + tree_ + "/docs").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod((own + tree_ + "/docs").c_str(), 0755), 0);
  Result refused = VeskctlAsNobody({"restore", "Home", event, own});
  EXPECT_EQ(refused.status, 1) << refused.err;
  for (const char* name : {"/docs: Permission denied", "/docs/a.txt: Permission denied",
                           "/docs/b.txt: Permission denied"})
    EXPECT_NE(refused.err.find("Error: Could not restore " + own + tree_ + name + "."),
              std::string::npos)
        << refused.err;
  EXPECT_EQ(Lines(refused.err).back(), "Error: 3 entries could not be restored.");
  EXPECT_EQ(ReadFile(own + tree_ + "/other/c.txt"), "gamma");
}

// Sets the `size` of the record of `path` in the backup file: its body is
// nameLength (4 bytes), the path with its NUL, then GFileInfo, whose size
// (8 bytes, little-endian) lies at 12.
void SetRecordSize(const std::string& medium, const std::string& path, uint64_t size) {
  std::string stream = ReadFile(medium);
  std::string stored = path + std::string(1, '\0');
  size_t at = stream.find(stored);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(stream.find(stored, at + 1), std::string::npos);
  uint32_t nameLength = 0;
  memcpy(&nameLength, stream.data() + at - 4, 4);
  ASSERT_EQ(nameLength, stored.size());
  int fd = open(medium.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, &size, 8, (off_t)(at + stored.size() + 12)), 8);
  close(fd);
}

// A record whose data does not come to its size (edited after the backup)
// is named as damaged; nothing past the size reaches the disk and the
// incomplete file is not left. The bomb: 64 MiB of zeros, stored in about
// 64 KiB, whose record declares 10 bytes.
TEST_F(VeskctlTest, ARecordWhoseDataDoesNotComeToItsSizeIsNamedAsDamaged) {
  struct Case {
    const char* what;
    bool compressed;
    size_t length;
    uint64_t size;
  };
  const Case cases[] = {
      {"size 10 for 100000 bytes, compressed", true, 100000, 10},
      {"size 10 for 100000 bytes, raw", false, 100000, 10},
      {"twice the data, compressed", true, 100000, 200000},
      {"twice the data, raw", false, 100000, 200000},
      {"a bomb", true, 64u << 20, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(config_);
    fs::remove_all(tree_);
    fs::remove_all(temp_ + "/media");
    fs::remove_all(temp_ + "/restore");
    fs::create_directories(config_);
    fs::create_directories(tree_);
    fs::create_directories(temp_ + "/media");
    std::string data(c.length, '\0');
    for (size_t i = 0; c.length < (1u << 20) && i < data.size(); i++)
      data[i] = (char)('a' + (i * 7) % 26);
    WriteFile(tree_ + "/f", data);
    WriteFile(tree_ + "/g", "good");
    // Before a program is started, so that its size is its own.
    std::string().swap(data);
    ReleaseFreedMemory();
    AddHome(c.compressed);
    ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
    std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);
    std::string medium = temp_ + "/media/disk.tbk";
    SetRecordSize(medium, tree_ + "/f", c.size);

    std::string destination = temp_ + "/restore";
    Result restore = Veskctl({"restore", "Home", event, destination});
    EXPECT_EQ(restore.status, 1);
    EXPECT_EQ(restore.err, "Error: There was an error with the backup Media item. " + tree_ +
                               "/f: its record is damaged.\n"
                               "Error: 1 entry could not be restored.\n");
    EXPECT_FALSE(fs::exists(destination + tree_ + "/f"));
    EXPECT_EQ(ReadFile(destination + tree_ + "/g"), "good");
    // Inflating goes through one 64 KiB buffer, never the whole data.
    EXPECT_LT(restore.peakKilobytes, 48 * 1024);
  }
}

// The value of an xattr, or "" when the node has none of that name.
std::string Xattr(const std::string& path, const char* name) {
  char value[256];
  ssize_t length = lgetxattr(path.c_str(), name, value, sizeof(value));
  return length > 0 ? std::string(value, (size_t)length) : "";
}

// Capabilities and trusted attributes from a medium: left out of a folder
// unless all attributes are asked for, and brought back to the original
// places ("/", here over the tree itself).
TEST_F(VeskctlTest, SecurityAndTrustedAttributesComeBackOnlyWhereAsked) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may write security.* and trusted.* attributes";
  std::string tool = tree_ + "/bin/tool";
  WriteFile(tool, "#!/bin/sh\n");
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  // VFS_CAP_REVISION_2, effective, CAP_NET_RAW permitted: what setcap writes.
  const std::string capability("\x01\0\0\x02\0\x20\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20);
  ASSERT_EQ(setxattr(tool.c_str(), "user.note", "kept", 4, 0), 0);
  ASSERT_EQ(setxattr(tool.c_str(), "trusted.origin", "elsewhere", 9, 0), 0);
  if (setxattr(tool.c_str(), "security.capability", capability.data(), capability.size(), 0) != 0)
    GTEST_SKIP() << "the tree's file system takes no file capabilities: " << strerror(errno);
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);

  struct Case {
    const char* what;
    std::string destination;
    std::vector<std::string> options;
    bool guardedKept;
  };
  const Case cases[] = {
      {"into a folder, verified", temp_ + "/plain", {"--verify"}, false},
      {"into a folder, all attributes", temp_ + "/all", {"--all-attributes", "--verify"}, true},
      {"to the original places", "/", {"--verify"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.destination == "/") {
      for (const char* name : {"user.note", "trusted.origin", "security.capability"})
        ASSERT_EQ(removexattr(tool.c_str(), name), 0) << name;
    }
    std::vector<std::string> arguments = {"restore", "Home", event, c.destination};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    Result restore = Veskctl(arguments);
    EXPECT_EQ(restore.status, 0) << restore.err;
    std::string restored = (c.destination == "/" ? "" : c.destination) + tool;
    EXPECT_EQ(ReadFile(restored), "#!/bin/sh\n");
    EXPECT_EQ(Xattr(restored, "user.note"), "kept");
    if (c.guardedKept) {
      EXPECT_EQ(restore.err, "");
      EXPECT_EQ(Xattr(restored, "trusted.origin"), "elsewhere");
      EXPECT_TRUE(Xattr(restored, "security.capability") == capability);
    } else {
      EXPECT_EQ(restore.err,
                "Note: The security and trusted attributes of 1 entry were left out: "
                "they are restored only to the original places (the folder \"/\") "
                "or when all attributes are asked for.\n");
      EXPECT_EQ(Xattr(restored, "trusted.origin"), "");
      EXPECT_EQ(Xattr(restored, "security.capability"), "");
    }
  }
}

// Where the parts of the record of `path` start in the medium's bytes.
struct RecordPlaces {
  size_t name = 0;
  size_t fileInfo = 0;
  size_t payload = 0;
  size_t attributes = 0;
};

RecordPlaces PlacesOf(const std::string& stream, const std::string& path) {
  RecordPlaces places;
  std::string stored = path + std::string(1, '\0');
  places.name = stream.find(stored);
  if (places.name == std::string::npos) return RecordPlaces();
  places.fileInfo = places.name + stored.size();
  places.payload = places.fileInfo + 40;
  uint64_t storedSize = 0;
  memcpy(&storedSize, stream.data() + places.fileInfo + 20, 8);
  places.attributes = places.payload + (size_t)(storedSize & INT64_MAX);
  return places;
}

// One byte changed in each part of a record on a real medium: restore,
// restore --verify and check --read-data name the entry and end with
// status 1; the other entries restore intact; check without --read-data
// still reads the structure.
TEST_F(VeskctlTest, AFlippedByteIsNamedByRestoreAndCheck) {
  struct Flip {
    const char* what;
    bool compressed;
    size_t (*at)(const RecordPlaces&);
  };
  const Flip flips[] = {
      {"payload byte", false, [](const RecordPlaces& p) { return p.payload + 1000; }},
      {"compressed payload byte", true,
       [](const RecordPlaces& p) { return (p.payload + p.attributes) / 2; }},
      {"name byte", true, [](const RecordPlaces& p) { return p.fileInfo - 2; }},
      {"GFileInfo byte", true, [](const RecordPlaces& p) { return p.fileInfo + 33; }},
      {"attribute byte", false, [](const RecordPlaces& p) { return p.attributes + 4 + 268 + 2; }},
  };
  for (const Flip& flip : flips) {
    SCOPED_TRACE(flip.what);
    fs::remove_all(config_);
    fs::remove_all(tree_);
    fs::remove_all(temp_ + "/media");
    fs::remove_all(temp_ + "/restore");
    fs::create_directories(config_);
    fs::create_directories(tree_);
    fs::create_directories(temp_ + "/media");
    std::string data;
    for (size_t i = 0; i < 50000; i++) data += (char)('a' + (i * i) % 26);
    WriteFile(tree_ + "/f", data);
    ASSERT_EQ(setxattr((tree_ + "/f").c_str(), "user.note", "noted here", 10, 0), 0);
    WriteFile(tree_ + "/g", "good");
    AddHome(flip.compressed);
    ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
    std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);
    EXPECT_EQ(Veskctl({"check", "Home", "--read-data"}).status, 0);

    std::string medium = temp_ + "/media/disk.tbk";
    std::string stream = ReadFile(medium);
    RecordPlaces places = PlacesOf(stream, tree_ + "/f");
    ASSERT_NE(places.payload, 0u);
    size_t at = flip.at(places);
    ASSERT_LT(at, stream.size());
    stream[at] = (char)(stream[at] ^ 0x04);
    std::ofstream(medium, std::ios::binary | std::ios::trunc) << stream;

    std::string destination = temp_ + "/restore";
    for (bool verify : {false, true}) {
      std::vector<std::string> restore = {"restore", "Home", event, destination};
      if (verify) restore.push_back("--verify");
      Result restored = Veskctl(restore);
      EXPECT_EQ(restored.status, 1);
      EXPECT_NE(restored.err.find(tree_ + "/f: its record is damaged."), std::string::npos)
          << restored.err;
      EXPECT_FALSE(fs::exists(destination + tree_ + "/f"));
      EXPECT_EQ(ReadFile(destination + tree_ + "/g"), "good");
    }
    Result checked = Veskctl({"check", "Home", event, "--read-data"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.out.find("1 damaged.\nDamaged: " + tree_ + "/f: its record is damaged\n"),
              std::string::npos)
        << checked.out;
    EXPECT_NE(checked.out.find("3 records, "), std::string::npos) << checked.out;
  }
}

// Times past the 32-bit fields: said once, with the count and an example,
// and restored exactly (the verify reads the files back, so their access
// times move).
TEST_F(VeskctlTest, TimesPastTheFormatAreNotedOnceAndRestoredExactly) {
  WriteFile(tree_ + "/late", "late");
  WriteFile(tree_ + "/later", "later");
  WriteFile(tree_ + "/now", "now");
  for (const char* name : {"late", "later"}) {
    struct timespec times[2] = {{4102444800, 250}, {4102444800, 500000001}};
    ASSERT_EQ(utimensat(AT_FDCWD, (tree_ + "/" + name).c_str(), times, 0), 0);
  }
  AddHome();
  Result backup = Veskctl({"backup", "Home"});
  ASSERT_EQ(backup.status, 0);
  size_t note = backup.err.find("Note: 2 entries have a time that does not fit");
  EXPECT_NE(note, std::string::npos) << backup.err;
  EXPECT_EQ(backup.err.find("Note: 2 entries", note + 1), std::string::npos);
  EXPECT_NE(backup.err.find(tree_ + "/late"), std::string::npos) << backup.err;
  std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);
  std::string destination = temp_ + "/restore";
  ASSERT_EQ(Veskctl({"restore", "Home", event, destination, "--verify"}).status, 0);
  struct stat st;
  ASSERT_EQ(stat((destination + tree_ + "/later").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 4102444800);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500000001);
}

}  // namespace
