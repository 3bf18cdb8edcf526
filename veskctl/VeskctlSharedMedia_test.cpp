// Real veskctl runs that meet on one medium or catalog, and the damaged
// databases and media that are refused or moved aside.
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

// Runs of two real veskctl processes meet on one backup file: two catalogs
// sharing it, then one catalog twice. The test holds the medium first, as
// a run would, so that both start while it is held and meet when it is
// free; each says that it waits, and all sets restore and rebuild.
TEST_F(VeskctlTest, TwoBackupsOnOneMediumTakeTurns) {
  WriteFile(tree_ + "/a.txt", "alpha");
  WriteFile(tree_ + "/dir/b.bin", std::string(3000000, '\x07'));
  AddHome();
  ASSERT_EQ(
      Veskctl({"catalog", "add", "Work", "--selector", "tree", "--media", "disk", "--volume", "/"})
          .status,
      0);
  std::string medium = temp_ + "/media/disk.tbk";
  const std::vector<std::vector<std::string>> rounds = {{"Home", "Work"}, {"Home", "Home"}};
  for (const std::vector<std::string>& catalogs : rounds) {
    SCOPED_TRACE(catalogs[0] + " and " + catalogs[1]);
    FileLock otherRun;
    ASSERT_EQ(otherRun.TryLock(medium.c_str(), true, true), B_OK);
    std::vector<Running> runs;
    for (const std::string& catalog : catalogs) runs.push_back(Start({"backup", catalog}));
    for (Running& run : runs) EXPECT_TRUE(run.ReadUntil("Waiting for another run")) << run.err;
    otherRun.Unlock();
    for (Running& run : runs) {
      Result result = run.Finish();
      EXPECT_EQ(result.status, 0) << result.err;
    }
    WriteFile(tree_ + "/after " + catalogs[0] + " and " + catalogs[1], "new");
  }

  std::vector<std::string> home = Lines(Veskctl({"events", "Home"}).out);
  std::vector<std::string> work = Lines(Veskctl({"events", "Work"}).out);
  ASSERT_EQ(home.size(), 3u);
  ASSERT_EQ(work.size(), 1u);
  std::vector<std::pair<std::string, std::string>> sets;
  for (const std::string& event : home) sets.push_back({"Home", event});
  sets.push_back({"Work", work[0]});
  // Every set restores every file it lists; the first set of each catalog
  // holds the big file at least.
  int bigSets = 0;
  for (size_t i = 0; i < sets.size(); i++) {
    SCOPED_TRACE(sets[i].second);
    std::string destination = temp_ + "/restore" + std::to_string(i);
    Result restore = Veskctl({"restore", sets[i].first, sets[i].second, destination, "--verify"});
    EXPECT_EQ(restore.status, 0) << restore.err;
    std::vector<std::string> files = Lines(Veskctl({"files", sets[i].first, sets[i].second}).out);
    for (const std::string& path : files) {
      if (fs::is_regular_file(path)) {
        EXPECT_TRUE(ReadFile(destination + path) == ReadFile(path)) << path;
      }
    }
    bigSets += std::count(files.begin(), files.end(), tree_ + "/dir/b.bin");
  }
  EXPECT_GE(bigSets, 2);

  // The medium alone gives every set back.
  fs::remove_all(Settings());
  ASSERT_EQ(Veskctl({"media", "add", "disk", "--file", medium}).status, 0);
  Result rebuild = Veskctl({"rebuild", "disk"});
  EXPECT_EQ(rebuild.status, 0) << rebuild.err;
  EXPECT_EQ(Lines(Veskctl({"events", "Home"}).out), home);
  EXPECT_EQ(Lines(Veskctl({"events", "Work"}).out), work);
}

// While another run holds the catalog or the medium, --no-wait refuses
// every job at once, naming what is in use; a run that waits and is
// interrupted is refused too. Nothing is written.
TEST_F(VeskctlTest, AJobFindingItsCatalogOrMediumHeldIsRefused) {
  WriteFile(tree_ + "/a.txt", "alpha");
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::vector<std::string> events = Lines(Veskctl({"events", "Home"}).out);
  ASSERT_EQ(events.size(), 1u);
  std::string medium = temp_ + "/media/disk.tbk";
  std::string before = ReadFile(medium);
  std::string destination = temp_ + "/restore";

  std::string catalogInUse = "Error: The catalog Home is in use by another run; ";
  std::string mediumInUse = "Error: The medium " + medium + " is in use by another run; ";
  struct Case {
    std::string held;
    std::vector<std::string> command;
    std::string refusal;
  };
  const Case cases[] = {
      {Settings() + "/Home lock", {"backup", "Home", "--no-wait"}, catalogInUse},
      {medium, {"backup", "Home", "--no-wait"}, mediumInUse},
      {medium, {"restore", "Home", events[0], destination, "--no-wait"}, mediumInUse},
      {medium, {"rebuild", "disk", "--no-wait"}, mediumInUse},
      {medium, {"check", "Home", "--read-data", "--no-wait"}, mediumInUse},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.command[0] + " with " + test.held + " held");
    FileLock otherRun;
    ASSERT_EQ(otherRun.TryLock(test.held.c_str(), true, true), B_OK);
    Result refused = Veskctl(test.command);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, test.refusal + "this run did not start.\n");
  }
  EXPECT_FALSE(fs::exists(destination + tree_));

  // Waiting, then interrupted as Ctrl-C would.
  FileLock otherRun;
  ASSERT_EQ(otherRun.TryLock(medium.c_str(), true, false), B_OK);
  Running waiting = Start({"backup", "Home"});
  ASSERT_TRUE(waiting.ReadUntil("Waiting for another run to finish with the medium " + medium))
      << waiting.err;
  kill(waiting.pid, SIGINT);
  Result interrupted = waiting.Finish();
  EXPECT_EQ(interrupted.status, 1);
  EXPECT_NE(interrupted.err.find(mediumInUse +
                                 "this run was cancelled while it waited and did not start."),
            std::string::npos)
      << interrupted.err;

  EXPECT_EQ(Lines(Veskctl({"events", "Home"}).out), events);
  EXPECT_TRUE(ReadFile(medium) == before);
}

std::string TodayStamp() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char date[16];
  strftime(date, sizeof date, "%Y-%m-%d", &local);
  return date;
}

std::string Garbage(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = char(state >> 16);
  }
  return bytes;
}

// A damaged database is never written: the next backup (and the commands
// that write) move it aside with its bytes whole and say so; the file list
// of an earlier run, which a backup does not open, is reported by the
// commands that read it. A rebuild brings the records back.
TEST_F(VeskctlTest, DamagedDatabasesAreMovedAsideNeverWritten) {
  WriteFile(tree_ + "/a.txt", "alpha");
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::string event = Lines(Veskctl({"events", "Home"}).out).at(0);
  std::string sound = temp_ + "/sound";
  fs::copy(Settings(), sound, fs::copy_options::recursive);

  struct Case {
    const char* database;    // empty: the file list of the first run
    bool truncated;          // else garbage
    const char* backupSays;  // null: a file list, which the backup leaves alone
  } cases[] = {
      {"Home events.db", true, "Error opening internal catalog databases."},
      {"Home events.db", false, "Error opening internal catalog databases."},
      {"catalogs.db", true, "Error loading catalog Home."},
      {"catalogs.db", false, "Error loading catalog Home."},
      {"selectors.db", true, "Error loading catalog Home."},
      {"selectors.db", false, "Error loading catalog Home."},
      {"", true, nullptr},
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    std::string name = *c.database ? c.database : event;
    SCOPED_TRACE(name + (c.truncated ? ", truncated" : ", garbage"));
    fs::remove_all(Settings());
    fs::copy(sound, Settings(), fs::copy_options::recursive);
    std::string path = Settings() + "/" + name;
    std::string bytes = ReadFile(path);
    std::string damaged = c.truncated ? bytes.substr(0, bytes.size() - 7) : Garbage(5000, 3);
    WriteFile(path, damaged);
    std::string moved = name + ".damaged-" + TodayStamp();
    std::string said = "The database \"" + name + "\" is damaged and was moved aside as \"" +
                       moved + "\"; nothing was written to it.";

    if (c.backupSays != nullptr) {
      Result backup = Veskctl({"backup", "Home"});
      EXPECT_EQ(backup.status, 1);
      EXPECT_NE(backup.err.find(c.backupSays), std::string::npos) << backup.err;
      EXPECT_NE(backup.err.find(said), std::string::npos) << backup.err;
      EXPECT_NE(backup.err.find("veskctl rebuild"), std::string::npos) << backup.err;
      EXPECT_TRUE(ReadFile(Settings() + "/" + moved) == damaged);
      // Nothing was appended to it under its own name either.
      EXPECT_NE(ReadFile(path).substr(0, damaged.size()), damaged);
    } else {
      for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
               {"files", "Home", event}, {"restore", "Home", event, temp_ + "/r"}}) {
        Result result = Veskctl(command);
        EXPECT_EQ(result.status, 1) << command[0];
        EXPECT_NE(result.err.find("The database \"" + name + "\" is damaged; nothing was written"),
                  std::string::npos)
            << result.err;
        EXPECT_TRUE(ReadFile(path) == damaged) << command[0];
      }
    }

    // The way back.
    Result rebuild = Veskctl({"rebuild", "disk"});
    EXPECT_EQ(rebuild.status, 0) << rebuild.err;
    if (c.backupSays == nullptr) {
      EXPECT_NE(rebuild.err.find(said), std::string::npos) << rebuild.err;
    }
    EXPECT_TRUE(ReadFile(Settings() + "/" + moved) == damaged);
    std::vector<std::string> events = Lines(Veskctl({"events", "Home"}).out);
    EXPECT_NE(std::find(events.begin(), events.end(), event), events.end());
    Result files = Veskctl({"files", "Home", event});
    EXPECT_EQ(files.status, 0) << files.err;
    EXPECT_NE(files.out.find(tree_ + "/a.txt"), std::string::npos);
  }
}

// A command that only reads leaves a damaged database where it is and says
// which it is.
TEST_F(VeskctlTest, ListingADamagedDatabaseNamesIt) {
  AddHome();
  std::string path = Settings() + "/catalogs.db";
  std::string damaged = Garbage(3000, 5);
  WriteFile(path, damaged);
  Result list = Veskctl({"catalog", "list"});
  EXPECT_EQ(list.status, 1);
  EXPECT_NE(list.err.find("catalogs.db cannot be read: The database is damaged"), std::string::npos)
      << list.err;
  EXPECT_NE(list.err.find("The database \"catalogs.db\" is damaged; nothing was written to it."),
            std::string::npos)
      << list.err;
  EXPECT_TRUE(ReadFile(path) == damaged);
}

// A medium must be a regular file (or a block device): anything else is
// refused, by the rebuild, the backup and the restore, with its path and its
// kind, before any lock opens it or makes a file in its place.
TEST_F(VeskctlTest, AMediumThatIsNoFileIsRefusedByName) {
  WriteFile(tree_ + "/a.txt", "alpha");
  AddHome();
  ASSERT_EQ(Veskctl({"backup", "Home"}).status, 0);
  std::vector<std::string> homeEvents = Lines(Veskctl({"events", "Home"}).out);
  ASSERT_EQ(homeEvents.size(), 1u);
  std::string backupFile = temp_ + "/media/disk.tbk";
  std::string fifo = temp_ + "/media/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string link = temp_ + "/media/link.tbk";
  ASSERT_EQ(symlink(backupFile.c_str(), link.c_str()), 0);
  // A backup's lock makes a missing backup file; never at a link's target.
  std::string missingTarget = temp_ + "/media/never-made.tbk";
  std::string danglingLink = temp_ + "/media/dangling.tbk";
  ASSERT_EQ(symlink(missingTarget.c_str(), danglingLink.c_str()), 0);
  std::string folder = temp_ + "/media/folder";
  fs::create_directories(folder);

  struct Case {
    std::string path;
    const char* kind;
  } cases[] = {
      {fifo, "a FIFO"},          {"/dev/zero", "a character device"},
      {link, "a symbolic link"}, {danglingLink, "a symbolic link"},
      {folder, "a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string said = "The backup medium " + c.path + " is " + c.kind +
                       "; a medium must be a regular file or a block device.";
    std::string refusal = "Error: " + said + "\n";
    ASSERT_EQ(Veskctl({"media", "add", "odd", "--file", c.path, "--replace"}).status, 0);
    Result rebuild = Veskctl({"rebuild", "odd"});
    EXPECT_EQ(rebuild.status, 1);
    EXPECT_EQ(rebuild.err, refusal);

    ASSERT_EQ(Veskctl({"catalog", "add", "Odd", "--selector", "tree", "--media", "odd", "--volume",
                       "/", "--replace"})
                  .status,
              0);
    Result backup = Veskctl({"backup", "Odd"});
    EXPECT_EQ(backup.status, 1);
    EXPECT_EQ(Lines(backup.err).at(0) + "\n", refusal) << backup.err;
    EXPECT_EQ(backup.err.find("cannot be locked"), std::string::npos) << backup.err;

    // Home's event, with its medium moved to the odd place.
    ASSERT_EQ(Veskctl({"media", "add", "disk", "--file", c.path, "--replace"}).status, 0);
    Result restore = Veskctl({"restore", "Home", homeEvents[0], temp_ + "/restored"});
    EXPECT_EQ(restore.status, 1);
    EXPECT_NE(restore.err.find(said), std::string::npos) << restore.err;
    EXPECT_EQ(restore.err.find("cannot be locked"), std::string::npos) << restore.err;
    ASSERT_EQ(Veskctl({"media", "add", "disk", "--file", backupFile, "--replace"}).status, 0);
  }
  // Nothing went through the links to the files they name.
  EXPECT_EQ(Lines(Veskctl({"events", "Home"}).out), homeEvents);
  EXPECT_FALSE(fs::exists(missingTarget));
  EXPECT_FALSE(fs::exists(temp_ + "/restored/a.txt"));
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
