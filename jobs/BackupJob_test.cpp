#include "jobs/BackupJob.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <string>

#include "jobs/JobTestSupport_testutil.h"
#include "jobs/SpecialNodes_testutil.h"
#include "media/FileBacker.h"
#include "media/PreparedRecord.h"
#include "platform/Entry.h"
#include "platform/Errors.h"
#include "platform/MountedImage_testutil.h"
#include "platform/Path.h"
#include "platform/TmpfsMount_testutil.h"
#include "store/DatabaseNames.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"
#include "store/VolumeInformation.h"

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
      {"Home", {"Home"}}, {"A,B", {"A", "B"}}, {",A,,B,", {"A", "B"}}, {" A , B", {" A ", " B"}},
      {"", {}},           {",,,", {}},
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
  UseFakeClock();
  WriteFile("a.txt", "alpha");
  AddTreeCatalog("Home");
  AddTreeCatalog("Other", true, false, "other");
  BackupRun first = RunBackup("Home");
  ASSERT_EQ(first.outcome, Job::Outcome::kCompleted);
  off_t sizeAfterFirst = FileSize(MediaPath("disk.tbk"));

  SetDefaultCatalog("Home");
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
  UseFakeClock();  // each run waits for a second of its own
  WriteFile("old.txt", "old", 1000000000);
  AddTreeCatalog("Home");
  BackupRun first = RunBackup("Home");
  ASSERT_EQ(first.outcome, Job::Outcome::kCompleted);
  EXPECT_EQ(first.kinds, std::vector<std::string>{"Full"});
  char firstList[256];
  MakeFilesName(firstList, "Home", first.backupTime);
  EXPECT_TRUE(Contains(TreePaths(firstList), "/old.txt"));

  // The next run takes only what changed at or after the first run's start.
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
  UseFakeClock();
  WriteFile("a.txt", "alpha");
  AddTreeCatalog("A");
  AddTreeCatalog("B", true, false, "other");
  ASSERT_EQ(RunBackup("A,B").outcome, Job::Outcome::kCompleted);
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
    if (++calls_ != failing_) return FileBacker::BackupFile(entry);
    failedAt = Position() - 16;
    BPath path;
    entry->GetPath(&path);
    failedPath = path.Path();
    const char garbage[100] = "half a record";
    if (Write(garbage, sizeof(garbage)) != static_cast<ssize_t>(sizeof(garbage))) return B_IO_ERROR;
    brokenLink = asBrokenLink_;
    return asBrokenLink_ ? B_ENTRY_NOT_FOUND : B_IO_ERROR;
  }
  // Records made ahead on the run's workers are counted and failed alike.
  status_t WritePreparedRecord(PreparedRecord* record) override {
    if (calls_ + 1 == failing_) return BackupFile(&record->entry);
    calls_++;
    return FileBacker::WritePreparedRecord(record);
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
  for (int i = 0; i < 5; i++) WriteFile("f" + std::to_string(i), std::string(1000 + i, 'a' + i));
  AddTreeCatalog("Home", false, true);
  BackupRun run = RunBackup("Home", false, [](BackupJob& job, RecordingHost&) {
    job.SetMediumMaker([](GMedia* media) -> Backer* {
      return new FailingBacker(media->location, media->startFresh, 3, true);
    });
  });
  ASSERT_EQ(run.outcome, Job::Outcome::kCompleted);
  ASSERT_EQ(run.alerts.size(), 1u);
  EXPECT_EQ(run.alerts[0].title, "Error");
  EXPECT_EQ(run.alerts[0].text,
            "Warning: skipping " + FailingBacker::failedPath + ". Its a broken link.");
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
  for (int i = 0; i < 4; i++) WriteFile("f" + std::to_string(i), "data");
  AddTreeCatalog("Home");
  BackupRun run = RunBackup("Home", false, [](BackupJob& job, RecordingHost&) {
    job.SetMediumMaker([](GMedia* media) -> Backer* {
      return new FailingBacker(media->location, media->startFresh, 2, false);
    });
  });
  EXPECT_EQ(run.outcome, Job::Outcome::kFailed);
  ASSERT_EQ(run.alerts.size(), 1u);
  // The alert says what failed and what the run wrote before.
  char list[256];
  MakeFilesName(list, "Home", run.backupTime);
  std::map<std::string, GFileEntry> entries = FileList(list);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(run.alerts[0].text,
            "There was an error with the backup Media item. The medium " + MediaPath("disk.tbk") +
                " failed (I/O error): 1 file (" +
                std::to_string(FailingBacker::failedAt - entries.begin()->second.offset) +
                " bytes) was written in this run.");
  EXPECT_EQ(run.alerts[0].icon, AlertIcon::kStop);
  // The event and the entries so far stay; the media record and the
  // catalog's time are untouched.
  EXPECT_EQ(Events("Home").size(), 1u);
  EXPECT_TRUE(LoadMedia("disk")->startFresh);
  EXPECT_EQ(LoadCatalog("Home")->lastBackupTime, 0);
  // The failed record was cut off the medium.
  EXPECT_EQ(FileSize(MediaPath("disk.tbk")), FailingBacker::failedAt);
}

// Where each record of a file list lies: path -> (media number, offset).
std::map<std::string, std::pair<uint32, int64>> Positions(
    const std::map<std::string, GFileEntry>& entries) {
  std::map<std::string, std::pair<uint32, int64>> positions;
  for (const auto& [path, entry] : entries) positions[path] = {entry.mediaNumber, entry.offset};
  return positions;
}

std::string FilesName(const char* catalog, int32 time) {
  char name[256];
  EXPECT_EQ(MakeFilesName(name, catalog, time), B_OK);
  return name;
}

// A run that would start in the second of an earlier run of its catalog
// waits for the next second, whatever the earlier run left behind; the
// earlier run's file list stays as it was.
TEST_F(BackupJobTest, RunNeverTakesTheSecondOfAnEarlierRun) {
  const int32 second = 1700000000;
  WriteFile("a.txt", "alpha");
  WriteFile("b.txt", "beta");
  struct Case {
    const char* what;
    std::function<void(const char* catalog, FakeJobClock& clock)> earlier;
    size_t earlierEvents;
  } cases[] = {
      {"a completed run",
       [this](const char* catalog, FakeJobClock& clock) {
         BackupRun run = RunBackup(
             catalog, false, [&clock](BackupJob& job, RecordingHost&) { job.SetClock(&clock); });
         EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
       },
       1},
      {"a cancelled run",
       [this](const char* catalog, FakeJobClock& clock) {
         BackupRun run = RunBackup(catalog, false, [&](BackupJob& job, RecordingHost& host) {
           job.SetClock(&clock);
           host.onLine = [this](RecordingHost& self, JobLine line, const std::string& text) {
             if (line == JobLine::kNames && text.rfind(Tree() + "/", 0) == 0) self.PressCancel();
           };
         });
         EXPECT_EQ(run.outcome, Job::Outcome::kCanceled);
       },
       1},
      {"a failed run's file list",
       [](const char* catalog, FakeJobClock&) {
         GDatabase list(FilesName(catalog, second).c_str());
         ASSERT_EQ(list.Open(GDatabase::kCreate), B_OK);
         ASSERT_EQ(list.Close(), B_OK);
       },
       0},
      {"the last backup time",
       [this](const char* catalog, FakeJobClock&) {
         SetCatalogBackupTime(LoadCatalog(catalog).get(), second);
       },
       0},
  };
  int index = 0;
  for (const Case& c : cases) {
    std::string catalog = "Home" + std::to_string(index++);
    AddTreeCatalog(catalog.c_str());
    FakeJobClock clock(second);
    c.earlier(catalog.c_str(), clock);
    std::string earlierList = FilesName(catalog.c_str(), second);
    auto before = Positions(FileList(earlierList));
    if (c.earlierEvents > 0) {
      ASSERT_FALSE(before.empty()) << c.what;
    }

    BackupRun later = RunBackup(catalog.c_str(), false,
                                [&clock](BackupJob& job, RecordingHost&) { job.SetClock(&clock); });
    EXPECT_EQ(later.outcome, Job::Outcome::kCompleted) << c.what;
    EXPECT_EQ(later.backupTime, second + 1) << c.what;
    EXPECT_EQ(Events(catalog.c_str()).size(), c.earlierEvents + 1) << c.what;
    EXPECT_EQ(Positions(FileList(earlierList)), before) << c.what;
    EXPECT_FALSE(FileList(FilesName(catalog.c_str(), second + 1)).empty()) << c.what;
  }
}

// A catalog whose volume information cannot be used fails before anything
// reaches its medium or its records, also when it was to start afresh.
TEST_F(BackupJobTest, RunWithoutItsVolumeLeavesTheMediumAlone) {
  WriteFile("a.txt", "alpha");
  AddTreeCatalog("Home");
  ASSERT_EQ(RunBackup("Home").outcome, Job::Outcome::kCompleted);
  const off_t size = FileSize(MediaPath("disk.tbk"));
  ASSERT_GT(size, 0);

  struct Case {
    const char* what;
    bool noVolume;  // else the volume is not mounted
    bool reset;
    const char* alert;
  } cases[] = {
      {"no volume", true, false, "Error loading volume information"},
      {"no volume, full run", true, true, "Error loading volume information"},
      {"volume not mounted", false, false, "Volume / is missing. Are you sure its mounted?"},
      {"volume not mounted, full run", false, true,
       "Volume / is missing. Are you sure its mounted?"},
  };
  for (const Case& c : cases) {
    AddCatalog("Lost", "tree", "disk",
               c.noVolume ? std::vector<std::string>{} : std::vector<std::string>{"/"});
    if (!c.noVolume) {
      // The volume record no longer matches any mounted volume.
      std::unique_ptr<GCatalog> catalog = LoadCatalog("Lost");
      catalog->volumes->ItemAt(0)->capacity += 1;
      GDatabase database(kCatalogsDatabase);
      ASSERT_EQ(database.Open(0), B_OK);
      ASSERT_EQ(StoreRecord(database, "Lost", *catalog), B_OK);
    }
    BackupRun run = RunBackup("Lost", c.reset);
    EXPECT_EQ(run.outcome, Job::Outcome::kFailed) << c.what;
    ASSERT_EQ(run.alerts.size(), 1u) << c.what;
    EXPECT_EQ(run.alerts[0].text, c.alert) << c.what;
    // Not even a full run's fresh start touched the medium Home shares.
    EXPECT_EQ(FileSize(MediaPath("disk.tbk")), size) << c.what;
    EXPECT_TRUE(Events("Lost").empty()) << c.what;
    EXPECT_EQ(Events("Home").size(), 1u) << c.what;
  }
}

// A file medium that fails one kind of call on purpose and is the real one
// otherwise. Writes through the interface are the header (the first) and
// each record's magic.
class FaultyMedium : public FileBacker {
 public:
  enum Fault {
    kHeaderWrite,  // the header cannot be written
    kMagicWrite,   // the second record's magic cannot be written
    kRollBack,     // the second node fails as a broken link, and cutting it off fails
    kFlush,        // the last record, held in memory, is lost when it is written out
  };
  FaultyMedium(BPath& location, bool startFresh, Fault fault, off_t* lastRecordStart)
      : FileBacker(location, startFresh), fault_(fault), lastRecordStart_(lastRecordStart) {}

  ssize_t Write(const void* buffer, size_t length) override {
    writes_++;
    if ((fault_ == kHeaderWrite && writes_ == 1) || (fault_ == kMagicWrite && writes_ == 3))
      return B_IO_ERROR;
    return FileBacker::Write(buffer, length);
  }
  status_t BackupFile(BEntry* entry) override {
    *lastRecordStart_ = Position() - 16;
    if (fault_ == kRollBack && ++nodes_ == 2) {
      brokenLink = true;
      return B_ENTRY_NOT_FOUND;
    }
    return FileBacker::BackupFile(entry);
  }
  status_t SetSize(off_t size) override {
    return fault_ == kRollBack ? B_IO_ERROR : FileBacker::SetSize(size);
  }
  status_t Flush() override {
    // The header is written out before any record; the records are lost.
    if (fault_ != kFlush || *lastRecordStart_ < 0) return FileBacker::Flush();
    status_t status = FileBacker::SetSize(*lastRecordStart_);
    if (status == B_OK) status = FileBacker::Flush();
    return status == B_OK ? B_IO_ERROR : status;
  }

 private:
  Fault fault_;
  off_t* lastRecordStart_;
  int writes_ = 0;
  int nodes_ = 0;
};

// Any failing medium call fails the catalog with an alert that says what
// failed, and the catalog keeps its "last backup time", so that the next
// run takes again what this one lost.
TEST_F(BackupJobTest, FailingMediumCallFailsTheRunAndKeepsTheBackupTime) {
  const int32 earlier = 1000000000;
  for (int i = 0; i < 4; i++) WriteFile("f" + std::to_string(i), std::string(3000, 'a' + i));
  struct Case {
    const char* what;
    FaultyMedium::Fault fault;
    bool eventWritten;
  } cases[] = {
      {"header write", FaultyMedium::kHeaderWrite, false},
      {"magic write", FaultyMedium::kMagicWrite, true},
      {"roll-back", FaultyMedium::kRollBack, true},
      {"flush", FaultyMedium::kFlush, true},
  };
  int index = 0;
  for (const Case& c : cases) {
    std::string catalog = "Home" + std::to_string(index++);
    AddTreeCatalog(catalog.c_str(), false);
    SetCatalogBackupTime(LoadCatalog(catalog.c_str()).get(), earlier);
    off_t sizeBefore = std::max<off_t>(FileSize(MediaPath("disk.tbk")), 0);
    off_t lastRecordStart = -1;
    BackupRun run = RunBackup(catalog.c_str(), false, [&](BackupJob& job, RecordingHost&) {
      job.SetMediumMaker([&](GMedia* media) -> Backer* {
        return new FaultyMedium(media->location, media->startFresh, c.fault, &lastRecordStart);
      });
      // Each record through the medium's own BackupFile and Write, which
      // fail here; records made on workers do not call them.
      job.SetCompressionThreads(1);
    });
    EXPECT_EQ(run.outcome, Job::Outcome::kFailed) << c.what;
    EXPECT_EQ(LoadCatalog(catalog.c_str())->lastBackupTime, earlier) << c.what;
    ASSERT_EQ(run.alerts.size(), 1u) << c.what;
    EXPECT_EQ(run.alerts[0].text.rfind("There was an error with the backup Media item. "
                                       "The medium " +
                                           MediaPath("disk.tbk") + " failed (",
                                       0),
              0u)
        << run.alerts[0].text;
    EXPECT_EQ(run.alerts[0].icon, AlertIcon::kStop) << c.what;

    std::string list = FilesName(catalog.c_str(), run.backupTime);
    EXPECT_EQ(Events(catalog.c_str()).size(), c.eventWritten ? 1u : 0u) << c.what;
    off_t size = FileSize(MediaPath("disk.tbk"));
    if (!c.eventWritten) {
      EXPECT_EQ(size, sizeBefore) << c.what;
    }
    // Every entry left in the file list points at a record on the medium.
    for (const auto& [path, entry] : FileList(list))
      EXPECT_LT(entry.offset, size) << c.what << ": " << path;
    if (c.fault == FaultyMedium::kFlush) {
      EXPECT_EQ(size, lastRecordStart) << c.what;
    }
  }
}

// A medium on a full file system: the alert says that the medium's volume is
// full and how much the run wrote; the catalog keeps its time.
TEST_F(BackupJobTest, FullMediumSaysSoAndHowMuchWasWritten) {
  std::string small = Temp() + "/small";
  TmpfsMount tmpfs(small, "1m");
  if (!tmpfs.Mounted()) GTEST_SKIP() << tmpfs.Reason();
  uint32 seed = 12345;
  for (int i = 0; i < 40; i++) {
    std::string bytes(60000, '\0');
    for (char& byte : bytes) {
      seed = seed * 1103515245 + 12345;
      byte = static_cast<char>(seed >> 16);
    }
    WriteFile("f" + std::to_string(100 + i), bytes);
  }
  std::string medium = small + "/disk.tbk";
  AddSelector("tree", "name == *", {Tree()});
  AddFileMedia("small", medium);
  AddCatalog("Home", "tree", "small", {"/"}, false);
  SetCatalogBackupTime(LoadCatalog("Home").get(), 1000000000);

  BackupRun run = RunBackup("Home");
  EXPECT_EQ(run.outcome, Job::Outcome::kFailed);
  EXPECT_EQ(LoadCatalog("Home")->lastBackupTime, 1000000000);
  std::map<std::string, GFileEntry> entries = FileList(FilesName("Home", run.backupTime));
  ASSERT_GT(entries.size(), 2u);
  int64 first = entries.begin()->second.offset;
  for (const auto& [path, entry] : entries) first = std::min<int64>(first, entry.offset);
  ASSERT_EQ(run.alerts.size(), 1u);
  EXPECT_EQ(run.alerts[0].text,
            "There was an error with the backup Media item. The volume of the medium " + medium +
                " is full: " + std::to_string(entries.size()) + " files (" +
                std::to_string(FileSize(medium) - first) + " bytes) were written in this run.");
}

// A node whose path is longer than PATH_MAX cannot be backed up; the warning
// names it as it was walked and says why.
TEST_F(BackupJobTest, PathBeyondPathMaxIsNamedWithItsReason) {
  const std::string component(200, 'd');
  std::string deep = Tree();
  int fd = open(Tree().c_str(), O_DIRECTORY | O_RDONLY);
  ASSERT_GE(fd, 0);
  for (int depth = 0; depth < 24; depth++) {
    ASSERT_EQ(mkdirat(fd, component.c_str(), 0755), 0);
    int next = openat(fd, component.c_str(), O_DIRECTORY | O_RDONLY);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    deep += "/" + component;
  }
  close(fd);
  ASSERT_GT(deep.size(), (size_t)PATH_MAX);
  AddTreeCatalog("Home");

  BackupRun run = RunBackup("Home");
  // Root can remove what no path reaches.
  ASSERT_EQ(system(("rm -rf '" + Tree() + "/" + component + "'").c_str()), 0);
  // The walk goes on below the first folder whose path does not fit (each
  // folder is opened from its parent): every one whose path does not fit is
  // named in full, with the reason, from the first down to the deepest.
  std::vector<std::string> expected;
  std::string unreachable = Tree();
  while (unreachable.size() < deep.size()) {
    unreachable += "/" + component;
    if (unreachable.size() >= (size_t)PATH_MAX)
      expected.push_back("Error opening: " + unreachable + ". " + status_string(B_NAME_TOO_LONG));
  }
  EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
  ASSERT_EQ(run.alerts.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(run.alerts[i].text, expected[i]);
    EXPECT_EQ(run.alerts[i].icon, AlertIcon::kWarning);
  }
  EXPECT_GT(expected.size(), 1u);
  EXPECT_EQ(run.itemErrors, static_cast<int>(expected.size()));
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
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    BackupRun run = RunBackup("Home");
    FILE* out = fopen(report.c_str(), "w");
    if (out == nullptr) _exit(4);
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
  EXPECT_EQ(std::string(line), "Error|Error opening: " + Tree() +
                                   "/secret.txt. Permission denied|" +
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
      if (line == JobLine::kOperation && text == "Currently verifying") verifying = true;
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
  for (const std::string& path : special) EXPECT_EQ(entries.count(path), 1u) << path;
  if (deviceLeftOut) GTEST_SKIP() << "the device node needs root";
}

TEST_F(BackupJobTest, CancelDuringVerificationKeepsTheOldBackupTime) {
  for (int i = 0; i < 10; i++) WriteFile("f" + std::to_string(i), "data");
  AddTreeCatalog("Home", true, true);
  BackupRun run = RunBackup("Home", false, [](BackupJob&, RecordingHost& host) {
    host.onLine = [](RecordingHost& self, JobLine line, const std::string& text) {
      if (line == JobLine::kOperation && text == "Currently verifying") self.PressCancel();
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
  UseFakeClock();
  WriteFile("a.txt", "alpha");
  AddTreeCatalog("Home");
  BackupRun without = RunBackup("Home");
  EXPECT_EQ(without.outcome, Job::Outcome::kCompleted);
  EXPECT_TRUE(without.sounds.empty());

  std::string sound = SettingsFolder() + "/backup complete";
  fclose(fopen(sound.c_str(), "w"));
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
