#include "jobs/BackupJob.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <string>

#include "jobs/JobTestSupport_testutil.h"
#include "jobs/SpecialNodes_testutil.h"
#include "media/FileBacker.h"
#include "platform/Entry.h"
#include "platform/Path.h"
#include "store/DatabaseNames.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"

namespace {

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

off_t FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

TEST(BuildCatalogListTest, CutsAtCommasAndDropsEmptyPieces) {
  struct Case {
    const char* names;
    std::deque<std::string> expected;
  } cases[] = {
      {"Home", {"Home"}},
      {"A,B", {"A", "B"}},
      {",A,,B,", {"A", "B"}},
      {" A , B", {" A ", " B"}},
      {"", {}},
      {",,,", {}},
  };
  for (const Case& c : cases) {
    std::deque<std::string> list;
    EXPECT_EQ(BackupJob::BuildCatalogList(c.names, &list), B_OK);
    EXPECT_EQ(list, c.expected) << "'" << c.names << "'";
  }
  std::deque<std::string> list;
  EXPECT_EQ(BackupJob::BuildCatalogList(nullptr, &list), B_NO_MEMORY);
}

class BackupJobTest : public JobFixture {};

TEST_F(BackupJobTest, JobWithoutFieldRunsTheDefaultCatalog) {
  WriteFile("a.txt", "alpha");
  AddTreeCatalog("Home");
  AddTreeCatalog("Other", true, false, "other");
  BackupRun first = RunBackup("Home");
  ASSERT_EQ(first.outcome, Job::Outcome::kCompleted);
  off_t sizeAfterFirst = FileSize(MediaPath("disk.tbk"));

  SetDefaultCatalog("Home");
  sleep(1);  // a run in the same second would replace the first event
  WriteFile("b.txt", "beta");
  BackupRun bare = RunBackup(nullptr);
  EXPECT_EQ(bare.outcome, Job::Outcome::kCompleted);
  EXPECT_TRUE(bare.alerts.empty());
  // Home ran again, without starting its medium fresh; Other never ran.
  EXPECT_EQ(Events("Home").size(), 2u);
  EXPECT_GT(FileSize(MediaPath("disk.tbk")), sizeAfterFirst);
  EXPECT_TRUE(Events("Other").empty());
}

TEST_F(BackupJobTest, NoCatalogAndNoDefaultEndsBeforeAnyCatalog) {
  AddTreeCatalog("Home");
  BackupRun run = RunBackup(nullptr);
  EXPECT_EQ(run.outcome, Job::Outcome::kFailed);
  ASSERT_EQ(run.alerts.size(), 1u);
  EXPECT_EQ(run.alerts[0].title, "Error");
  EXPECT_EQ(run.alerts[0].text,
            "The default backup catalog seems to be missing. Are you sure it's been set? ");
  EXPECT_EQ(run.alerts[0].icon, AlertIcon::kStop);
  EXPECT_TRUE(Events("Home").empty());
  EXPECT_EQ(FileSize(MediaPath("disk.tbk")), -1);
}

TEST_F(BackupJobTest, FailingFirstCatalogNeverRunsTheSecond) {
  AddTreeCatalog("B");
  BackupRun run = RunBackup("A,B");
  EXPECT_EQ(run.outcome, Job::Outcome::kFailed);
  ASSERT_EQ(run.alerts.size(), 1u);
  EXPECT_EQ(run.alerts[0].text, "Error loading catalog A.");
  EXPECT_TRUE(Events("B").empty());
}

TEST_F(BackupJobTest, CatalogsRunInOrderWithOneBackupTime) {
  WriteFile("a.txt", "alpha");
  AddTreeCatalog("A");
  AddTreeCatalog("B", true, false, "other");
  BackupRun run = RunBackup(",A,,B,");
  ASSERT_EQ(run.outcome, Job::Outcome::kCompleted);
  EXPECT_TRUE(run.alerts.empty());

  char filesA[256], filesB[256];
  ASSERT_EQ(MakeFilesName(filesA, "A", run.backupTime), B_OK);
  ASSERT_EQ(MakeFilesName(filesB, "B", run.backupTime), B_OK);
  EXPECT_EQ(Events("A"), std::vector<std::string>{filesA});
  EXPECT_EQ(Events("B"), std::vector<std::string>{filesB});
  EXPECT_EQ(LoadCatalog("A")->lastBackupTime, run.backupTime);
  EXPECT_EQ(LoadCatalog("B")->lastBackupTime, run.backupTime);
  // A ran completely before B: its names came first.
  auto firstB = std::find(run.names.begin(), run.names.end(), Tree() + "/a.txt");
  ASSERT_NE(firstB, run.names.end());
  EXPECT_NE(std::find(firstB + 1, run.names.end(), Tree() + "/a.txt"), run.names.end());
}

TEST_F(BackupJobTest, FirstRunFullLaterIncrementalResetFull) {
  WriteFile("old.txt", "old", 1000000000);
  AddTreeCatalog("Home");
  BackupRun first = RunBackup("Home");
  ASSERT_EQ(first.outcome, Job::Outcome::kCompleted);
  EXPECT_EQ(first.kinds, std::vector<std::string>{"Full"});
  char firstList[256];
  MakeFilesName(firstList, "Home", first.backupTime);
  EXPECT_TRUE(Contains(TreePaths(firstList), "/old.txt"));

  // The next run takes only what changed after the first run's start.
  sleep(1);
  WriteFile("new.txt", "new");
  BackupRun second = RunBackup("Home");
  ASSERT_EQ(second.outcome, Job::Outcome::kCompleted);
  EXPECT_EQ(second.kinds, std::vector<std::string>{"Incremental"});
  char secondList[256];
  MakeFilesName(secondList, "Home", second.backupTime);
  std::vector<std::string> changed = TreePaths(secondList);
  EXPECT_TRUE(Contains(changed, "/new.txt"));
  // The old file comes again only when its status changed in the first
  // run's own second (it was written just before that run).
  struct stat old;
  ASSERT_EQ(lstat((Tree() + "/old.txt").c_str(), &old), 0);
  EXPECT_EQ(Contains(changed, "/old.txt"), old.st_ctim.tv_sec >= first.backupTime);

  // "reset": full, the old databases gone, the medium started afresh.
  sleep(1);
  BackupRun reset = RunBackup("Home", true);
  ASSERT_EQ(reset.outcome, Job::Outcome::kCompleted);
  EXPECT_EQ(reset.kinds, std::vector<std::string>{"Full"});
  char resetList[256];
  MakeFilesName(resetList, "Home", reset.backupTime);
  EXPECT_EQ(Events("Home"), std::vector<std::string>{resetList});
  EXPECT_FALSE(DatabaseExists(firstList));
  EXPECT_FALSE(DatabaseExists(secondList));
  EXPECT_TRUE(Contains(TreePaths(resetList), "/old.txt"));
  EXPECT_EQ(FileList(resetList).begin()->second.offset >= 0, true);
  std::unique_ptr<GMedia> media = LoadMedia("disk");
  EXPECT_FALSE(media->startFresh);
}

// An incremental run takes every entry whose modification time or
// status-change time is at or after the previous run's start, in whole
// seconds: the cut-off is set on the catalog, the times with utimensat.
TEST_F(BackupJobTest, IncrementalTakesWhatChangedAtOrAfterThePreviousStart) {
  // A cut-off later than every real status change: the modification time
  // decides.
  const time_t cutoff = time(nullptr) + 100000;
  struct Modified {
    const char* leaf;
    struct timespec mtime;
    bool taken;
  } modified[] = {
      {"same.txt", {cutoff, 0}, true},
      {"same-second.txt", {cutoff, 999999999}, true},
      {"later.txt", {cutoff + 1, 0}, true},
      {"earlier.txt", {cutoff - 1, 999999999}, false},
  };
  for (const Modified& file : modified) {
    WriteFile(file.leaf, file.leaf);
    struct timespec times[2] = {file.mtime, file.mtime};
    ASSERT_EQ(utimensat(AT_FDCWD, (Tree() + "/" + file.leaf).c_str(), times, 0), 0);
  }
  ASSERT_EQ(symlink("/no/such/target", (Tree() + "/dangling").c_str()), 0);
  struct timespec linkTimes[2] = {{cutoff, 0}, {cutoff, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (Tree() + "/dangling").c_str(), linkTimes, AT_SYMLINK_NOFOLLOW), 0);
  AddTreeCatalog("Home");
  std::unique_ptr<GCatalog> catalog = LoadCatalog("Home");
  SetCatalogBackupTime(catalog.get(), cutoff);

  BackupRun run = RunBackup("Home");
  ASSERT_EQ(run.outcome, Job::Outcome::kCompleted);
  EXPECT_TRUE(run.alerts.empty()) << run.alerts[0].text;
  EXPECT_EQ(run.kinds, std::vector<std::string>{"Incremental"});
  char list[256];
  MakeFilesName(list, "Home", run.backupTime);
  std::vector<std::string> paths = TreePaths(list);
  for (const Modified& file : modified)
    EXPECT_EQ(Contains(paths, std::string("/") + file.leaf), file.taken) << file.leaf;
  EXPECT_TRUE(Contains(paths, "/dangling"));  // by its own time

  // What keeps an old modification time but changes the status: a file
  // moved into the tree, a change of mode. The cut-off is a second before
  // those changes, so that the run's own time is never the catalog's last.
  WriteFile("moved.txt", "moved", 1000);
  ASSERT_EQ(rename((Tree() + "/moved.txt").c_str(), (Temp() + "/moved.txt").c_str()), 0);
  ASSERT_EQ(rename((Temp() + "/moved.txt").c_str(), (Tree() + "/moved in.txt").c_str()), 0);
  WriteFile("chmod.txt", "mode", 1000);
  ASSERT_EQ(chmod((Tree() + "/chmod.txt").c_str(), 0600), 0);
  struct stat moved;
  ASSERT_EQ(lstat((Tree() + "/moved in.txt").c_str(), &moved), 0);
  AddTreeCatalog("Status", true, false, "other");
  std::unique_ptr<GCatalog> status = LoadCatalog("Status");
  SetCatalogBackupTime(status.get(), moved.st_ctim.tv_sec - 1);
  BackupRun second = RunBackup("Status");
  ASSERT_EQ(second.outcome, Job::Outcome::kCompleted);
  EXPECT_EQ(second.kinds, std::vector<std::string>{"Incremental"});
  MakeFilesName(list, "Status", second.backupTime);
  paths = TreePaths(list);
  EXPECT_TRUE(Contains(paths, "/moved in.txt"));
  EXPECT_TRUE(Contains(paths, "/chmod.txt"));
}

TEST_F(BackupJobTest, StartFreshDeletesOldDatabasesOfEveryLaterCatalog) {
  WriteFile("a.txt", "alpha");
  AddTreeCatalog("A");
  AddTreeCatalog("B", true, false, "other");
  ASSERT_EQ(RunBackup("A,B").outcome, Job::Outcome::kCompleted);
  sleep(1);
  ASSERT_EQ(RunBackup("A,B").outcome, Job::Outcome::kCompleted);
  ASSERT_EQ(Events("A").size(), 2u);
  ASSERT_EQ(Events("B").size(), 2u);
  off_t otherSize = FileSize(MediaPath("other.tbk"));

  // A's medium is to start fresh; B's is not.
  std::unique_ptr<GMedia> media = LoadMedia("disk");
  media->startFresh = true;
  {
    GDatabase database(kMediaDatabase);
    ASSERT_EQ(database.Open(0), B_OK);
    ASSERT_EQ(StoreRecord(database, "disk", *media), B_OK);
  }
  sleep(1);
  BackupRun run = RunBackup("A,B");
  ASSERT_EQ(run.outcome, Job::Outcome::kCompleted);
  EXPECT_EQ(Events("A").size(), 1u);
  EXPECT_EQ(Events("B").size(), 1u);
  // B's medium was not started fresh: the new set went after the old ones.
  EXPECT_GT(FileSize(MediaPath("other.tbk")), otherSize);
  EXPECT_FALSE(LoadMedia("disk")->startFresh);
}

TEST_F(BackupJobTest, ExclusionsLeaveOutSettingsMediumTrashAndSwap) {
  WriteFile("keep.txt", "keep");
  WriteFile("data/Trash/files/thrown.txt", "thrown");
  WriteFile("data/Trash/info/thrown.txt.trashinfo", "[Trash Info]");
  WriteFile("swapfile", std::string(4096, '\0'));
  WriteFile("PAGEFILE.SYS", "x");
  WriteFile("pagefile.sys", "x");
  // The catalog takes the whole temporary folder, the settings folder and
  // the medium (inside the tree) included.
  AddSelector("all", "name == *", {Temp()});
  AddFileMedia("inside", Tree() + "/backup.tbk");
  AddCatalog("Home", "all", "inside", {"/"});

  BackupRun run = RunBackup("Home", false, [this](BackupJob& job, RecordingHost&) {
    job.Exclusions().SetSwapFiles({Tree() + "/swapfile"});
  });
  ASSERT_EQ(run.outcome, Job::Outcome::kCompleted);
  char list[256];
  MakeFilesName(list, "Home", run.backupTime);
  std::map<std::string, GFileEntry> entries = FileList(list);
  auto has = [&entries](const std::string& path) { return entries.count(path) > 0; };
  EXPECT_TRUE(has(Tree() + "/keep.txt"));
  EXPECT_TRUE(has(Tree() + "/pagefile.sys"));
  EXPECT_FALSE(has(Tree() + "/PAGEFILE.SYS"));
  EXPECT_FALSE(has(Tree() + "/backup.tbk"));
  EXPECT_FALSE(has(Tree() + "/swapfile"));
  EXPECT_TRUE(has(Tree() + "/data/Trash"));
  EXPECT_FALSE(has(Tree() + "/data/Trash/files"));
  EXPECT_FALSE(has(Tree() + "/data/Trash/files/thrown.txt"));
  EXPECT_FALSE(has(Tree() + "/data/Trash/info/thrown.txt.trashinfo"));
  // The settings folder itself is backed up, nothing directly inside it.
  EXPECT_TRUE(has(SettingsFolder()));
  for (const auto& [path, entry] : entries)
    EXPECT_NE(path.rfind(SettingsFolder() + "/", 0), 0u) << path;
}

// A file medium on which the n-th node fails: it writes some bytes first,
// then reports a broken link, or a medium fault.
class FailingBacker : public FileBacker {
 public:
  FailingBacker(BPath& location, bool startFresh, int failing, bool asBrokenLink)
      : FileBacker(location, startFresh), failing_(failing), asBrokenLink_(asBrokenLink) {}

  status_t BackupFile(BEntry* entry) override {
    if (++calls_ != failing_)
      return FileBacker::BackupFile(entry);
    failedAt = Position() - 16;
    BPath path;
    entry->GetPath(&path);
    failedPath = path.Path();
    const char garbage[100] = "half a record";
    Write(garbage, sizeof(garbage));
    brokenLink = asBrokenLink_;
    return asBrokenLink_ ? B_ENTRY_NOT_FOUND : B_IO_ERROR;
  }

  static off_t failedAt;
  static std::string failedPath;

 private:
  int calls_ = 0;
  int failing_;
  bool asBrokenLink_;
};
off_t FailingBacker::failedAt = -1;
std::string FailingBacker::failedPath;

TEST_F(BackupJobTest, BrokenLinkWarnsAndTheNextRecordTakesItsPlace) {
  for (int i = 0; i < 5; i++)
    WriteFile("f" + std::to_string(i), std::string(1000 + i, 'a' + i));
  AddTreeCatalog("Home", false, true);
  BackupRun run = RunBackup("Home", false, [](BackupJob& job, RecordingHost&) {
    job.SetMediumMaker([](GMedia* media) -> Backer* {
      return new FailingBacker(media->location, media->startFresh, 3, true);
    });
  });
  ASSERT_EQ(run.outcome, Job::Outcome::kCompleted);
  ASSERT_EQ(run.alerts.size(), 1u);
  EXPECT_EQ(run.alerts[0].title, "Error");
  EXPECT_EQ(run.alerts[0].text, "Warning: skipping " + FailingBacker::failedPath +
                                    ". Its a broken link.");
  EXPECT_EQ(run.alerts[0].icon, AlertIcon::kWarning);

  char list[256];
  MakeFilesName(list, "Home", run.backupTime);
  std::map<std::string, GFileEntry> entries = FileList(list);
  EXPECT_EQ(entries.count(FailingBacker::failedPath), 0u);
  // The next node's record starts where the link's would have; the verify
  // pass over everything written finds every record sound.
  bool taken = false;
  for (const auto& [path, entry] : entries)
    taken = taken || entry.offset == FailingBacker::failedAt;
  EXPECT_TRUE(taken);
  EXPECT_EQ(run.itemErrors, 0);
}

TEST_F(BackupJobTest, MediumFaultEndsTheJobAndLeavesTheRecordsAlone) {
  for (int i = 0; i < 4; i++)
    WriteFile("f" + std::to_string(i), "data");
  AddTreeCatalog("Home");
  BackupRun run = RunBackup("Home", false, [](BackupJob& job, RecordingHost&) {
    job.SetMediumMaker([](GMedia* media) -> Backer* {
      return new FailingBacker(media->location, media->startFresh, 2, false);
    });
  });
  EXPECT_EQ(run.outcome, Job::Outcome::kFailed);
  ASSERT_EQ(run.alerts.size(), 1u);
  EXPECT_EQ(run.alerts[0].text, "There was an error with the backup Media item.");
  EXPECT_EQ(run.alerts[0].icon, AlertIcon::kStop);
  // The event and the entries so far stay; the media record and the
  // catalog's time are untouched.
  EXPECT_EQ(Events("Home").size(), 1u);
  EXPECT_TRUE(LoadMedia("disk")->startFresh);
  EXPECT_EQ(LoadCatalog("Home")->lastBackupTime, 0);
  // The failed record was cut off the medium.
  EXPECT_EQ(FileSize(MediaPath("disk.tbk")), FailingBacker::failedAt);
}

TEST_F(BackupJobTest, UnreadableFileIsSkippedWithAWarning) {
  WriteFile("readable.txt", "fine");
  WriteFile("secret.txt", "hidden");
  chmod((Tree() + "/secret.txt").c_str(), 0000);
  AddTreeCatalog("Home");

  // Root reads everything: the job runs as an ordinary user, in a child,
  // over folders that user owns; only the secret stays root's.
  std::string report = Temp() + "/report";
  ChownTree(Temp(), 65534, 65534);
  ASSERT_EQ(chown((Tree() + "/secret.txt").c_str(), 0, 0), 0);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0)
      _exit(3);
    BackupRun run = RunBackup("Home");
    FILE* out = fopen(report.c_str(), "w");
    if (out == nullptr)
      _exit(4);
    fprintf(out, "%d %d %zu\n", (int)run.outcome, run.itemErrors, run.alerts.size());
    for (const RecordedAlert& alert : run.alerts)
      fprintf(out, "%s|%s|%d\n", alert.title.c_str(), alert.text.c_str(), (int)alert.icon);
    fprintf(out, "%d\n", run.backupTime);
    fclose(out);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  int outcome = -1, errors = -1, alerts = -1, backupTime = 0;
  char line[1024];
  FILE* in = fopen(report.c_str(), "r");
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(fscanf(in, "%d %d %d\n", &outcome, &errors, &alerts), 3);
  ASSERT_NE(fgets(line, sizeof(line), in), nullptr);
  ASSERT_EQ(fscanf(in, "%d", &backupTime), 1);
  fclose(in);
  EXPECT_EQ(outcome, (int)Job::Outcome::kCompleted);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(alerts, 1);
  EXPECT_EQ(std::string(line),
            "Error|Error opening: " + Tree() + "/secret.txt.|" +
                std::to_string((int)AlertIcon::kWarning) + "\n");

  char list[256];
  MakeFilesName(list, "Home", backupTime);
  std::vector<std::string> paths = TreePaths(list);
  EXPECT_TRUE(Contains(paths, "/readable.txt"));
  EXPECT_FALSE(Contains(paths, "/secret.txt"));
}

TEST_F(BackupJobTest, VerifyFindsAChangedFile) {
  WriteFile("stable.txt", std::string(5000, 's'));
  WriteFile("changing.txt", std::string(5000, 'c'));
  AddTreeCatalog("Home", true, true);
  std::string changing = Tree() + "/changing.txt";
  bool verifying = false;
  BackupRun run = RunBackup("Home", false, [&](BackupJob&, RecordingHost& host) {
    host.onLine = [&](RecordingHost&, JobLine line, const std::string& text) {
      if (line == JobLine::kOperation && text == "Currently verifying")
        verifying = true;
      // Changed under the verify pass, just before it is compared.
      if (verifying && line == JobLine::kNames && text == changing) {
        FILE* file = fopen(changing.c_str(), "r+");
        fputc('X', file);
        fclose(file);
      }
    };
  });
  EXPECT_TRUE(verifying);
  ASSERT_EQ(run.outcome, Job::Outcome::kCompleted);
  ASSERT_EQ(run.alerts.size(), 1u);
  EXPECT_EQ(run.alerts[0].title, "Error:");
  EXPECT_EQ(run.alerts[0].text, "Error verifying file: " + changing + ".");
  EXPECT_EQ(run.itemErrors, 1);
}

// FIFOs, sockets and device nodes are recorded by their status; the verify
// pass checks that status and finds nothing amiss.
TEST_F(BackupJobTest, VerifyPassesFifosSocketsAndDevices) {
  WriteFile("plain.txt", std::string(3000, 'p'));
  bool deviceLeftOut = false;
  std::vector<std::string> special = MakeSpecialNodes(Tree(), &deviceLeftOut);
  ASSERT_EQ(special.size(), deviceLeftOut ? 2u : 3u);
  AddTreeCatalog("Home", true, true);
  BackupRun run = RunBackup("Home");
  ASSERT_EQ(run.outcome, Job::Outcome::kCompleted);
  EXPECT_EQ(CountAlerts(run.alerts, "Error verifying file"), 0);
  EXPECT_TRUE(run.alerts.empty()) << run.alerts[0].text;
  EXPECT_EQ(run.itemErrors, 0);
  char list[256];
  MakeFilesName(list, "Home", run.backupTime);
  std::map<std::string, GFileEntry> entries = FileList(list);
  for (const std::string& path : special)
    EXPECT_EQ(entries.count(path), 1u) << path;
  if (deviceLeftOut)
    GTEST_SKIP() << "the device node needs root";
}

TEST_F(BackupJobTest, CancelDuringVerificationKeepsTheOldBackupTime) {
  for (int i = 0; i < 10; i++)
    WriteFile("f" + std::to_string(i), "data");
  AddTreeCatalog("Home", true, true);
  BackupRun run = RunBackup("Home", false, [](BackupJob&, RecordingHost& host) {
    host.onLine = [](RecordingHost& self, JobLine line, const std::string& text) {
      if (line == JobLine::kOperation && text == "Currently verifying")
        self.PressCancel();
    };
  });
  EXPECT_EQ(run.outcome, Job::Outcome::kCanceled);
  EXPECT_TRUE(run.alerts.empty());
  // The media record is updated, the catalog keeps its old time.
  EXPECT_FALSE(LoadMedia("disk")->startFresh);
  EXPECT_EQ(LoadCatalog("Home")->lastBackupTime, 0);
  EXPECT_EQ(Events("Home").size(), 1u);
}

TEST_F(BackupJobTest, CompletedJobPlaysItsSound) {
  WriteFile("a.txt", "alpha");
  AddTreeCatalog("Home");
  BackupRun without = RunBackup("Home");
  EXPECT_EQ(without.outcome, Job::Outcome::kCompleted);
  EXPECT_TRUE(without.sounds.empty());

  std::string sound = SettingsFolder() + "/backup complete";
  fclose(fopen(sound.c_str(), "w"));
  sleep(1);
  BackupRun with = RunBackup("Home");
  EXPECT_EQ(with.outcome, Job::Outcome::kCompleted);
  EXPECT_EQ(with.sounds, std::vector<std::string>{sound});
  // A failed job plays nothing.
  BackupRun failed = RunBackup("Missing");
  EXPECT_TRUE(failed.sounds.empty());
}

}  // namespace

namespace {

// Noon (UTC) of 25 December 2026: that day in every time zone.
time_t ChristmasNoon() { return 1798200000; }

std::string Garbage(size_t size) {
  std::string bytes(size, '\0');
  unsigned state = 17;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = char(state >> 16);
  }
  return bytes;
}

// A damaged record or events database is never written by the next run:
// the run stops before anything reaches the medium, moves the database
// aside whole and names it.
TEST_F(BackupJobTest, ADamagedDatabaseIsMovedAsideAndTheRunStops) {
  WriteFile("a.txt", "alpha");
  AddTreeCatalog("Home");
  ASSERT_EQ(RunBackup("Home").outcome, Job::Outcome::kCompleted);
  std::vector<std::string> events = Events("Home");
  off_t mediumSize = FileSize(MediaPath("disk.tbk"));
  GDatabase::SetClock(ChristmasNoon);
  const std::string date = "2026-12-25";

  struct Case {
    const char* database;
    const char* firstAlert;
  } cases[] = {
      {"Home events.db", "Error opening internal catalog databases."},
      {"catalogs.db", "Error loading catalog Home."},
      {"selectors.db", "Error loading catalog Home."},
      {"media.db", "Error loading catalog Home."},
  };
  for (const Case& c : cases) {
    for (bool truncated : {true, false}) {
      SCOPED_TRACE(std::string(c.database) + (truncated ? ", truncated" : ", garbage"));
      std::string path = SettingsFolder() + "/" + c.database;
      std::string sound = ReadFile(path);
      std::string damaged = truncated ? sound.substr(0, sound.size() - 5) : Garbage(6000);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;

      BackupRun run = RunBackup("Home");
      EXPECT_EQ(run.outcome, Job::Outcome::kFailed);
      std::string moved = std::string(c.database) + ".damaged-" + date;
      EXPECT_EQ(run.alerts.size(), 2u);
      if (run.alerts.size() == 2) {
        EXPECT_EQ(run.alerts[0].text, c.firstAlert);
        EXPECT_EQ(run.alerts[1].text.find("The database \"" + std::string(c.database) +
                                          "\" is damaged and was moved aside as \"" + moved +
                                          "\"; nothing was written to it."),
                  0u)
            << run.alerts[1].text;
      }
      EXPECT_TRUE(ReadFile(SettingsFolder() + "/" + moved) == damaged);
      EXPECT_FALSE(DatabaseExists(c.database) && ReadFile(path).find(damaged) == 0);
      EXPECT_EQ(FileSize(MediaPath("disk.tbk")), mediumSize);

      // Put things back for the next case.
      std::remove((SettingsFolder() + "/" + moved).c_str());
      std::ofstream(path, std::ios::binary | std::ios::trunc) << sound;
      EXPECT_EQ(Events("Home"), events);
    }
  }
  GDatabase::SetClock(nullptr);
}

}  // namespace
