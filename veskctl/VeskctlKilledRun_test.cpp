// Real veskctl runs killed on purpose: the repair of their file lists, the
// full run that keeps the old medium until it ends, the summaries.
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
#include "platform/TmpfsMount_testutil.h"
#include "store/GDatabase.h"

#include "veskctl/VeskctlTest_testutil.h"

namespace fs = std::filesystem;

namespace {

// kill -9 of a real run at several points, then `events`: the event is found,
// its file list rebuilt from the medium with exactly the records that are
// complete there, and said so; `files` and `restore` then work.
TEST_F(KilledRunTest, EventsRepairsTheFileListFromTheMedium) {
  AddHome(false);
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::vector<std::string> everything =
      Lines(Veskctl({"files", "Home", Lines(Veskctl({"events", "Home"}).out)[0]}).out);
  ASSERT_EQ(everything.size(), (size_t)kRecords);
  // A finished run leaves no mark.
  EXPECT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{});

  struct Case {
    const char* what;
    int killedAfter;  // records on the medium when the run is killed
    bool cutLast;     // the medium then loses the last record's last bytes
    int entries;
  } cases[] = {
      {"before the first record", 0, false, 0},
      {"mid-way", 20, false, 20},
      {"mid-way, in a record", 20, true, 19},
      {"after the last record", kRecords, false, kRecords},
  };
  for (const Case& c : cases) {
    // A full run onto a medium that is not there starts it in place: it
    // holds this run's set alone, and the killed run's event is marked.
    fs::remove(temp_ + "/media/disk.tbk");
    Result killed = KilledBackup(c.killedAfter, {"backup", "Home", "--full", "--yes"});
    ASSERT_EQ(killed.status, -1) << c.what << ": not killed: " << killed.err;
    if (c.cutLast)
      fs::resize_file(temp_ + "/media/disk.tbk", fs::file_size(temp_ + "/media/disk.tbk") - 5);
    std::vector<std::string> events = EntryLister("Home events.db");
    ASSERT_EQ(events.size(), 1u) << c.what;
    const std::string& event = events[0];
    EXPECT_EQ(EntryLister("Home unfinished.db"), events) << c.what;

    Result listed = Veskctl({"events", "Home"});
    EXPECT_EQ(listed.status, 0) << c.what;
    EXPECT_EQ(Lines(listed.out), events) << c.what;
    EXPECT_EQ(listed.err, Repaired(event, c.entries)) << c.what;
    EXPECT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{}) << c.what;
    // Once repaired, nothing more is said.
    EXPECT_EQ(Veskctl({"events", "Home"}).err, "") << c.what;

    Result files = Veskctl({"files", "Home", event});
    EXPECT_EQ(files.status, 0) << c.what;
    std::vector<std::string> paths = Lines(files.out);
    EXPECT_EQ(paths.size(), (size_t)c.entries) << c.what;
    for (const std::string& path : paths)
      EXPECT_TRUE(Holds(everything, path)) << c.what << ": " << path;
    if (c.killedAfter == kRecords) {
      std::sort(paths.begin(), paths.end());
      std::vector<std::string> sorted = everything;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(paths, sorted) << c.what;
    }
    if (c.entries > 0) ExpectRestored(event, paths, c.what);
  }
}

// `check` repairs a killed run first, as `files` does, and then reads back
// every record that the rebuilt list names, with its checksums.
TEST_F(KilledRunTest, CheckRepairsAKilledRunAndReadsBackItsRecords) {
  AddHome(false);
  Result killed = KilledBackup(20, {"backup", "Home", "--full"});
  ASSERT_EQ(killed.status, -1) << "not killed: " << killed.err;
  std::vector<std::string> events = EntryLister("Home events.db");
  ASSERT_EQ(events.size(), 1u);

  Result checked = Veskctl({"check", "Home", "--read-data"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(checked.err, Repaired(events[0], 20));
  EXPECT_EQ(checked.out.substr(0, checked.out.find(',')), "20 records");
  EXPECT_NE(checked.out.find("read and checked; 0 damaged.\n"), std::string::npos) << checked.out;
  EXPECT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{});
}

// The next run of the catalog repairs a killed run before it appends its own
// set; a repair that cannot read the medium says why, keeps the mark, and
// `files` and `restore` of the event refuse to trust its list.
TEST_F(KilledRunTest, TheNextRunRepairsAndAFailedRepairKeepsTheMark) {
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  for (int i = 0; i < 10; i++) WriteFileLater(FilePath(i), Contents(i + 1));
  Result killed = KilledBackup(6, {"backup", "Home"});
  ASSERT_EQ(killed.status, -1) << killed.err;
  std::vector<std::string> events = EntryLister("Home events.db");
  ASSERT_EQ(events.size(), 2u);
  const std::string& event = events[1];
  EXPECT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{event});

  std::string medium = temp_ + "/media/disk.tbk";
  fs::rename(medium, medium + ".away");
  Result listed = Veskctl({"events", "Home"});
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(Lines(listed.out), events);
  EXPECT_EQ(listed.err.rfind("Repair: The event " + event +
                                 " was not finished, and its file list could not be rebuilt "
                                 "from the medium: ",
                             0),
            0u)
      << listed.err;
  EXPECT_NE(listed.err.find(medium), std::string::npos) << listed.err;
  EXPECT_NE(listed.err.find("It stays marked as not finished; rebuilding the catalog from its "
                            "medium (Repair, or veskctl rebuild) brings it back."),
            std::string::npos)
      << listed.err;
  EXPECT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{event});
  std::string untrusted = "Error: The event " + event +
                          " of the catalog Home was not finished and its file list could not "
                          "be rebuilt from the medium.\n";
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"files", "Home", event}, {"restore", "Home", event, temp_ + "/r"}}) {
    Result result = Veskctl(command);
    EXPECT_EQ(result.status, 1) << command[0];
    EXPECT_NE(result.err.find(untrusted), std::string::npos) << command[0] << result.err;
  }

  fs::rename(medium + ".away", medium);
  Result next = Veskctl({"backup", "Home"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err, Repaired(event, 6));
  EXPECT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{});
  std::vector<std::string> after = EntryLister("Home events.db");
  ASSERT_EQ(after.size(), 3u);
  std::vector<std::string> paths = Lines(Veskctl({"files", "Home", event}).out);
  EXPECT_EQ(paths.size(), 6u);
  ExpectRestored(event, paths, "repaired");
  // The next run's own set follows the repaired one and is whole.
  std::vector<std::string> next_paths = Lines(Veskctl({"files", "Home", after[2]}).out);
  for (int i = 0; i < 10; i++) EXPECT_TRUE(Holds(next_paths, FilePath(i))) << i;
  ExpectRestored(after[2], next_paths, "next");
}

// A rebuild from the medium reads a killed run's set whole: its event is
// finished then, and nothing is left to repair.
TEST_F(KilledRunTest, ARebuildFinishesTheEventOfAKilledRun) {
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  for (int i = 0; i < 5; i++) WriteFileLater(FilePath(i), Contents(i + 2));
  ASSERT_EQ(KilledBackup(3, {"backup", "Home"}).status, -1);
  std::vector<std::string> events = EntryLister("Home events.db");
  ASSERT_EQ(events.size(), 2u);
  ASSERT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{events[1]});

  Result rebuild = Veskctl({"rebuild", "disk"});
  EXPECT_EQ(rebuild.status, 0) << rebuild.err;
  EXPECT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{});
  Result listed = Veskctl({"events", "Home"});
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(Lines(Veskctl({"files", "Home", events[1]}).out).size(), 3u);
}

// A killed run's mark and a damaged events database: the next backup stops
// before the repair writes an event into the damaged file (and before the
// medium), moves it aside and keeps the mark; the run after it repairs the
// event into a new events database.
TEST_F(KilledRunTest, ADamagedEventsDatabaseStopsTheRunBeforeTheRepair) {
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  // Changed after the first run, whichever second it started in, so that
  // the incremental run has records to be killed after.
  for (int i = 0; i < 10; i++) WriteFileLater(FilePath(i), Contents(i + 1));
  Result killed = KilledBackup(6, {"backup", "Home"});
  ASSERT_EQ(killed.status, -1) << killed.err;
  std::vector<std::string> events = EntryLister("Home events.db");
  ASSERT_EQ(events.size(), 2u);
  const std::string& event = events[1];
  ASSERT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{event});
  std::string path = Settings() + "/Home events.db";
  std::string sound = ReadFile(path);
  std::string damaged = sound.substr(0, sound.size() - 5);
  WriteFile(path, damaged);
  std::string medium = temp_ + "/media/disk.tbk";
  std::string mediumBytes = ReadFile(medium);

  Result stopped = Veskctl({"backup", "Home"});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.err.find("Repair: "), std::string::npos) << stopped.err;
  EXPECT_NE(stopped.err.find("Error: Error opening internal catalog databases.\n"),
            std::string::npos)
      << stopped.err;
  std::vector<std::string> moved;
  for (const auto& entry : fs::directory_iterator(Settings())) {
    std::string name = entry.path().filename().string();
    if (name.rfind("Home events.db.damaged-", 0) == 0) moved.push_back(name);
  }
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_NE(
      stopped.err.find("The database \"Home events.db\" is damaged and was moved aside as \"" +
                       moved[0] + "\"; nothing was written to it."),
      std::string::npos)
      << stopped.err;
  EXPECT_TRUE(ReadFile(Settings() + "/" + moved[0]) == damaged);
  EXPECT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{event});
  EXPECT_TRUE(ReadFile(medium) == mediumBytes);

  Result next = Veskctl({"backup", "Home"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_NE(next.err.find("Repair: The event " + event +
                          " was not finished; its file list was rebuilt from the medium"),
            std::string::npos)
      << next.err;
  EXPECT_EQ(EntryLister("Home unfinished.db"), std::vector<std::string>{});
  std::vector<std::string> now = EntryLister("Home events.db");
  EXPECT_NE(std::find(now.begin(), now.end(), event), now.end());
}

// A full run asks before it replaces the medium's earlier backups, and one
// that does not finish (refused, killed) leaves them restorable.
TEST_F(KilledRunTest, AFullBackupAsksAndKeepsTheOldMediumUntilItHasFinished) {
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  WriteFileLater(FilePath(0), "changed");
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::vector<std::string> events = Lines(Veskctl({"events", "Home"}).out);
  ASSERT_EQ(events.size(), 2u);
  std::string medium = temp_ + "/media/disk.tbk";
  std::string before = ReadFile(medium);
  const std::string question =
      "A full backup of Home starts its medium fresh. The medium holds 2 earlier backups of "
      "Home, which the new backup replaces once it has finished. Start the medium fresh?";

  struct Refused {
    std::vector<std::string> arguments;
    std::string said;
  } refusals[] = {
      {{"backup", "Home", "--full"},
       "Error: " + question + " Nobody is at a terminal to answer: add --yes to start it fresh.\n"},
      {{"--answer", "Cancel", "backup", "Home", "--full"},
       "Full backup: " + question +
           " [Cancel/Start fresh] Cancel\n"
           "Error: The full backup of Home was not started.\n"},
  };
  for (const Refused& refused : refusals) {
    Result result = Veskctl(refused.arguments);
    EXPECT_EQ(result.status, 1) << refused.said;
    EXPECT_EQ(result.err, refused.said);
    EXPECT_EQ(ReadFile(medium), before);
  }

  // Killed half way: the old medium and both events stand, and restore.
  Result killed = KilledBackup(10, {"backup", "Home", "--full", "--yes"});
  EXPECT_EQ(killed.status, -1);
  EXPECT_EQ(ReadFile(medium), before);
  EXPECT_EQ(Lines(Veskctl({"events", "Home"}).out), events);
  ExpectRestored(events[1], Lines(Veskctl({"files", "Home", events[1]}).out), "after kill");

  Result answered = Veskctl({"--answer", "Start fresh", "backup", "Home", "--full"});
  EXPECT_EQ(answered.status, 0) << answered.err;
  std::vector<std::string> after = Lines(Veskctl({"events", "Home"}).out);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(std::find(events.begin(), events.end(), after[0]), events.end());
  EXPECT_FALSE(fs::exists(medium + ".fresh"));
  std::vector<std::string> paths = Lines(Veskctl({"files", "Home", after[0]}).out);
  EXPECT_TRUE(Holds(paths, FilePath(kFiles - 1)));
  ExpectRestored(after[0], paths, "after full run");
}

// The end-of-run summary, the events with their facts, and the JSON
// listings tell what the file lists hold; events are named by number or
// "latest" too.
TEST_F(KilledRunTest, SummariesAndEventFactsMatchTheFileLists) {
  AddHome();
  std::string scratch = temp_ + "/json.txt";
  Result full = Veskctl({"backup", "Home", "--json"});
  ASSERT_EQ(full.status, 0) << full.err;
  std::string listed = Veskctl({"files", "Home", "latest", "--json"}).out;
  std::string files = JsonValue(listed, "len(d)", scratch);
  EXPECT_EQ(files, std::to_string(kRecords));
  EXPECT_EQ(
      JsonValue(full.out, "len(d), d[0][\"catalog\"], d[0][\"kind\"], d[0][\"ending\"]", scratch),
      "1 Home full finished");
  EXPECT_EQ(JsonValue(full.out, "d[0][\"files\"]", scratch), files);
  std::string event = JsonValue(full.out, "d[0][\"event\"]", scratch);
  EXPECT_EQ(JsonValue(full.out, "d[0][\"storedSize\"]", scratch),
            std::to_string(fs::file_size(temp_ + "/media/disk.tbk")));

  WriteFileLater(FilePath(3), "changed");
  Result incremental = Veskctl({"backup", "Home"});
  ASSERT_EQ(incremental.status, 0) << incremental.err;
  std::vector<std::string> second = Lines(Veskctl({"files", "Home", "2"}).out);
  ASSERT_FALSE(second.empty());
  // One file, or more when files written in the first run's own second
  // are taken again.
  std::string counted =
      std::to_string(second.size()) + (second.size() == 1 ? " file, " : " files, ");
  EXPECT_EQ(incremental.out.rfind("Home: incremental backup finished: " + counted, 0), 0u)
      << incremental.out;

  // Killed after its first record: the event is listed as not finished,
  // and its restore says so.
  WriteFileLater(FilePath(5), "changed again");
  ASSERT_EQ(KilledBackup(1, {"backup", "Home"}).status, -1);
  Result events = Veskctl({"events", "Home", "--json"});
  EXPECT_EQ(
      JsonValue(events.out, "[(e[\"number\"], e[\"kind\"], e[\"finished\"]) for e in d]", scratch),
      "[(1, 'full', True), (2, 'incremental', True), (3, 'incremental', False)]");
  EXPECT_EQ(JsonValue(events.out, "d[0][\"files\"], d[0][\"event\"]", scratch),
            files + " " + event);
  std::vector<std::string> lines = Lines(Veskctl({"events", "Home", "--long"}).out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("1  ", 0), 0u);
  EXPECT_NE(lines[0].find("  full  " + files + " files  "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("  finished  " + event), std::string::npos) << lines[0];
  EXPECT_NE(lines[2].find("  not finished  "), std::string::npos) << lines[2];

  Result incomplete = Veskctl({"restore", "Home", "latest", temp_ + "/incomplete"});
  EXPECT_EQ(incomplete.status, 0) << incomplete.err;
  EXPECT_NE(incomplete.err.find("did not finish: it holds only the files its run "
                                "wrote before it ended."),
            std::string::npos)
      << incomplete.err;
  std::string latest = temp_ + "/latest";
  EXPECT_EQ(Veskctl({"restore", "Home", "1", latest}).status, 0);
  EXPECT_EQ(ReadFile(latest + FilePath(7)), ReadFile(FilePath(7)));
  EXPECT_EQ(Veskctl({"restore", "Home", "9", temp_ + "/none"}).status, 1);
  EXPECT_EQ(JsonValue(Veskctl({"catalog", "list", "--json"}).out, "d", scratch), "['Home']");
}

}  // namespace
