/*
 * Drives node watching with real attribute changes, a child process and a loop mount, and checks
 * the notices that come back. A looper thread turns the messages into records in a mutex-guarded
 * list and releases a semaphore; the test thread scans the list and sleeps on the semaphore
 * between scans. Exact counts rest on a second watched file, changed after the step under test.
 * The mount test needs root and skips itself when no image can be made or mounted.
 */
#include "platform/NodeMonitor.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/Looper.h"
#include "platform/MountedImage_testutil.h"
#include "platform/TestDirectory_testutil.h"
#include "platform/TypeConstants.h"
#include "platform/VolumeRoster.h"

namespace {

// Only a guard against a hang; nothing is measured.
constexpr bigtime_t kHangGuard = 20 * 1000 * 1000;

// The members start at zero so that a field the message does not carry, such as "new device" in an
// attribute notice, still has a defined value.
struct Notice {
  int32 opcode = 0;
  int32 device = 0;
  int32 newDevice = 0;
  int64 node = 0;
};

// Records the node-monitor messages it gets.
class Recorder : public BLooper {
 public:
  Recorder() : BLooper("recorder") { arrived_ = create_sem(0, "notice arrived"); }
  ~Recorder() override {
    // Quit comes first because MessageReceived releases the semaphore while the looper runs.
    Quit();
    delete_sem(arrived_);
  }

  void MessageReceived(BMessage* message) override {
    if (message->what != B_NODE_MONITOR) return BLooper::MessageReceived(message);
    Notice notice;
    message->FindInt32("opcode", &notice.opcode);
    message->FindInt32("device", &notice.device);
    message->FindInt32("new device", &notice.newDevice);
    message->FindInt64("node", &notice.node);
    {
      std::lock_guard<std::mutex> guard(lock_);
      notices_.push_back(notice);
    }
    // Released after the append, so a woken waiter finds the notice in the list, and outside the
    // block, so it does not wake into a held lock.
    release_sem(arrived_);
  }

  // Waits until a notice satisfies the test; false when none came.
  bool WaitFor(const std::function<bool(const Notice&)>& test) {
    // Scanning before sleeping finds notices that came before the call. Semaphore counts left over
    // from earlier notices cost an extra scan and nothing else. The lock is dropped before the
    // sleep, or MessageReceived could not append. The 20-second limit starts again after each
    // wakeup, so it bounds the silence between notices, not the whole wait.
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        for (const Notice& notice : notices_) {
          if (test(notice)) return true;
        }
      }
      if (acquire_sem_etc(arrived_, 1, B_RELATIVE_TIMEOUT, kHangGuard) != B_OK) return false;
    }
  }

  // Takes the lock itself, and std::mutex is not recursive, so this must not be called from inside
  // a WaitFor test.
  int Count(const std::function<bool(const Notice&)>& test) {
    std::lock_guard<std::mutex> guard(lock_);
    return CountUnlocked(test);
  }

  // For use inside a WaitFor test, which runs with the list locked.
  int CountUnlocked(const std::function<bool(const Notice&)>& test) {
    int count = 0;
    for (const Notice& notice : notices_) count += test(notice) ? 1 : 0;
    return count;
  }

 private:
  sem_id arrived_;
  std::mutex lock_;
  std::vector<Notice> notices_;
};

// Keeps the low 32 bits, as the messages do: 0x900000005 becomes 5. Values with bit 31 set come
// out negative, so compare fields through this function.
int32 DeviceField(dev_t device) { return static_cast<int32>(static_cast<uint32>(device)); }

// A watched file and a second watched file whose change marks the end of a
// step: inotify delivers events in order, so once the marker's notice has
// arrived every notice of the step before it has too.
class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    // Both files stay open as members because watch_node finds a node through an open descriptor.
    // They are created before the watches start, so their creation adds no notices.
    ASSERT_EQ(file_.SetTo(dir_.MakeFile("watched").c_str(), B_READ_WRITE), B_OK);
    ASSERT_EQ(marker_.SetTo(dir_.MakeFile("marker").c_str(), B_READ_WRITE), B_OK);
    ASSERT_EQ(file_.GetNodeRef(&fileRef_), B_OK);
    ASSERT_EQ(marker_.GetNodeRef(&markerRef_), B_OK);
    recorder_ = new Recorder;
    recorder_->Run();
    ASSERT_EQ(watch_node(&fileRef_, B_WATCH_ATTR, recorder_), B_OK);
    ASSERT_EQ(watch_node(&markerRef_, B_WATCH_ATTR, recorder_), B_OK);
  }

  void TearDown() override {
    // The watches end before their target is deleted.
    stop_watching(recorder_);
    delete recorder_;
  }

  bool IsFile(const Notice& n) const {
    // The device is compared as well, since inode numbers are unique only within one file system.
    return n.opcode == B_ATTR_CHANGED && n.node == static_cast<int64>(fileRef_.node) &&
           n.device == DeviceField(fileRef_.device);
  }

  // Changes the marker and waits for its notice number `round`.
  bool EndOfStep(int round) {
    // Marker notices pile up over a test, so rounds must run 1, 2, 3 and so on. Repeating a number
    // would be satisfied by an old notice and return at once.
    int32 value = round;
    if (marker_.WriteAttr("round", B_INT32_TYPE, 0, &value, sizeof(value)) != sizeof(value)) {
      return false;
    }
    int64 node = static_cast<int64>(markerRef_.node);
    auto isMarker = [node](const Notice& n) { return n.node == node; };
    // The inner test ignores the notice it is given and counts the whole list; round 3 passes once
    // three marker notices are there.
    return recorder_->WaitFor(
        [&](const Notice&) { return recorder_->CountUnlocked(isMarker) >= round; });
  }

  int FileNotices() {
    return recorder_->Count([this](const Notice& n) { return IsFile(n); });
  }

  TestDirectory dir_;
  BFile file_;
  BFile marker_;
  node_ref fileRef_;
  node_ref markerRef_;
  Recorder* recorder_ = nullptr;
};

TEST_F(WatchTest, AnotherProcessChangingAnAttributeGivesOneNotice) {
  std::string path = dir_.Child("watched");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const char value[] = "from elsewhere";
    // The process already has a looper thread, so the forked child makes one system call and
    // leaves by _exit, without running the parent's exit handlers or the rest of the test.
    _exit(setxattr(path.c_str(), "user.note", value, sizeof(value), 0) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(EndOfStep(1));
  EXPECT_EQ(FileNotices(), 1);
}

TEST_F(WatchTest, EachOwnChangeGivesOneNotice) {
  int round = 0;
  int expected = 0;
  // An ASSERT inside a lambda returns from that lambda alone, so later steps still run after a
  // failed one. The marker change between two steps also keeps inotify from merging their
  // identical events.
  auto step = [&](const char* label, const std::function<void()>& change) {
    SCOPED_TRACE(label);
    change();
    expected++;
    ASSERT_TRUE(EndOfStep(++round));
    EXPECT_EQ(FileNotices(), expected);
  };
  step("write", [&] { ASSERT_EQ(file_.WriteAttr("a", B_STRING_TYPE, 0, "x", 2), 2); });
  step("replace", [&] { ASSERT_EQ(file_.WriteAttr("a", B_STRING_TYPE, 0, "yy", 3), 3); });
  // Turns "yy" and its null into "yyz". Changing part of a value must still count as one change.
  step("write at an offset", [&] { ASSERT_EQ(file_.WriteAttr("a", B_STRING_TYPE, 2, "z", 1), 1); });
  step("remove", [&] { ASSERT_EQ(file_.RemoveAttr("a"), B_OK); });
  step("chmod", [&] { ASSERT_EQ(file_.SetPermissions(0600), B_OK); });

  // Writing the data is no attribute change.
  ASSERT_EQ(file_.Write("data", 4), 4);
  // Silence is proved by order, not by a pause: a notice for the data write would be in the list
  // before the marker's.
  ASSERT_TRUE(EndOfStep(++round));
  EXPECT_EQ(FileNotices(), expected);

  // Once stopped, nothing more comes for the node.
  ASSERT_EQ(watch_node(&fileRef_, B_STOP_WATCHING, recorder_), B_OK);
  ASSERT_EQ(file_.WriteAttr("b", B_STRING_TYPE, 0, "x", 2), 2);
  // The marker's watch is separate and still runs, so the step can be closed as before.
  ASSERT_TRUE(EndOfStep(++round));
  EXPECT_EQ(FileNotices(), expected);
}

TEST(WatchNodeTest, RefusesWhatItCannotWatch) {
  Recorder* recorder = new Recorder;
  recorder->Run();
  node_ref nowhere(static_cast<dev_t>(0xFFFF0), 12345);
  EXPECT_EQ(watch_node(&nowhere, B_WATCH_ATTR, recorder), B_ENTRY_NOT_FOUND);
  // The node is just as unknown here, so this result shows that the flags are checked before the
  // node is looked up.
  EXPECT_EQ(watch_node(&nowhere, B_WATCH_NAME, recorder), B_UNSUPPORTED);
  EXPECT_EQ(watch_node(nullptr, B_WATCH_ATTR, recorder), B_BAD_VALUE);
  // The cast selects the looper overload.
  EXPECT_EQ(watch_node(&nowhere, B_WATCH_ATTR, static_cast<BLooper*>(nullptr)), B_BAD_VALUE);
  delete recorder;
}

// Gives 0 when the command succeeded. Callers put paths in single quotes, so a path must not
// contain one.
int Shell(const std::string& command) { return system((command + " >/dev/null 2>&1").c_str()); }

TEST(MountNoticeTest, LoopMountAndUnmountAreAnnounced) {
  if (geteuid() != 0) GTEST_SKIP() << "loop mounts need root";
  TestDirectory dir;
  ASSERT_FALSE(dir.Path().empty());
  std::string image = dir.Child("image");
  std::string mountPoint = dir.Child("mnt");
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
  if (Shell("dd if=/dev/zero of='" + image + "' bs=1M count=8") != 0 ||
      Shell("mkfs.ext4 -q -F '" + image + "'") != 0) {
    GTEST_SKIP() << "cannot make an ext4 image (dd/mkfs.ext4 missing?)";
  }
  Recorder* recorder = new Recorder;
  recorder->Run();
  BVolumeRoster roster;
  // Watching starts before the mount, so that the mount is seen as a change.
  ASSERT_EQ(roster.StartWatching(recorder), B_OK);
  if (Shell("mount -o loop '" + image + "' '" + mountPoint + "'") != 0) {
    delete recorder;
    GTEST_SKIP() << "mount -o loop failed (no loop devices in this machine?)";
  }
  // A failing assertion below must not leave the image mounted.
  struct DetachAtEnd {
    std::string path;
    // After a normal unmount this call fails and its result is ignored. Being declared after dir,
    // the guard is destroyed first, so the mount is gone before the directory is cleaned up.
    ~DetachAtEnd() { umount2(path.c_str(), MNT_DETACH); }
  } detach{mountPoint};
  struct stat st;
  // Read while the image is mounted; after the unmount the same path would give the parent's
  // device.
  ASSERT_EQ(stat(mountPoint.c_str(), &st), 0);
  int32 device = DeviceField(st.st_dev);
  struct stat parent;
  ASSERT_EQ(stat(dir.Path().c_str(), &parent), 0);
  bool mounted = recorder->WaitFor(
      [&](const Notice& n) { return n.opcode == B_DEVICE_MOUNTED && n.newDevice == device; });
  EXPECT_TRUE(mounted);
  // Exactly one notice must name both the new device and the device holding the mount point.
  EXPECT_EQ(recorder->Count([&](const Notice& n) {
    return n.opcode == B_DEVICE_MOUNTED && n.newDevice == device &&
           n.device == DeviceField(parent.st_dev);
  }),
            1);
  // In the shared mount namespace, so that this process's mount watcher sees it.
  ASSERT_EQ(unmount_when_free(mountPoint.c_str()), B_OK);
  EXPECT_TRUE(recorder->WaitFor(
      [&](const Notice& n) { return n.opcode == B_DEVICE_UNMOUNTED && n.device == device; }));
  roster.StopWatching();
  delete recorder;
}

}  // namespace
