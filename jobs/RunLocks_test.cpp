// Runs that meet on one catalog or one medium: the later waits for the
// earlier, says so, and is refused when cancelled while it waits or told
// not to wait; nothing of a set is lost either way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "jobs/BackupJob.h"
#include "jobs/JobTestSupport_testutil.h"
#include "jobs/RebuildJob.h"
#include "jobs/RestoreJob.h"
#include "platform/FileLock.h"
#include "store/DatabaseNames.h"
#include "store/GBackupEvent.h"
#include "store/GDatabase.h"

namespace fs = std::filesystem;

namespace {

const char kCatalogWait[] = "Waiting for another run of Home to end\u2026";

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

bool Shows(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

class RunLockTest : public JobFixture {
 protected:
  std::string MediumWait() const {
    return "Waiting for another run to finish with the medium " + MediaPath("disk.tbk") + "\u2026";
  }

  off_t MediumSize() const {
    struct stat st;
    return stat(MediaPath("disk.tbk").c_str(), &st) == 0 ? st.st_size : -1;
  }

  std::string EventOf(const BackupRun& run, const char* catalog) {
    char list[256];
    MakeFilesName(list, catalog, run.backupTime);
    return list;
  }

  GFileEntry EventPosition(const char* catalog, const std::string& event) {
    return StoredEvent(catalog, event).position;
  }

  // Restores the whole event below a fresh folder; host may watch it.
  Job::Outcome RestoreEvent(const char* catalog, const std::string& event,
                            const std::string& destination, RecordingHost& host) {
    std::vector<FileListItem*> items = RestoreItems(event);
    fs::create_directories(destination);
    RestoreJob job(&host, items, destination.c_str(), catalog, EventPosition(catalog, event),
                   false);
    return host.Run(job);
  }

  // Runs a backup of `first`; once it is writing (it holds its catalog and
  // medium), `second` is started on a thread of its own, and the first goes
  // on only when the second waits (or has ended). Returns the first run; the
  // second's outcome and names lines come back through the arguments.
  template <typename Second>
  BackupRun RunWhileAnotherWaits(const char* first, Second second) {
    std::promise<void> waitingOrEnded;
    std::future<void> seen = waitingOrEnded.get_future();
    std::once_flag once;
    auto signal = [&] { std::call_once(once, [&] { waitingOrEnded.set_value(); }); };
    std::thread other;
    BackupRun run = RunBackup(first, false, [&](BackupJob&, RecordingHost& host) {
      host.onLine = [&](RecordingHost&, JobLine line, const std::string& text) {
        if (line != JobLine::kNames || !StartsWith(text, Tree()) || other.joinable()) return;
        other = std::thread([&] {
          second([&](const std::string& shown) {
            if (StartsWith(shown, "Waiting for")) signal();
          });
          signal();
        });
        seen.wait();
      };
    });
    if (other.joinable()) other.join();
    return run;
  }
};

// Another run holds the catalog's lock file or the backup file itself (a
// FileLock of this process stands for it): the backup waits until it is
// cancelled, or, told not to wait, is refused at once. Either way it writes
// nothing: no event, no byte on the medium.
TEST_F(RunLockTest, ABackupThatFindsItsCatalogOrMediumHeldWritesNothing) {
  UseFakeClock();
  WriteFile("a.txt", "alpha");
  AddTreeCatalog("Home");
  ASSERT_EQ(RunBackup("Home").outcome, Job::Outcome::kCompleted);
  ASSERT_EQ(Events("Home").size(), 1u);
  off_t size = MediumSize();
  WriteFile("b.txt", "beta");

  struct Case {
    const char* name;
    std::string held;
    bool createHeld;
    bool waits;
    std::string waiting;
    Job::Outcome outcome;
    std::string alert;
  };
  std::string catalog = "The catalog Home is in use by another run; ";
  std::string medium = "The medium " + MediaPath("disk.tbk") + " is in use by another run; ";
  const Case cases[] = {
      {"catalog, cancelled while waiting", SettingsFolder() + "/Home lock", true, true,
       kCatalogWait, Job::Outcome::kCanceled,
       catalog + "this run was cancelled while it waited and did not start."},
      {"catalog, no wait", SettingsFolder() + "/Home lock", true, false, "", Job::Outcome::kFailed,
       catalog + "this run did not start."},
      {"medium, cancelled while waiting", MediaPath("disk.tbk"), false, true, MediumWait(),
       Job::Outcome::kCanceled,
       medium + "this run was cancelled while it waited and did not start."},
      {"medium, no wait", MediaPath("disk.tbk"), false, false, "", Job::Outcome::kFailed,
       medium + "this run did not start."},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FileLock otherRun;
    ASSERT_EQ(otherRun.TryLock(test.held.c_str(), true, test.createHeld), B_OK);
    BackupRun run = RunBackup("Home", false, [&](BackupJob& job, RecordingHost& host) {
      job.SetWaitsForLocks(test.waits);
      host.onLine = [](RecordingHost& self, JobLine line, const std::string& text) {
        if (line == JobLine::kNames && StartsWith(text, "Waiting for")) self.PressCancel();
      };
    });
    EXPECT_EQ(run.outcome, test.outcome);
    ASSERT_EQ(run.alerts.size(), 1u);
    EXPECT_EQ(run.alerts[0].title, "Error");
    EXPECT_EQ(run.alerts[0].text, test.alert);
    EXPECT_EQ(Shows(run.names, kCatalogWait) || Shows(run.names, MediumWait()), test.waits);
    if (test.waits) {
      EXPECT_TRUE(Shows(run.names, test.waiting));
    }
    EXPECT_EQ(Events("Home").size(), 1u);
    EXPECT_EQ(MediumSize(), size);
  }

  // Once the other run is over the backup runs as ever.
  EXPECT_EQ(RunBackup("Home").outcome, Job::Outcome::kCompleted);
  EXPECT_EQ(Events("Home").size(), 2u);
}

// Two catalogs on one backup file: the second waits for the first's medium
// and appends its set after the first's; both restore, and a rebuild from
// the medium alone finds both.
TEST_F(RunLockTest, TwoCatalogsOnOneMediumTakeTurns) {
  UseFakeClock();
  WriteFile("a.txt", std::string(70000, 'a'));
  WriteFile("sub/b.txt", "beta");
  AddTreeCatalog("Home");
  AddTreeCatalog("Work");
  BackupRun work;
  BackupRun home = RunWhileAnotherWaits("Home", [&](auto showing) {
    work = RunBackup("Work", false, [&](BackupJob&, RecordingHost& host) {
      host.onLine = [showing](RecordingHost&, JobLine line, const std::string& text) {
        if (line == JobLine::kNames) showing(text);
      };
    });
  });
  EXPECT_EQ(home.outcome, Job::Outcome::kCompleted);
  EXPECT_EQ(work.outcome, Job::Outcome::kCompleted);
  EXPECT_TRUE(Shows(work.names, MediumWait()));
  EXPECT_FALSE(Shows(home.names, MediumWait()));

  for (const char* catalog : {"Home", "Work"}) {
    SCOPED_TRACE(catalog);
    std::string event = EventOf(catalog == std::string("Home") ? home : work, catalog);
    RecordingHost host;
    std::string destination = Temp() + "/restored-" + catalog;
    EXPECT_EQ(RestoreEvent(catalog, event, destination, host), Job::Outcome::kCompleted);
    EXPECT_TRUE(host.Alerts().empty());
    EXPECT_EQ(ReadFile(destination + Tree() + "/a.txt"), std::string(70000, 'a'));
    EXPECT_EQ(ReadFile(destination + Tree() + "/sub/b.txt"), "beta");
  }

  for (const auto& entry : fs::directory_iterator(SettingsFolder())) {
    std::string leaf = entry.path().filename().string();
    if (leaf != "media.db" && leaf.size() > 3 && leaf.substr(leaf.size() - 3) == ".db")
      fs::remove(entry.path());
  }
  RecordingHost host;
  RebuildJob rebuild(&host, "disk");
  EXPECT_EQ(host.Run(rebuild), Job::Outcome::kCompleted);
  EXPECT_EQ(rebuild.CatalogsFound(), 2);
  EXPECT_EQ(Events("Home"), std::vector<std::string>{EventOf(home, "Home")});
  EXPECT_EQ(Events("Work"), std::vector<std::string>{EventOf(work, "Work")});
}

// A restore of an earlier set shares the medium with readers, but waits
// while a backup writes it, and then restores the set whole.
TEST_F(RunLockTest, ARestoreWaitsForTheBackupWritingItsMedium) {
  UseFakeClock();
  WriteFile("a.txt", "alpha");
  AddTreeCatalog("Home");
  AddTreeCatalog("Work");
  BackupRun earlier = RunBackup("Home");
  ASSERT_EQ(earlier.outcome, Job::Outcome::kCompleted);
  WriteFile("b.txt", std::string(200000, 'b'));

  RecordingHost restoreHost;
  Job::Outcome restored = Job::Outcome::kRunning;
  std::string destination = Temp() + "/restored";
  BackupRun work = RunWhileAnotherWaits("Work", [&](auto showing) {
    restoreHost.onLine = [showing](RecordingHost&, JobLine line, const std::string& text) {
      if (line == JobLine::kNames) showing(text);
    };
    restored = RestoreEvent("Home", EventOf(earlier, "Home"), destination, restoreHost);
  });
  EXPECT_EQ(work.outcome, Job::Outcome::kCompleted);
  EXPECT_EQ(restored, Job::Outcome::kCompleted);
  EXPECT_TRUE(Shows(restoreHost.History(JobLine::kNames), MediumWait()));
  EXPECT_TRUE(restoreHost.Alerts().empty());
  EXPECT_EQ(ReadFile(destination + Tree() + "/a.txt"), "alpha");
  EXPECT_FALSE(fs::exists(destination + Tree() + "/b.txt"));
}

}  // namespace
