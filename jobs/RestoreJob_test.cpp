#include "jobs/RestoreJob.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "jobs/JobTestSupport_testutil.h"
#include "jobs/SpecialNodes_testutil.h"
#include "media/BackupHeader.h"
#include "media/FileBacker.h"
#include "platform/Entry.h"
#include "platform/Path.h"
#include "store/DatabaseNames.h"
#include "store/GBackupEvent.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/RecordStore.h"

namespace fs = std::filesystem;

namespace {

TEST(RestoreDestinationTest, StripsTheVolumesMountPoint) {
  const std::vector<std::string> mounts = {"/boot", "/Data", "/", "/media/usb/"};
  struct Case {
    const char* stored;
    const char* expected;
  } cases[] = {
      {"/boot/home/a", "/tmp/r/home/a"},
      {"/Data/x", "/tmp/r/x"},
      {"/Data", ""},                         // the volume itself: no node below it
      {"/Database/y", "/tmp/r/Database/y"},  // under "/" only
      {"/media/usb/photo.jpg", "/tmp/r/photo.jpg"},
      {"/other/z", "/tmp/r/other/z"},
      {"/", ""},
      {"/boot/../etc/passwd", ""},
      {"/boot//x", ""},
      {"/boot/./x", ""},
      {"relative/x", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RestoreJob::Destination("/tmp/r", c.stored, mounts), c.expected) << c.stored;
  // Without volume records a path keeps its whole path.
  EXPECT_EQ(RestoreJob::Destination("/tmp/r/", "/boot/home/a", {}), "/tmp/r/boot/home/a");
  EXPECT_EQ(RestoreJob::RelativeDestination("/boot/home/a", {"/boot"}), "home/a");
}

TEST(RestoreOrderTest, MediaNumberThenPosition) {
  std::vector<std::unique_ptr<FileListItem>> items;
  struct Place {
    uint32 media;
    int64 offset;
    const char* path;
  } places[] = {{1, 10, "/d"}, {0, 500, "/b"}, {0, 5000000000LL, "/c"}, {0, 7, "/a"}, {1, 3, "/e"}};
  for (const Place& place : places) {
    GFileEntry entry;
    entry.mediaNumber = place.media;
    entry.offset = place.offset;
    items.emplace_back(new FileListItem(entry, strdup(place.path)));
  }
  RestoreJob::SortForRestore(&items);
  std::string order;
  for (const auto& item : items) order += item->path;
  EXPECT_EQ(order, "/a/b/c/e/d");
}

class RestoreJobTest : public JobFixture {
 protected:
  struct RestoreRun {
    Job::Outcome outcome;
    int32 itemErrors;
    std::vector<RecordedAlert> alerts;
    std::vector<std::string> names;
  };

  // The event's items: everything, or the paths given.
  std::vector<FileListItem*> Items(const std::string& event,
                                   const std::vector<std::string>& only = {}) {
    std::vector<FileListItem*> items = RestoreItems(event, only);
    return items;
  }

  GBackupEvent Event(const char* catalog, const std::string& event) {
    return StoredEvent(catalog, event);
  }

  RestoreRun Restore(const char* catalog, const std::string& event,
                     std::vector<FileListItem*> items, const std::string& destination,
                     bool verify = false) {
    RecordingHost host;
    RestoreJob job(&host, items, destination.c_str(), catalog, Event(catalog, event).position,
                   verify);
    RestoreRun run;
    run.outcome = host.Run(job);
    run.itemErrors = job.ItemErrors();
    run.alerts = host.Alerts();
    run.names = host.History(JobLine::kNames);
    return run;
  }

  std::string BackUp(const char* catalog, bool reset = false) {
    BackupRun run = RunBackup(catalog, reset);
    EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
    EXPECT_TRUE(run.alerts.empty()) << run.alerts[0].text;
    char list[256];
    MakeFilesName(list, catalog, run.backupTime);
    return list;
  }

  std::string Destination() {
    std::string destination = Temp() + "/restore";
    fs::create_directories(destination);
    return destination;
  }
};

struct NodeState {
  mode_t mode;
  time_t mtime;
  std::string contents;
  std::string link;
  std::string attribute;
};

NodeState StateOf(const std::string& path) {
  NodeState state = {};
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return state;
  state.mode = info.st_mode;
  state.mtime = info.st_mtime;
  if (S_ISREG(info.st_mode)) state.contents = JobFixture::ReadFile(path);
  if (S_ISLNK(info.st_mode)) {
    char text[1024];
    ssize_t length = readlink(path.c_str(), text, sizeof(text));
    state.link.assign(text, length > 0 ? (size_t)length : 0);
  } else {
    char value[256];
    ssize_t length = getxattr(path.c_str(), "user.note", value, sizeof(value));
    if (length > 0) state.attribute.assign(value, (size_t)length);
  }
  return state;
}

TEST_F(RestoreJobTest, RestoresEverythingWithDirectoryPermissionsAndTimes) {
  WriteFile("docs/a.txt", "alpha", 1100000000);
  WriteFile("docs/deep/b.txt", std::string(200000, 'b'), 1100000001);
  WriteFile("locked/inside.txt", "in a read-only folder", 1100000002);
  ASSERT_EQ(symlink("docs/a.txt", (Tree() + "/link").c_str()), 0);
  ASSERT_EQ(setxattr((Tree() + "/docs/a.txt").c_str(), "user.note", "kept", 4, 0), 0);
  chmod((Tree() + "/docs/a.txt").c_str(), 0640);
  SetTimes("docs/deep", 1000000001);
  SetTimes("docs", 1000000002);
  chmod((Tree() + "/locked").c_str(), 0555);
  SetTimes("locked", 1000000003);
  AddTreeCatalog("Home");
  std::string event = BackUp("Home");

  std::string destination = Destination();
  RestoreRun run = Restore("Home", event, Items(event), destination, true);
  EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
  EXPECT_TRUE(run.alerts.empty()) << run.alerts[0].text;
  EXPECT_EQ(run.itemErrors, 0);

  // The catalog's volume is "/": the whole path goes below the folder.
  std::string restored = destination + Tree();
  for (const char* relative : {"/docs", "/docs/a.txt", "/docs/deep", "/docs/deep/b.txt", "/locked",
                               "/locked/inside.txt", "/link"}) {
    NodeState original = StateOf(Tree() + relative);
    NodeState copy = StateOf(restored + relative);
    EXPECT_EQ(copy.mode, original.mode) << relative;
    EXPECT_EQ(copy.contents, original.contents) << relative;
    EXPECT_EQ(copy.link, original.link) << relative;
    EXPECT_EQ(copy.attribute, original.attribute) << relative;
    if (!S_ISLNK(original.mode)) {
      EXPECT_EQ(copy.mtime, original.mtime) << relative;
    }
  }
}

// A directory's modification time is put back after its files went in, to
// the nanosecond the medium holds, read-only folders included (the access
// time moves when the backup reads the folder).
TEST_F(RestoreJobTest, DirectoryTimesComeBackToTheNanosecond) {
  WriteFile("open/a.txt", "alpha");
  WriteFile("closed/b.txt", "beta");
  const struct timespec times[][2] = {{{1000000000, 123456789}, {1000000100, 987654321}},
                                      {{1000000200, 5}, {1000000300, 999999999}}};
  const char* folders[] = {"open", "closed"};
  chmod((Tree() + "/closed").c_str(), 0555);
  for (int i = 0; i < 2; i++)
    ASSERT_EQ(utimensat(AT_FDCWD, (Tree() + "/" + folders[i]).c_str(), times[i], 0), 0);
  AddTreeCatalog("Home");
  std::string event = BackUp("Home");

  std::string destination = Destination();
  RestoreRun run = Restore("Home", event, Items(event), destination);
  EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
  EXPECT_TRUE(run.alerts.empty()) << run.alerts[0].text;
  for (int i = 0; i < 2; i++) {
    struct stat info;
    ASSERT_EQ(stat((destination + Tree() + "/" + folders[i]).c_str(), &info), 0) << folders[i];
    EXPECT_EQ(info.st_mtim.tv_sec, times[i][1].tv_sec) << folders[i];
    EXPECT_EQ(info.st_mtim.tv_nsec, times[i][1].tv_nsec) << folders[i];
  }
  struct stat closed;
  ASSERT_EQ(stat((destination + Tree() + "/closed").c_str(), &closed), 0);
  EXPECT_EQ(closed.st_mode & 07777, 0555u);
  chmod((Tree() + "/closed").c_str(), 0755);
  chmod((destination + Tree() + "/closed").c_str(), 0755);
}

// A restored folder swapped for a link to an outside folder while its
// files are restored: neither the files still to come nor the folder's
// permissions and times put back at the end go through the link.
TEST_F(RestoreJobTest, AFolderSwappedForALinkDuringTheRestoreIsNeverFollowed) {
  WriteFile("docs/a.txt", "alpha");
  WriteFile("docs/b.txt", "beta");
  WriteFile("docs/c.txt", "gamma");
  chmod((Tree() + "/docs").c_str(), 0751);
  SetTimes("docs", 1000000002);
  AddTreeCatalog("Home");
  std::string event = BackUp("Home");

  std::string destination = Destination();
  std::string outside = Temp() + "/outside";
  fs::create_directories(outside);
  chmod(outside.c_str(), 0700);
  struct stat before;
  ASSERT_EQ(stat(outside.c_str(), &before), 0);
  std::string docs = destination + Tree() + "/docs";
  RecordingHost host;
  bool swapped = false;
  host.onLine = [&](RecordingHost&, JobLine line, const std::string& text) {
    if (line != JobLine::kNames || swapped || text != Tree() + "/docs/b.txt") return;
    swapped = rename(docs.c_str(), (docs + "-moved").c_str()) == 0 &&
              symlink(outside.c_str(), docs.c_str()) == 0;
  };
  RestoreJob job(&host, Items(event), destination.c_str(), "Home", Event("Home", event).position,
                 false);
  EXPECT_EQ(host.Run(job), Job::Outcome::kCompleted);
  ASSERT_TRUE(swapped);

  EXPECT_TRUE(fs::is_empty(outside));
  struct stat after;
  ASSERT_EQ(stat(outside.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  struct stat link;
  ASSERT_EQ(lstat(docs.c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  // What was restored after the swap went into the folder it was meant for.
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    EXPECT_TRUE(fs::exists(docs + "-moved/" + name)) << name;
}

// FIFOs, sockets and device nodes are recorded but never restored, so the
// verify pass after the restore has nothing of them to check.
TEST_F(RestoreJobTest, VerifyAfterRestoreLeavesUnrestoredNodeKindsAlone) {
  WriteFile("plain.txt", std::string(3000, 'p'));
  bool deviceLeftOut = false;
  std::vector<std::string> special = MakeSpecialNodes(Tree(), &deviceLeftOut);
  ASSERT_EQ(special.size(), deviceLeftOut ? 2u : 3u);
  AddTreeCatalog("Home");
  std::string event = BackUp("Home");
  std::map<std::string, GFileEntry> entries = FileList(event);
  for (const std::string& path : special) ASSERT_EQ(entries.count(path), 1u) << path;

  std::string destination = Destination();
  RestoreRun run = Restore("Home", event, Items(event), destination, true);
  EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
  EXPECT_EQ(CountAlerts(run.alerts, "Error verifying file"), 0);
  EXPECT_EQ(ReadFile(destination + Tree() + "/plain.txt"), std::string(3000, 'p'));
  for (const std::string& path : special) {
    struct stat info;
    EXPECT_NE(lstat((destination + path).c_str(), &info), 0) << path;
  }
  if (deviceLeftOut) GTEST_SKIP() << "the device node needs root";
}

// A link is data whatever it points to: links whose targets are missing
// (absolute and relative), a link to a file and links to folders are backed
// up and verified as links, restored as links with their text, and a link
// to a folder is never walked into.
TEST_F(RestoreJobTest, LinksComeBackAsLinksWhateverTheirTargets) {
  WriteFile("docs/a.txt", "alpha");
  fs::create_directories(Temp() + "/outside");
  std::ofstream(Temp() + "/outside/hidden.txt") << "not in the tree";
  struct Link {
    const char* leaf;
    std::string text;
  } links[] = {
      {"dangling-absolute", "/no/such/place/file"},
      {"dangling-relative", "../gone/away.txt"},
      {"to-file", "docs/a.txt"},
      {"to-folder", "docs"},
      {"to-outside-folder", Temp() + "/outside"},
  };
  for (const Link& link : links)
    ASSERT_EQ(symlink(link.text.c_str(), (Tree() + "/" + link.leaf).c_str()), 0) << link.leaf;
  AddTreeCatalog("Home", true, true);  // verify after backup
  BackupRun backup = RunBackup("Home");
  ASSERT_EQ(backup.outcome, Job::Outcome::kCompleted);
  EXPECT_TRUE(backup.alerts.empty()) << backup.alerts[0].text;
  EXPECT_EQ(backup.itemErrors, 0);
  char event[256];
  MakeFilesName(event, "Home", backup.backupTime);
  std::vector<std::string> paths = TreePaths(event);
  for (const Link& link : links)
    EXPECT_TRUE(std::count(paths.begin(), paths.end(), std::string("/") + link.leaf)) << link.leaf;
  for (const std::string& path : paths) {
    EXPECT_NE(path.rfind("/to-folder/", 0), 0u) << path;
    EXPECT_NE(path.rfind("/to-outside-folder/", 0), 0u) << path;
  }

  std::string destination = Destination();
  RestoreRun run = Restore("Home", event, Items(event), destination, true);
  EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
  EXPECT_TRUE(run.alerts.empty()) << run.alerts[0].text;
  EXPECT_EQ(run.itemErrors, 0);
  std::string restored = destination + Tree();
  for (const Link& link : links) {
    NodeState copy = StateOf(restored + "/" + link.leaf);
    EXPECT_TRUE(S_ISLNK(copy.mode)) << link.leaf;
    EXPECT_EQ(copy.link, link.text) << link.leaf;
  }
  EXPECT_EQ(ReadFile(restored + "/docs/a.txt"), "alpha");
}

// A full run, the changes users make (in the run's own second, moved in
// with an old time, a change of mode, new dangling links), an incremental
// run in the same second as the first, and a restore of both events in
// order: the restored tree holds everything the source held at the last
// run, each node as it was.
TEST_F(RestoreJobTest, FullThenIncrementalRestoresWhatTheSourceHeldAtTheLastRun) {
  FakeJobClock* clock = UseFakeClock();
  const int32 firstStart = static_cast<int32>(time(nullptr)) - 50;
  clock->Set(firstStart);
  WriteFile("docs/a.txt", "alpha");
  WriteFile("docs/b.txt", "beta");
  WriteFile("docs/deep/c.txt", std::string(70000, 'c'));
  ASSERT_EQ(symlink("/no/such/place", (Tree() + "/dangling").c_str()), 0);
  ASSERT_EQ(symlink("docs/a.txt", (Tree() + "/to-a").c_str()), 0);
  AddTreeCatalog("Home");
  std::string full = BackUp("Home");

  // Changed in the first run's own second: appended, then its time set
  // back into that second.
  WriteFile("docs/a.txt", "alpha, then more");
  struct timespec sameSecond[2] = {{firstStart, 400000000}, {firstStart, 400000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (Tree() + "/docs/a.txt").c_str(), sameSecond, 0), 0);
  WriteFile("docs/new.txt", "new in that second", firstStart);
  // Moved in from outside the tree with an old modification time.
  std::string outside = Temp() + "/moved.txt";
  std::ofstream(outside) << "moved in";
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, outside.c_str(), old, 0), 0);
  ASSERT_EQ(rename(outside.c_str(), (Tree() + "/docs/moved.txt").c_str()), 0);
  ASSERT_EQ(chmod((Tree() + "/docs/b.txt").c_str(), 0600), 0);
  ASSERT_EQ(symlink("../gone", (Tree() + "/docs/later-dangling").c_str()), 0);

  // The second run starts in the first one's second: it waits for its own.
  clock->Set(firstStart);
  std::string incremental = BackUp("Home");
  EXPECT_NE(incremental, full);
  EXPECT_EQ(Events("Home").size(), 2u);
  std::vector<std::string> taken = TreePaths(incremental);
  for (const char* changed :
       {"/docs/a.txt", "/docs/new.txt", "/docs/moved.txt", "/docs/b.txt", "/docs/later-dangling"})
    EXPECT_NE(std::find(taken.begin(), taken.end(), changed), taken.end()) << changed;
  EXPECT_FALSE(TreePaths(full).empty());

  std::string destination = Destination();
  for (const std::string& event : {full, incremental}) {
    RestoreRun run = Restore("Home", event, Items(event), destination, true);
    EXPECT_EQ(run.outcome, Job::Outcome::kCompleted) << event;
    EXPECT_EQ(run.itemErrors, 0) << event;
    EXPECT_TRUE(run.alerts.empty()) << run.alerts[0].text;
  }
  std::string restored = destination + Tree();
  int compared = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Tree())) {
    std::string relative = entry.path().string().substr(Tree().size());
    NodeState original = StateOf(Tree() + relative);
    NodeState copy = StateOf(restored + relative);
    EXPECT_EQ(copy.mode, original.mode) << relative;
    EXPECT_EQ(copy.contents, original.contents) << relative;
    EXPECT_EQ(copy.link, original.link) << relative;
    if (S_ISREG(original.mode)) {
      EXPECT_EQ(copy.mtime, original.mtime) << relative;
    }
    compared++;
  }
  EXPECT_EQ(compared, 10);
}

TEST_F(RestoreJobTest, RestoresInMediumOrderAndReplacesFiles) {
  for (int i = 0; i < 6; i++) WriteFile("f" + std::to_string(i), "original " + std::to_string(i));
  AddTreeCatalog("Home", false);
  std::string event = BackUp("Home");
  std::map<std::string, GFileEntry> entries = FileList(event);

  std::string destination = Destination();
  // Handed over in reverse path order: restored in medium order all the same.
  std::vector<FileListItem*> items = Items(event);
  std::reverse(items.begin(), items.end());
  RestoreRun first = Restore("Home", event, items, destination);
  ASSERT_EQ(first.outcome, Job::Outcome::kCompleted);
  std::vector<std::pair<int64, std::string>> expected;
  for (const auto& [path, entry] : entries) expected.push_back({entry.offset, path});
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> shown(first.names.begin() + 1, first.names.end());  // "Starting..."
  ASSERT_EQ(shown.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(shown[i], expected[i].second);

  // Restoring again replaces changed files, read-only ones too, unasked.
  std::string copy = destination + Tree();
  FILE* file = fopen((copy + "/f1").c_str(), "w");
  fputs("changed since", file);
  fclose(file);
  chmod((copy + "/f2").c_str(), 0444);
  RestoreRun second = Restore("Home", event, Items(event), destination, true);
  EXPECT_EQ(second.outcome, Job::Outcome::kCompleted);
  EXPECT_TRUE(second.alerts.empty());
  EXPECT_EQ(ReadFile(copy + "/f1"), "original 1");
  EXPECT_EQ(ReadFile(copy + "/f2"), "original 2");
}

TEST_F(RestoreJobTest, ChosenPathsOnly) {
  WriteFile("keep/one.txt", "one");
  WriteFile("skip/two.txt", "two");
  AddTreeCatalog("Home");
  std::string event = BackUp("Home");
  std::string destination = Destination();
  RestoreRun run = Restore("Home", event, Items(event, {Tree() + "/keep/one.txt"}), destination);
  EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
  EXPECT_EQ(ReadFile(destination + Tree() + "/keep/one.txt"), "one");
  EXPECT_FALSE(fs::exists(destination + Tree() + "/skip"));

  // Nothing chosen: the run opens and closes at once.
  RestoreRun nothing = Restore("Home", event, {}, destination);
  EXPECT_EQ(nothing.outcome, Job::Outcome::kCompleted);
}

TEST_F(RestoreJobTest, MissingFolderOrCatalogEndsTheRun) {
  WriteFile("a", "a");
  AddTreeCatalog("Home");
  std::string event = BackUp("Home");
  RestoreRun noFolder = Restore("Home", event, Items(event), Temp() + "/nowhere");
  EXPECT_EQ(noFolder.outcome, Job::Outcome::kFailed);

  GFileEntry position = Event("Home", event).position;
  RecordingHost host;
  RestoreJob job(&host, Items(event), Destination().c_str(), "Gone", position, false);
  EXPECT_EQ(host.Run(job), Job::Outcome::kFailed);
  EXPECT_EQ(CountAlerts(host.Alerts(), "Error loading catalog Gone."), 1);

  // A medium that cannot be opened is named with the reason.
  ASSERT_EQ(rename(MediaPath("disk.tbk").c_str(), MediaPath("moved.tbk").c_str()), 0);
  RestoreRun noMedium = Restore("Home", event, Items(event), Destination());
  EXPECT_EQ(noMedium.outcome, Job::Outcome::kFailed);
  ASSERT_EQ(noMedium.alerts.size(), 1u);
  EXPECT_EQ(noMedium.alerts[0].text,
            "Error loading catalog Home. There was an error with the backup Media item. It "
            "cannot be opened: No such file or directory.");
}

TEST_F(RestoreJobTest, NoRecordAtAnItemsPositionIsReportedAndSkipped) {
  WriteFile("a", "aaaa");
  WriteFile("b", "bbbb");
  AddTreeCatalog("Home", false);
  std::string event = BackUp("Home");
  std::vector<FileListItem*> items = Items(event, {Tree() + "/a", Tree() + "/b"});
  items[0]->offset += 3;  // no record starts there
  std::string destination = Destination();
  RestoreRun run = Restore("Home", event, items, destination);
  EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
  ASSERT_EQ(run.alerts.size(), 2u);
  EXPECT_EQ(run.alerts[0].title, "Error:");
  EXPECT_EQ(run.alerts[0].text, "There was an error with the backup Media item. " + Tree() +
                                    "/a: no file record starts at its place on the medium.");
  EXPECT_EQ(run.alerts[0].icon, AlertIcon::kWarning);
  EXPECT_EQ(run.alerts[1].text, "1 entry could not be restored.");
  EXPECT_EQ(ReadFile(destination + Tree() + "/b"), "bbbb");
  EXPECT_EQ(run.itemErrors, 1);
}

// Each entry the medium cannot give back is named with its reason; the run
// goes on with the next, and the count comes once at the end.
TEST_F(RestoreJobTest, RecordsTheMediumCannotGiveBackAreNamedWithTheirReason) {
  WriteFile("a", std::string(5000, 'a'));
  WriteFile("b", std::string(5000, 'b'));
  WriteFile("c", std::string(5000, 'c'));
  AddTreeCatalog("Home");  // compressed: damaged data does not inflate
  std::string event = BackUp("Home");
  std::map<std::string, GFileEntry> entries = FileList(event);
  // The record of b: magic, nameLength, path and GFileInfo, then its data.
  int64 data = entries[Tree() + "/b"].offset + 16 + 4 + (int64)(Tree() + "/b").size() + 1 + 40;
  Overwrite(MediaPath("disk.tbk"), data + 2, std::string(4, '\xA5'));

  std::string destination = Destination();
  RestoreRun run = Restore("Home", event, Items(event), destination);
  EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
  EXPECT_EQ(run.itemErrors, 1);
  ASSERT_EQ(run.alerts.size(), 2u);
  EXPECT_EQ(run.alerts[0].text, "There was an error with the backup Media item. " + Tree() +
                                    "/b: its record is damaged.");
  EXPECT_EQ(run.alerts[1].text, "1 entry could not be restored.");
  EXPECT_EQ(ReadFile(destination + Tree() + "/a"), std::string(5000, 'a'));
  EXPECT_EQ(ReadFile(destination + Tree() + "/c"), std::string(5000, 'c'));
  // What inflated before the damage is not left behind as if restored.
  EXPECT_FALSE(fs::exists(destination + Tree() + "/b"));
}

// A stored path that could lead out of the folder is refused by name.
TEST_F(RestoreJobTest, AnUncleanStoredPathIsNamed) {
  WriteFile("a", "aaaa");
  AddTreeCatalog("Home");
  std::string event = BackUp("Home");
  std::vector<FileListItem*> items = Items(event, {Tree() + "/a"});
  ASSERT_EQ(items.size(), 1u);
  GFileEntry position;
  position.mediaNumber = items[0]->mediaNumber;
  position.offset = items[0]->offset;
  items.push_back(new FileListItem(position, strdup((Tree() + "/../escape").c_str())));
  std::string destination = Destination();
  RestoreRun run = Restore("Home", event, items, destination);
  EXPECT_EQ(run.itemErrors, 1);
  ASSERT_EQ(run.alerts.size(), 2u);
  EXPECT_EQ(run.alerts[0].text, "Could not restore " + Tree() +
                                    "/../escape: the stored path is not a clean absolute path.");
  EXPECT_EQ(ReadFile(destination + Tree() + "/a"), "aaaa");
}

// FIFOs are recorded but never made again: the restore says so of each.
TEST_F(RestoreJobTest, AFifoIsNamedAsNotRestored) {
  WriteFile("a", "aaaa");
  ASSERT_EQ(mkfifo((Tree() + "/pipe").c_str(), 0600), 0);
  AddTreeCatalog("Home");
  std::string event = BackUp("Home");
  std::string destination = Destination();
  RestoreRun run = Restore("Home", event, Items(event), destination);
  EXPECT_EQ(run.itemErrors, 1);
  ASSERT_EQ(run.alerts.size(), 2u);
  EXPECT_EQ(run.alerts[0].text, "Could not restore " + destination + Tree() +
                                    "/pipe: FIFOs, device nodes and sockets are recorded but "
                                    "not restored.");
  EXPECT_EQ(ReadFile(destination + Tree() + "/a"), "aaaa");
}

// A medium cut short: the entries past its end are told in one alert, not
// one each; those before it are restored.
TEST_F(RestoreJobTest, AMediumCutShortIsReportedOnce) {
  for (int i = 0; i < 5; i++)
    WriteFile("f" + std::to_string(i), std::string(3000, (char)('0' + i)));
  AddTreeCatalog("Home", false);
  std::string event = BackUp("Home");
  std::vector<std::pair<int64, std::string>> order;
  for (const auto& [path, entry] : FileList(event)) order.push_back({entry.offset, path});
  std::sort(order.begin(), order.end());
  ASSERT_EQ(order.size(), 6u);  // the tree itself and its five files
  // Cut inside the fourth record: it is damaged, the two after it are gone.
  fs::resize_file(MediaPath("disk.tbk"), (uintmax_t)order[3].first + 100);

  std::string destination = Destination();
  RestoreRun run = Restore("Home", event, Items(event), destination);
  EXPECT_EQ(run.itemErrors, 3);
  ASSERT_EQ(run.alerts.size(), 3u);
  EXPECT_EQ(run.alerts[0].text, "There was an error with the backup Media item. " +
                                    order[3].second + ": its record is damaged.");
  EXPECT_NE(
      run.alerts[1].text.find("The medium ends at byte " + std::to_string(order[3].first + 100) +
                              ", before the record of " + order[4].second),
      std::string::npos)
      << run.alerts[1].text;
  EXPECT_NE(run.alerts[1].text.find("(2 entries) cannot be restored."), std::string::npos);
  EXPECT_EQ(run.alerts[2].text, "3 entries could not be restored.");
  for (size_t i = 1; i < 3; i++)
    EXPECT_TRUE(fs::exists(destination + order[i].second)) << order[i].second;
  for (size_t i = 3; i < 6; i++)
    EXPECT_FALSE(fs::exists(destination + order[i].second)) << order[i].second;
}

// A backup set of the stream's first version, whose records carry no
// per-file identifier, written by hand: header, then record bodies only.
TEST_F(RestoreJobTest, RestoresASetOlderThanVersion2) {
  WriteFile("old/one.txt", "first version one");
  WriteFile("old/two.txt", std::string(70000, 't'));
  AddTreeCatalog("Home", false);

  BPath location(MediaPath("old.tbk").c_str());
  FileBacker medium(location, true);
  ASSERT_EQ(medium.OpenForBackup(), B_OK);
  EXPECT_EQ(medium.SetCompression(0), B_OK);
  const int32 backupTime = 1200000000;
  std::vector<uint8> header = MakeBackupHeaderBlock(backupTime, false, "Home", "tree", "name == *");
  const uint32 oldVersion = 0x00010000;
  memcpy(&header[52], &oldVersion, 4);  // little-endian host
  ASSERT_EQ(medium.Write(header.data(), header.size()), (ssize_t)header.size());

  char listName[256];
  MakeFilesName(listName, "Home", backupTime);
  GDatabase list(listName);
  ASSERT_EQ(list.Open(GDatabase::kCreate | GDatabase::kErase), B_OK);
  for (const char* relative : {"/old", "/old/one.txt", "/old/two.txt"}) {
    std::string path = Tree() + relative;
    GFileEntry entry;
    entry.offset = medium.Position();
    BEntry node(path.c_str());
    ASSERT_EQ(medium.BackupFile(&node), B_OK) << path;
    uint8 bytes[GFileEntry::kFlatSize];
    entry.Flatten(bytes);
    ASSERT_EQ(list.WriteItem(path.c_str(), bytes, sizeof(bytes)), B_OK);
  }
  EXPECT_EQ(list.Close(), B_OK);
  EXPECT_EQ(medium.Close(), B_OK);
  GBackupEvent event;
  event.SetFileListName(listName);
  event.backupTime = backupTime;
  event.position.offset = 0;
  uint8 eventBytes[GBackupEvent::kFlatSize];
  event.Flatten(eventBytes);
  char eventsName[256];
  MakeEventsName(eventsName, "Home");
  GDatabase events(eventsName);
  ASSERT_EQ(events.Open(GDatabase::kCreate), B_OK);
  ASSERT_EQ(events.WriteItem(listName, eventBytes, sizeof(eventBytes)), B_OK);
  EXPECT_EQ(events.Close(), B_OK);
  AddFileMedia("disk", MediaPath("old.tbk"));

  std::string destination = Destination();
  RestoreRun run = Restore("Home", listName, Items(listName), destination, true);
  EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
  EXPECT_TRUE(run.alerts.empty()) << run.alerts[0].text;
  EXPECT_EQ(ReadFile(destination + Tree() + "/old/one.txt"), "first version one");
  EXPECT_EQ(ReadFile(destination + Tree() + "/old/two.txt"), std::string(70000, 't'));
}

}  // namespace
