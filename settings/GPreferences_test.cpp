/*
 * Checks the settings stores against real files in throwaway folders, comparing what the store
 * calls return with the raw extended attributes on disk. Each fixture test gets its own folder,
 * and those that need a bound store pass it to Init before the other calls. Values then arrive
 * through the store, through BNode or through plain setxattr, the last two standing for other
 * programs. Change watching is tested twice: first by driving the looper by hand, then with
 * running loopers whose callbacks report to the test thread through a condition variable. The last
 * test runs this same binary again to cover the destruction of a watching global store.
 */
#include "settings/GPreferences.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/Node.h"
#include "platform/OS.h"
#include "platform/StorageDefs.h"
#include "platform/TypeConstants.h"
#include "settings/GPrefernecesLooper.h"
#include "settings/WindowFrame.h"

namespace {

// Owns one temporary folder for its lifetime. A failed mkdtemp leaves the path empty instead of
// throwing, so a user has to test Path() first, as the fixture's SetUp does.
class SettingsFolder {
 public:
  SettingsFolder() {
    // mkdtemp writes the chosen name over the six X characters, so the pattern has to be a
    // writable array and not a pointer to a literal.
    char pattern[] = "/tmp/settings-test-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~SettingsFolder() {
    // Removes the folder with the store files in it. The path is empty when no folder was made,
    // and then there is nothing to remove.
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  const std::string& Path() const { return path_; }
  BPath AsBPath() const { return BPath(path_.c_str()); }
  std::string Store(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The raw xattr of a key, as another program sees it.
std::vector<uint8> RawValue(const std::string& file, const char* key) {
  // Linux keeps ordinary attributes under "user.", so the key "When" is the xattr "user.When".
  std::string name = std::string("user.") + key;
  std::vector<uint8> value(256);
  ssize_t size = getxattr(file.c_str(), name.c_str(), value.data(), value.size());
  // getxattr gives -1 for a missing attribute and also for one longer than the 256 bytes offered.
  // Both become an empty vector, which then fails the caller's comparison.
  value.resize(size < 0 ? 0 : static_cast<size_t>(size));
  return value;
}

// A typed value as the platform stores it: data, type code, marker.
std::vector<uint8> Typed(std::vector<uint8> data, const char* type) {
  // Takes the four characters of the type without the literal's terminating zero. A 4-byte integer
  // therefore becomes 12 bytes: 4 of data, 4 of type and 4 of marker.
  data.insert(data.end(), type, type + 4);
  const uint8 marker[] = {0xFF, 0x54, 0x41, 0xC0};
  data.insert(data.end(), marker, marker + 4);
  return data;
}

// Runs change in a child process, which touches only system calls.
void InChild(const std::function<void()>& change) {
  // The child gets only the thread that called fork, and a lock held by another thread at that
  // moment stays locked in it. Callers therefore build their vectors and paths beforehand, and
  // change does no more than pass them to setxattr.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    change();
    // _exit skips the exit handlers and global destructors copied from the parent, and keeps the
    // child from going on with the rest of the tests.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Shows only that the child was not ended by a signal. The result of its setxattr is not passed
  // back, so a write that failed appears in the caller's later expectations.
  ASSERT_TRUE(WIFEXITED(status));
}

class GPreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.Path().empty()); }
  SettingsFolder folder_;
};

TEST_F(GPreferencesTest, UnboundAndFailedStoresAnswerTheirStatus) {
  GPreferences unbound("daemon settings");
  BPath missing((folder_.Path() + "/missing").c_str());
  GPreferences failed("daemon settings");
  // Init creates a missing store file but not a missing folder, and its error stays as the status
  // of the store.
  EXPECT_EQ(failed.Init(missing), B_ENTRY_NOT_FOUND);

  struct Store {
    GPreferences* store;
    status_t status;
  } stores[] = {{&unbound, B_NO_INIT}, {&failed, B_ENTRY_NOT_FOUND}};
  for (const Store& s : stores) {
    GPreferences& p = *s.store;
    // Recognisable starting values: the checks after the calls show that no failing Find call
    // wrote to its output.
    int32 value = 7;
    BRect rect(1, 2, 3, 4);
    char buffer[8] = "keep";
    std::string text = "keep";
    EXPECT_EQ(p.InitCheck(), s.status);
    EXPECT_EQ(p.FindInt32("When", value), s.status);
    EXPECT_EQ(p.FindRect("RunBackupWindow", rect), s.status);
    EXPECT_EQ(p.FindString("Catalog", buffer, sizeof(buffer)), s.status);
    EXPECT_EQ(p.FindString("Catalog", text), s.status);
    EXPECT_EQ(p.AddInt32("When", 1), s.status);
    EXPECT_EQ(p.AddRect("RunBackupWindow", rect), s.status);
    EXPECT_EQ(p.AddString("Catalog", "Nightly"), s.status);
    EXPECT_EQ(p.AddString("Catalog", text), s.status);
    EXPECT_EQ(p.RemoveInt32("When"), s.status);
    EXPECT_EQ(p.RemoveRect("RunBackupWindow"), s.status);
    EXPECT_EQ(p.RemoveString("Catalog"), s.status);
    EXPECT_EQ(p.MonitorForChanges([](void*) {}, nullptr), s.status);
    // A null text is refused before the status is looked at.
    EXPECT_EQ(p.AddString("Catalog", static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(rect, BRect(1, 2, 3, 4));
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(text, "keep");
  }
}

TEST_F(GPreferencesTest, InitCreatesAnEmptyStoreFile) {
  GPreferences store("backup settings");
  BPath folder = folder_.AsBPath();
  ASSERT_EQ(store.Init(folder), B_OK);
  EXPECT_STREQ(store.StorePath().Path(), folder_.Store("backup settings").c_str());
  EXPECT_EQ(store.AddString("Catalog", "Nightly"), B_OK);
  struct stat st;
  ASSERT_EQ(stat(folder_.Store("backup settings").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The attribute written above does not count towards the file's size, so the size stays 0
  // although the store now holds a setting.
  EXPECT_EQ(st.st_size, 0) << "only attributes are written";
  // The folder given is left as it was.
  EXPECT_STREQ(folder.Path(), folder_.Path().c_str());
}

TEST_F(GPreferencesTest, IntegersAndRectanglesHaveTheirTypesAndLayouts) {
  GPreferences store("daemon settings");
  BPath folder = folder_.AsBPath();
  ASSERT_EQ(store.Init(folder), B_OK);
  std::string file = folder_.Store("daemon settings");

  // Monday and Friday at 22:30.
  const int32 when = (1 << 21) | (1 << 17) | (22 << 8) | 30;
  ASSERT_EQ(store.AddInt32("When", when), B_OK);
  // The value is 0x200000 + 0x20000 + 0x1600 + 0x1E = 0x22161E, stored with the lowest byte first
  // as 1E 16 22 00.
  EXPECT_EQ(RawValue(file, "When"), Typed({0x1E, 0x16, 0x22, 0x00}, "LONG"));
  BNode node(file.c_str());
  attr_info info;
  ASSERT_EQ(node.GetAttrInfo("When", &info), B_OK);
  EXPECT_EQ(info.type, B_INT32_TYPE);
  // The size counts the data alone; the type code and marker that follow it in the raw xattr are
  // left out.
  EXPECT_EQ(info.size, 4);
  int32 read = 0;
  EXPECT_EQ(store.FindInt32("When", read), B_OK);
  EXPECT_EQ(read, when);
  ASSERT_EQ(store.AddInt32("When", -2), B_OK);
  EXPECT_EQ(store.FindInt32("When", read), B_OK);
  EXPECT_EQ(read, -2);

  // The bottom of -1 lies above the top of 80.5. AddRect stores the four floats as given, in the
  // order left, top, right, bottom; whether a rectangle can serve as a window is judged elsewhere,
  // see the WindowFrames test.
  ASSERT_EQ(store.AddRect("RunBackupWindow", BRect(100, 80.5f, 550, -1)), B_OK);
  // 100.0 = 42C80000, 80.5 = 42A10000, 550.0 = 44098000, -1.0 = BF800000.
  EXPECT_EQ(RawValue(file, "RunBackupWindow"),
            Typed({0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0xA1, 0x42, 0x00, 0x80, 0x09, 0x44, 0x00,
                   0x00, 0x80, 0xBF},
                  "RECT"));
  BRect rect;
  EXPECT_EQ(store.FindRect("RunBackupWindow", rect), B_OK);
  EXPECT_EQ(rect, BRect(100, 80.5f, 550, -1));
}

TEST_F(GPreferencesTest, Strings) {
  GPreferences store("backup settings");
  BPath folder = folder_.AsBPath();
  ASSERT_EQ(store.Init(folder), B_OK);
  std::string file = folder_.Store("backup settings");

  ASSERT_EQ(store.AddString("Catalog", "0123456789"), B_OK);
  EXPECT_EQ(RawValue(file, "Catalog"),
            Typed({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0}, "CSTR"));
  // Filled with 'x' so that the terminating zero can only come from FindString. Four bytes leave
  // room for three characters, hence "012".
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(store.FindString("Catalog", small, sizeof(small)), B_OK);
  EXPECT_STREQ(small, "012");
  // Ten characters and the zero fit exactly, the boundary at which nothing may be cut.
  char exact[11];
  EXPECT_EQ(store.FindString("Catalog", exact, sizeof(exact)), B_OK);
  EXPECT_STREQ(exact, "0123456789");
  std::string text;
  EXPECT_EQ(store.FindString("Catalog", text), B_OK);
  EXPECT_EQ(text, "0123456789");

  EXPECT_EQ(store.AddString("Catalog", static_cast<const char*>(nullptr)), -1);
  EXPECT_EQ(store.FindString("Catalog", text), B_OK) << "a null text changes nothing";
  EXPECT_EQ(text, "0123456789");

  ASSERT_EQ(store.AddString("Catalog", std::string()), B_OK);
  // An empty text is still stored as its single zero byte, which keeps it distinct from a missing
  // key.
  EXPECT_EQ(RawValue(file, "Catalog"), Typed({0}, "CSTR"));
  EXPECT_EQ(store.FindString("Catalog", text), B_OK);
  EXPECT_EQ(text, "");
  EXPECT_EQ(store.FindString("Catalog", small, sizeof(small)), B_OK);
  EXPECT_STREQ(small, "");

  // A text another program stored without its zero still reads whole.
  ASSERT_EQ(setxattr(file.c_str(), "user.Catalog", "Weekly", 6, 0), 0);
  // The attribute is now six bare bytes, with neither a zero nor the type and marker, so the end
  // of the text has to come from the size of the value.
  EXPECT_EQ(store.FindString("Catalog", text), B_OK);
  EXPECT_EQ(text, "Weekly");
}

TEST_F(GPreferencesTest, MissingKeysAndValuesOfUnexpectedSize) {
  GPreferences store("daemon settings");
  BPath folder = folder_.AsBPath();
  ASSERT_EQ(store.Init(folder), B_OK);
  BNode node(folder_.Store("daemon settings").c_str());
  // Two bytes under the integer type: the type matches, so only the size can make FindInt32 refuse
  // the value.
  int16 two = 3;
  ASSERT_EQ(node.WriteAttr("When", B_INT32_TYPE, 0, &two, sizeof(two)), 2);
  int64 eight = 3;
  ASSERT_EQ(node.WriteAttr("Automatically", B_INT32_TYPE, 0, &eight, sizeof(eight)), 8);
  float twelve[3] = {};
  ASSERT_EQ(node.WriteAttr("RunBackupWindow", B_RECT_TYPE, 0, twelve, sizeof(twelve)), 12);

  int32 value = 42;
  BRect rect(1, 2, 3, 4);
  std::string text = "keep";
  char buffer[8] = "keep";
  // The short count is a positive number, so a caller has to compare with B_OK; a test for
  // negative errors would take this for success.
  EXPECT_EQ(store.FindInt32("When", value), 2) << "the short count";
  EXPECT_EQ(store.FindInt32("Automatically", value), B_BAD_DATA);
  // Three floats are 12 of the 16 bytes of a rectangle, and again the count comes back as the
  // status.
  EXPECT_EQ(store.FindRect("RunBackupWindow", rect), 12);
  EXPECT_EQ(store.FindInt32("Missing", value), B_ENTRY_NOT_FOUND);
  EXPECT_EQ(store.FindRect("Missing", rect), B_ENTRY_NOT_FOUND);
  EXPECT_EQ(store.FindString("Missing", text), B_ENTRY_NOT_FOUND);
  EXPECT_EQ(store.FindString("Missing", buffer, sizeof(buffer)), B_ENTRY_NOT_FOUND);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(rect, BRect(1, 2, 3, 4));
  EXPECT_EQ(text, "keep");
  EXPECT_STREQ(buffer, "keep");

  // A raw 4-byte value that another program wrote reads as the integer.
  const uint8 raw[] = {5, 0, 0, 0};
  ASSERT_EQ(setxattr(folder_.Store("daemon settings").c_str(), "user.When", raw, 4, 0), 0);
  EXPECT_EQ(store.FindInt32("When", value), B_OK);
  EXPECT_EQ(value, 5);

  EXPECT_EQ(store.RemoveInt32("When"), B_OK);
  EXPECT_EQ(store.FindInt32("When", value), B_ENTRY_NOT_FOUND);
  // RemoveInt32 has already taken the attribute away. The type in the method's name plays no part,
  // so this second removal finds nothing.
  EXPECT_EQ(store.RemoveString("When"), B_ENTRY_NOT_FOUND);
  // Keys never reach other attribute namespaces.
  EXPECT_EQ(store.AddInt32("linux:trusted.x", 1), B_BAD_VALUE);
  EXPECT_EQ(store.AddInt32(nullptr, 1), B_BAD_VALUE);
}

TEST_F(GPreferencesTest, WindowFrames) {
  GPreferences store("window settings");
  BPath folder = folder_.AsBPath();
  ASSERT_EQ(store.Init(folder), B_OK);
  BRect frame(1, 1, 2, 2);
  EXPECT_FALSE(StoredWindowFrame(store, "RestoreWindow", &frame));
  EXPECT_EQ(frame, BRect(1, 1, 2, 2));
  SaveWindowFrame(store, "RestoreWindow", BRect(120, 90, 520, 390));
  ASSERT_TRUE(StoredWindowFrame(store, "RestoreWindow", &frame));
  EXPECT_EQ(frame.LeftTop(), BPoint(120, 90));
  // Width is right minus left, 520 - 120 = 400, with nothing added for the last pixel; height is
  // likewise 390 - 90 = 300.
  EXPECT_EQ(frame.Width(), 400);
  EXPECT_EQ(frame.Height(), 300);

  // Frames no window can take count as absent.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In turn: a right edge left of the left edge (5 against 10), a coordinate that is not a number,
  // a width of 1e9, and an infinite top.
  const BRect unusable[] = {BRect(10, 10, 5, 50), BRect(nan, 0, 10, 10), BRect(0, 0, 1e9f, 10),
                            BRect(0, -INFINITY, 10, 10)};
  for (const BRect& bad : unusable) {
    SaveWindowFrame(store, "FileChooser", bad);
    // Reset on each round, so that a frame wrongly handed out for one rectangle cannot hide behind
    // the next.
    frame = BRect(1, 1, 2, 2);
    EXPECT_FALSE(StoredWindowFrame(store, "FileChooser", &frame));
    EXPECT_EQ(frame, BRect(1, 1, 2, 2));
  }
}

TEST_F(GPreferencesTest, GlobalStoresHaveTheirNames) {
  EXPECT_EQ(gWindSettings.Name(), "window settings");
  EXPECT_EQ(gBackupSettings.Name(), "backup settings");
  EXPECT_EQ(gDaemonSettings.Name(), "daemon settings");
  // Holds because no test binds a global store in this process; the exit test does so only in the
  // program it starts.
  EXPECT_EQ(gDaemonSettings.InitCheck(), B_NO_INIT);
}

// The looper's comparison of the store with what it remembers, step by step.
TEST_F(GPreferencesTest, ChangesAreCountedPerKey) {
  GPreferences store("daemon settings");
  BPath folder = folder_.AsBPath();
  ASSERT_EQ(store.Init(folder), B_OK);
  std::string file = folder_.Store("daemon settings");
  ASSERT_EQ(store.AddInt32("When", 1), B_OK);

  BFile open(file.c_str(), B_READ_ONLY);
  node_ref node;
  ASSERT_EQ(open.GetNodeRef(&node), B_OK);
  GPrefernecesLooper looper([](void*) {}, nullptr);  // not run: the test drives it
  // Takes the first snapshot, which already holds "When" as 1; that is why the step that does
  // nothing counts 0.
  ASSERT_EQ(looper.StartWatching(node, open), B_OK);

  struct Step {
    const char* what;
    std::function<void()> change;
    int32 changes;
  } steps[] = {
      {"nothing", [] {}, 0},
      {"a key added", [&] { store.AddInt32("Automatically", 1); }, 1},
      {"a value changed", [&] { store.AddInt32("When", 2); }, 1},
      {"the same value again", [&] { store.AddInt32("When", 2); }, 0},
      {"permissions changed", [&] { chmod(file.c_str(), 0600); }, 0},
      {"two keys changed",
       [&] {
         // "When" goes from 2 to 3 and "Automatically" from 1 to 0. Both writes come before the
         // one comparison, which has to count keys and not notices.
         store.AddInt32("When", 3);
         store.AddInt32("Automatically", 0);
       },
       2},
      {"the type changed",
       [&] {
         // The same four bytes that the step before left in "When", so only the type code differs
         // and the comparison has to include it.
         const uint8 three[] = {3, 0, 0, 0};
         BNode(file.c_str()).WriteAttr("When", B_RAW_TYPE, 0, three, sizeof(three));
       },
       1},
      {"a key removed", [&] { store.RemoveInt32("Automatically"); }, 1},
      {"another process",
       [&] {
         std::vector<uint8> value = Typed({9, 0, 0, 0}, "LONG");
         InChild([&] { setxattr(file.c_str(), "user.When", value.data(), value.size(), 0); });
       },
       1},
  };
  for (const Step& step : steps) {
    // The order of the steps matters: TakeChanges makes the present attributes the remembered
    // ones, so each step is counted against the state its predecessor left.
    step.change();
    EXPECT_EQ(looper.TakeChanges(), step.changes) << step.what;
  }
}

// What a watching test sees of the callbacks.
struct Callbacks {
  // Guards count, threads and markers, which the looper thread writes and the test thread reads.
  // store is set before the watch starts and only read by callbacks.
  std::mutex lock;
  std::condition_variable changed;
  int32 count = 0;
  std::vector<thread_id> threads;
  std::vector<int32> markers;  // "Marker" as each callback saw it, -1 when absent
  GPreferences* store = nullptr;

  // Static because MonitorForChanges takes a plain function pointer; the cookie carries the
  // object.
  static void Count(void* cookie) {
    Callbacks* callbacks = static_cast<Callbacks*>(cookie);
    int32 marker = -1;
    // Leaves marker at -1 while the key is absent. The file is read before the lock is taken, so
    // the lock covers only the bookkeeping.
    callbacks->store->FindInt32("Marker", marker);
    std::lock_guard<std::mutex> guard(callbacks->lock);
    // The count and the marker are recorded under one lock, so a test that has seen a marker also
    // finds that callback in the count.
    callbacks->count++;
    callbacks->threads.push_back(find_thread(nullptr));
    callbacks->markers.push_back(marker);
    callbacks->changed.notify_all();
  }

  // Waits (at most a generous bound, so that a fault fails instead of
  // hanging) until a callback has seen the marker value.
  bool WaitForMarker(int32 marker) {
    std::unique_lock<std::mutex> guard(lock);
    // Searches all markers recorded so far, so a callback that ran before the wait began is found
    // too. The result is false when the time runs out.
    return changed.wait_for(guard, std::chrono::seconds(20), [&] {
      return std::find(markers.begin(), markers.end(), marker) != markers.end();
    });
  }
  int32 Count() {
    std::lock_guard<std::mutex> guard(lock);
    return count;
  }
};

TEST_F(GPreferencesTest, OneCallbackPerChangeByAnotherProcess) {
  BPath folder = folder_.AsBPath();
  // Held by pointer so that the store can be destroyed in the middle of the test while the
  // callbacks object lives on.
  auto watched = std::make_unique<GPreferences>("daemon settings");
  GPreferences other("backup settings");
  ASSERT_EQ(watched->Init(folder), B_OK);
  ASSERT_EQ(other.Init(folder), B_OK);
  Callbacks callbacks;
  callbacks.store = watched.get();
  EXPECT_EQ(watched->MonitorForChanges(nullptr, nullptr), -1);
  ASSERT_EQ(watched->MonitorForChanges(Callbacks::Count, &callbacks), B_OK);

  std::string daemonFile = folder_.Store("daemon settings");
  std::string backupFile = folder_.Store("backup settings");
  std::vector<uint8> on = Typed({1, 0, 0, 0}, "LONG");
  std::vector<uint8> catalog = Typed({'N', 0}, "CSTR");
  std::vector<uint8> marker = Typed({1, 0, 0, 0}, "LONG");
  // Another program switches "Automatically" on, and writes the other
  // store; then the marker shows when every notice before it was handled.
  // The marker is written once the first change was seen: two changes of
  // one node that the watch has not read yet reach it as one notice.
  InChild([&] {
    setxattr(daemonFile.c_str(), "user.Automatically", on.data(), on.size(), 0);
    setxattr(backupFile.c_str(), "user.Catalog", catalog.data(), catalog.size(), 0);
  });
  // "Marker" does not exist yet, so the callback for "Automatically" records -1.
  ASSERT_TRUE(callbacks.WaitForMarker(-1));
  InChild([&] { setxattr(daemonFile.c_str(), "user.Marker", marker.data(), marker.size(), 0); });
  ASSERT_TRUE(callbacks.WaitForMarker(1));
  // Within the process too: one write, one callback.
  ASSERT_EQ(watched->AddInt32("Marker", 2), B_OK);
  ASSERT_TRUE(callbacks.WaitForMarker(2));
  {
    std::lock_guard<std::mutex> guard(callbacks.lock);
    // The write to the other store's file must add nothing: a watch that took in the whole folder
    // would raise this to 4.
    EXPECT_EQ(callbacks.count, 3) << "Automatically, Marker 1, Marker 2";
    for (thread_id thread : callbacks.threads) EXPECT_NE(thread, find_thread(nullptr));
  }

  // Destroyed: no callback any more, whatever changes.
  watched.reset();
  InChild(
      [&] { setxattr(daemonFile.c_str(), "user.Automatically", marker.data(), marker.size(), 0); });
  GPreferences again("daemon settings");
  ASSERT_EQ(again.Init(folder), B_OK);
  Callbacks barrier;
  barrier.store = &again;
  // A second watcher on the same file serves as a barrier: its report of marker 3 proves that
  // notices for this file still arrive before the old count is read.
  ASSERT_EQ(again.MonitorForChanges(Callbacks::Count, &barrier), B_OK);
  ASSERT_EQ(again.AddInt32("Marker", 3), B_OK);
  ASSERT_TRUE(barrier.WaitForMarker(3));
  EXPECT_EQ(callbacks.Count(), 3);
}

TEST_F(GPreferencesTest, RebindingStopsTheWatch) {
  SettingsFolder second;
  BPath first = folder_.AsBPath();
  BPath other = second.AsBPath();
  GPreferences store("daemon settings");
  ASSERT_EQ(store.Init(first), B_OK);
  Callbacks callbacks;
  callbacks.store = &store;
  ASSERT_EQ(store.MonitorForChanges(Callbacks::Count, &callbacks), B_OK);
  // Binds the watching store to a file of the same name in another folder, which has to end the
  // watch on the first file.
  ASSERT_EQ(store.Init(other), B_OK);
  GPreferences oldFile("daemon settings");
  ASSERT_EQ(oldFile.Init(first), B_OK);
  ASSERT_EQ(oldFile.AddInt32("When", 1), B_OK);
  // Watch the new file and wait for its own change.
  ASSERT_EQ(store.MonitorForChanges(Callbacks::Count, &callbacks), B_OK);
  ASSERT_EQ(store.AddInt32("Marker", 1), B_OK);
  ASSERT_TRUE(callbacks.WaitForMarker(1));
  // Only "Marker" in the new file may count. Had the old watch survived, the write of "When" to
  // the first file would have made it 2.
  EXPECT_EQ(callbacks.Count(), 1);
}

}  // namespace

namespace {

// A program that still watches a global store when it exits: the store is
// destroyed with the other globals and must stop its looper cleanly.
TEST(GPreferencesExitTest, GlobalStoreWatchingAtExit) {
  // The test has two roles. With the variable set it is the started program, which binds, watches
  // and exits; without it, it is the parent that starts that program and judges how it ended.
  if (const char* folder = getenv("TANDRO_SETTINGS_EXIT_TEST")) {
    BPath path(folder);
    // Each step has its own exit code, so the parent's failure message tells which one went wrong:
    // 2 for binding, 3 for watching, 4 for writing.
    if (gDaemonSettings.Init(path) != B_OK) _exit(2);
    if (gDaemonSettings.MonitorForChanges([](void*) {}, nullptr) != B_OK) _exit(3);
    if (gDaemonSettings.AddInt32("When", 1) != B_OK) _exit(4);
    exit(0);  // runs the destructors of the globals
  }
  SettingsFolder folder;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TANDRO_SETTINGS_EXIT_TEST", folder.Path().c_str(), 1);
    // Replaces the forked copy with a fresh run of this binary, so the globals are constructed
    // anew and destroyed by a normal exit. The filter limits that run to this test.
    execl("/proc/self/exe", "settings_tests", "--gtest_filter=GPreferencesExitTest.*",
          static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit also skips the destructor of folder, which belongs to
    // the parent.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A crash while the globals are destroyed would show here as a signal, after each step in the
  // child had succeeded.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
