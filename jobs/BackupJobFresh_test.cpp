// A full run that starts its file medium fresh: the new set is written
// beside the old backup file and replaces it, with the catalog's events, only
// once the run has finished; a cancel or a failure leaves the old medium and
// its events as they were.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jobs/BackupJob.h"
#include "jobs/JobTestSupport_testutil.h"
#include "media/FaultyIO_testutil.h"
#include "media/FileBacker.h"
#include "media/MediaTest_testutil.h"
#include "platform/Errors.h"
#include "store/DatabaseNames.h"
#include "store/GDatabase.h"
#include "store/GFileEntry.h"
#include "store/GMedia.h"

namespace {

class BackupJobFreshTest : public JobFixture {
 protected:
  // Two runs of Home, a full one and an incremental one, on the backup
  // file "disk.tbk".
  void MakeTwoBackups() {
    FakeJobClock* clock = UseFakeClock();
    start_ = clock->Now();
    WriteFile("a", "first file", start_ - 100);
    WriteFile("b", std::string(5000, 'b'), start_ - 100);
    AddTreeCatalog("Home", false);
    ASSERT_EQ(RunBackup("Home").outcome, Job::Outcome::kCompleted);
    clock->Set(start_ + 10);
    WriteFile("c", "changed later", start_ + 5);
    ASSERT_EQ(RunBackup("Home").outcome, Job::Outcome::kCompleted);
    clock->Set(start_ + 20);
    ASSERT_EQ(Events("Home").size(), 2u);
    mediumBefore_ = ReadFile(MediaPath("disk.tbk"));
    eventsBefore_ = Events("Home");
    for (const std::string& event : eventsBefore_) listsBefore_[event] = FileList(event);
  }

  // The medium, the events and their lists are as MakeTwoBackups left them,
  // every file of every earlier event restores, and nothing of the full run
  // is left beside them.
  void ExpectEarlierBackupsStand(const std::string& what) {
    EXPECT_EQ(ReadFile(MediaPath("disk.tbk")), mediumBefore_) << what;
    EXPECT_EQ(Events("Home"), eventsBefore_) << what;
    for (const std::string& event : eventsBefore_) {
      std::map<std::string, GFileEntry> list = FileList(event);
      ASSERT_EQ(list.size(), listsBefore_[event].size()) << what << " " << event;
      int index = 0;
      for (const auto& [path, entry] : list) {
        if (path.compare(0, Tree().size(), Tree()) != 0 || path == Tree()) continue;
        std::string destination = Temp() + "/restored-" + what + std::to_string(index++);
        ::MakeDirectory(destination);
        std::vector<status_t> results = RestoreRecords(
            MediaPath("disk.tbk"), {StoredRecord{"file", entry.offset}}, destination, false);
        ASSERT_EQ(results, std::vector<status_t>{B_OK}) << what << " " << path;
        EXPECT_EQ(ReadFile(destination + "/file"), ReadFile(path)) << what << " " << path;
      }
    }
    EXPECT_FALSE(std::filesystem::exists(FileBacker::FreshPathOf(MediaPath("disk.tbk").c_str())))
        << what;
    EXPECT_FALSE(std::filesystem::exists(SettingsFolder() + "/Home events.db.fresh")) << what;
    EXPECT_TRUE(LoadMedia("disk") != nullptr);
  }

  int32 start_ = 0;
  std::string mediumBefore_;
  std::vector<std::string> eventsBefore_;
  std::map<std::string, std::map<std::string, GFileEntry>> listsBefore_;
};

TEST_F(BackupJobFreshTest, AFullRunThatDoesNotFinishLeavesTheOldMediumAndEvents) {
  MakeTwoBackups();
  struct Case {
    const char* what;
    std::function<void(BackupJob&, RecordingHost&)> prepare;
    Job::Outcome outcome;
  } cases[] = {
      {"cancel after the first file",
       [this](BackupJob&, RecordingHost& host) {
         host.onLine = [this](RecordingHost& self, JobLine line, const std::string& text) {
           if (line == JobLine::kNames && text.rfind(Tree() + "/", 0) == 0) self.PressCancel();
         };
       },
       Job::Outcome::kCanceled},
      {"medium failing in the middle",
       [](BackupJob& job, RecordingHost&) {
         job.SetMediumMaker([](GMedia* media) -> Backer* {
           FileBacker* medium = new FileBacker(media->location, media->startFresh);
           medium->SetMediumWrapper([](BPositionIO* file) {
             auto faulty = std::make_unique<FaultyIO>(file);
             faulty->FailWritesAfter(300, EIO);
             return faulty;
           });
           return medium;
         });
       },
       Job::Outcome::kFailed},
  };
  for (const Case& c : cases) {
    BackupRun run = RunBackup("Home", true, c.prepare);
    EXPECT_EQ(run.outcome, c.outcome) << c.what;
    ExpectEarlierBackupsStand(c.what);
    // The next run is still asked to start fresh by nothing but "reset":
    // the stored record says what it said before.
    EXPECT_FALSE(LoadMedia("disk")->startFresh) << c.what;
  }
}

TEST_F(BackupJobFreshTest, AFinishedFullRunLeavesOnlyTheNewSet) {
  MakeTwoBackups();
  BackupRun run = RunBackup("Home", true);
  ASSERT_EQ(run.outcome, Job::Outcome::kCompleted);
  std::vector<std::string> events = Events("Home");
  ASSERT_EQ(events.size(), 1u);
  char list[256];
  ASSERT_EQ(MakeFilesName(list, "Home", run.backupTime), B_OK);
  EXPECT_EQ(events[0], list);
  EXPECT_EQ(TreePaths(list), (std::vector<std::string>{"", "/a", "/b", "/c"}));
  for (const std::string& old : eventsBefore_) EXPECT_FALSE(DatabaseExists(old)) << old;
  // The medium holds the new set alone: it starts with the new header.
  std::map<std::string, GFileEntry> entries = FileList(list);
  std::string medium = ReadFile(MediaPath("disk.tbk"));
  EXPECT_LT(medium.size(), mediumBefore_.size());
  for (const auto& [path, entry] : entries)
    EXPECT_LT(entry.offset, static_cast<off_t>(medium.size())) << path;
  EXPECT_FALSE(std::filesystem::exists(FileBacker::FreshPathOf(MediaPath("disk.tbk").c_str())));
  EXPECT_FALSE(std::filesystem::exists(SettingsFolder() + "/Home events.db.fresh"));
  std::string destination = Temp() + "/restored";
  ::MakeDirectory(destination);
  EXPECT_EQ(
      RestoreRecords(MediaPath("disk.tbk"), {StoredRecord{"file", entries[Tree() + "/c"].offset}},
                     destination, false),
      std::vector<status_t>{B_OK});
  EXPECT_EQ(ReadFile(destination + "/file"), "changed later");
  EXPECT_FALSE(LoadMedia("disk")->startFresh);
}

TEST_F(BackupJobFreshTest, TheNextRunRemovesWhatAKilledFullRunLeft) {
  MakeTwoBackups();
  // What a full run killed on the way leaves: its set beside the medium,
  // its events and its file list.
  std::string fresh = FileBacker::FreshPathOf(MediaPath("disk.tbk").c_str());
  std::ofstream(fresh) << "a set cut short";
  char orphan[256];
  ASSERT_EQ(MakeFilesName(orphan, "Home", start_ + 15), B_OK);
  std::ofstream(SettingsFolder() + "/" + orphan) << "x";
  {
    GDatabase staged("Home events.db.fresh");
    ASSERT_EQ(staged.Open(GDatabase::kCreate), B_OK);
    ASSERT_EQ(staged.WriteItem(orphan, "e", 1), B_OK);
    ASSERT_EQ(staged.Close(), B_OK);
  }
  ASSERT_EQ(RunBackup("Home").outcome, Job::Outcome::kCompleted);
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_FALSE(std::filesystem::exists(SettingsFolder() + "/Home events.db.fresh"));
  EXPECT_FALSE(std::filesystem::exists(SettingsFolder() + "/" + orphan));
  EXPECT_EQ(Events("Home").size(), 3u);
  EXPECT_EQ(ReadFile(MediaPath("disk.tbk")).compare(0, mediumBefore_.size(), mediumBefore_), 0);
}

TEST_F(BackupJobFreshTest, TheQuestionSaysHowManyBackupsTheMediumHolds) {
  MakeTwoBackups();
  EXPECT_EQ(BackupJob::EarlierBackups("Home"), 2);
  EXPECT_EQ(BackupJob::EarlierBackups("Nothing"), 0);
  EXPECT_EQ(BackupJob::FreshStartQuestion("Home", 2),
            "A full backup of Home starts its medium fresh. The medium holds 2 earlier backups "
            "of Home, which the new backup replaces once it has finished. Start the medium "
            "fresh?");
  EXPECT_NE(BackupJob::FreshStartQuestion("Home", 1).find(" holds 1 earlier backup of Home,"),
            std::string::npos);
}

// The medium has taken the new set when the catalog's events cannot follow
// it (a folder stands where they go): the run fails and says that the old
// set is gone, not that it stays.
TEST_F(BackupJobFreshTest, EventsThatCannotFollowTheNewSetAreToldAsSuch) {
  MakeTwoBackups();
  const std::string events = SettingsFolder() + "/Home events.db";
  ASSERT_TRUE(std::filesystem::exists(events));
  BackupRun run = RunBackup("Home", true, [&](BackupJob&, RecordingHost& host) {
    host.onLine = [&](RecordingHost&, JobLine line, const std::string& text) {
      if (line != JobLine::kNames || text != Tree() + "/c") return;
      std::filesystem::remove(events);
      std::filesystem::create_directories(events + "/in the way");
    };
  });
  EXPECT_EQ(run.outcome, Job::Outcome::kFailed);
  ASSERT_FALSE(run.alerts.empty());
  EXPECT_EQ(run.alerts.back().text.rfind("The new backup set has replaced the medium's old one, "
                                         "but the catalog's events could not follow it",
                                         0),
            0u)
      << run.alerts.back().text;
  EXPECT_LT(ReadFile(MediaPath("disk.tbk")).size(), mediumBefore_.size());
}

}  // namespace
