/*
 * Checks that a scan of the backup medium alone brings back the event and file-list databases of a
 * catalog. Each test makes real backups through the fixture, notes what the databases say, deletes
 * them all but "media.db", runs a RebuildJob on a RecordingHost and compares the result with its
 * notes. The notes have to be taken before the loss, since they are read from the very databases
 * that get deleted. A callback on the names line lets a test cancel or pause the job in the middle
 * of its scan.
 */
#include "jobs/RebuildJob.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "jobs/JobTestSupport_testutil.h"
#include "store/GCatalog.h"
#include "store/RecordStore.h"
#include "store/SelectorListItem.h"
#include "store/VolumeInformation.h"

namespace fs = std::filesystem;

namespace {

class RebuildJobTest : public JobFixture {
 protected:
  struct RebuildRun {
    Job::Outcome outcome = Job::Outcome::kRunning;
    std::vector<std::string> names;
    std::vector<RecordedAlert> alerts;
  };

  // Two backups of "Home"; then every database but "media.db" is lost.
  void BackUpTwiceAndLoseTheDatabases() {
    UseFakeClock();  // the second run waits for a second of its own
    WriteFile("a.txt", "alpha");
    WriteFile("b.txt", std::string(100000, 'b'));
    WriteFile("c.txt", "gamma");
    AddTreeCatalog("Home");
    // The ASSERT macros return without a value, so a helper that uses them has to return void; a
    // failure leaves this helper only.
    ASSERT_EQ(RunBackup("Home").outcome, Job::Outcome::kCompleted);
    WriteFile("d.txt", "added");
    ASSERT_EQ(RunBackup("Home").outcome, Job::Outcome::kCompleted);
    events_ = Events("Home");
    ASSERT_EQ(events_.size(), 2u);
    // Read while the databases still exist, and in the order of events_, so that lists_[i] belongs
    // to events_[i].
    for (const std::string& event : events_) lists_.push_back(FileList(event));
    LoseTheDatabases();
  }

  // Every database but "media.db" is lost.
  void LoseTheDatabases() {
    for (const auto& entry : fs::directory_iterator(SettingsFolder())) {
      std::string leaf = entry.path().filename().string();
      // The size test comes first because size() - 3 would wrap round for a shorter name and make
      // substr throw. "Home.db" has 7 characters, so substr(4) gives ".db" and the file goes.
      if (leaf != "media.db" && leaf.size() > 3 && leaf.substr(leaf.size() - 3) == ".db")
        fs::remove(entry.path());
    }
    // Without this check a rebuild that found nothing could still pass on databases left over from
    // the backup.
    ASSERT_TRUE(Events("Home").empty());
  }

  // Runs the rebuild job of "disk"; onPath sees every path the scan finds.
  RebuildRun Rebuild(std::function<void(RecordingHost&)> onPath = nullptr) {
    RecordingHost host;
    host.onLine = [&](RecordingHost& self, JobLine line, const std::string& text) {
      // The names line can carry other text than paths; only text that starts with a slash counts
      // as a path found. Empty text is no problem, since text[0] is then the terminating zero.
      if (line == JobLine::kNames && text[0] == '/' && onPath) onPath(self);
    };
    // Declared after the host it points to, so it is destroyed before the host.
    RebuildJob job(&host, "disk");
    RebuildRun run;
    run.outcome = host.Run(job);
    run.names = host.History(JobLine::kNames);
    run.alerts = host.Alerts();
    return run;
  }

  // Both are filled by BackUpTwiceAndLoseTheDatabases and hold what the databases said before the
  // loss: the events, and the file list of each at the same index.
  std::vector<std::string> events_;
  std::vector<std::map<std::string, GFileEntry>> lists_;
};

// Two lists are the same when they have the same paths, each at the same offset of the same
// segment. With the sizes equal, finding each path of a in b is enough; b can have none left over.
bool SameEntries(const std::map<std::string, GFileEntry>& a,
                 const std::map<std::string, GFileEntry>& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [path, entry] : a) {
    auto other = b.find(path);
    if (other == b.end() || other->second.offset != entry.offset ||
        other->second.mediaNumber != entry.mediaNumber)
      return false;
  }
  return true;
}

TEST_F(RebuildJobTest, CancelOfTheHostEndsTheScanAfterTheRecordInHand) {
  BackUpTwiceAndLoseTheDatabases();
  int32 paths = 0;
  RebuildRun run = Rebuild([&](RecordingHost& host) {
    // Pressed from within the scan, at the first path, so the point of the cancel does not depend
    // on timing.
    if (++paths == 1) host.PressCancel();
  });
  EXPECT_EQ(run.outcome, Job::Outcome::kCanceled);
  EXPECT_EQ(paths, 1);
  // The record in hand is still entered: the first event is there with one file in its list, and
  // the second event was never reached.
  ASSERT_EQ(Events("Home"), std::vector<std::string>{events_[0]});
  EXPECT_EQ(FileList(events_[0]).size(), 1u);
}

// The scan waits while the host is paused; a helper thread resumes it.
TEST_F(RebuildJobTest, PauseOfTheHostHoldsTheScanUntilResumed) {
  BackUpTwiceAndLoseTheDatabases();
  // Atomic because the helper thread sets it while the callback may be reading it.
  std::atomic<bool> resumed{false};
  bool foundBeforeResume = false;
  int32 paths = 0;
  std::thread resumer;
  RebuildRun run = Rebuild([&](RecordingHost& host) {
    if (++paths == 1) {
      host.SetPaused(true);
      resumer = std::thread([&host, &resumed] {
        // For these 0.3 seconds a scan that ignored the pause would go on to its next path and set
        // foundBeforeResume.
        usleep(300000);
        // Set before the pause is lifted: a scan let go by SetPaused(false) then finds it true and
        // is not mistaken for one that ran on through the pause.
        resumed = true;
        host.SetPaused(false);
      });
    } else if (!resumed) {
      foundBeforeResume = true;
    }
  });
  // Joined before the checks, as the thread refers to the local variable resumed.
  resumer.join();
  EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
  EXPECT_FALSE(foundBeforeResume);
  ASSERT_EQ(Events("Home"), events_);
  for (size_t i = 0; i < events_.size(); i++)
    EXPECT_TRUE(SameEntries(FileList(events_[i]), lists_[i]));
}

TEST_F(RebuildJobTest, ATruncatedMediumFailsTheJobAndKeepsWhatCameBefore) {
  BackUpTwiceAndLoseTheDatabases();
  // Cut the medium inside the second run's last record.
  std::string medium = MediaPath("disk.tbk");
  off_t size = static_cast<off_t>(fs::file_size(medium));
  // The greatest offset in the second run's list is where the last record of the medium begins.
  off_t lastRecord = 0;
  for (const auto& [path, entry] : lists_[1])
    lastRecord = std::max<off_t>(lastRecord, entry.offset);
  // Halfway between the record's start and the end of the file: with a start of 1000 and a size of
  // 1400 the medium is cut to 1200 bytes, so the record begins but does not end.
  ASSERT_EQ(truncate(medium.c_str(), lastRecord + (size - lastRecord) / 2), 0);

  RebuildRun run = Rebuild();
  EXPECT_EQ(run.outcome, Job::Outcome::kFailed);
  // A failed job keeps what it has found: both events stay, and the first one's list is whole.
  ASSERT_EQ(Events("Home"), events_);
  EXPECT_TRUE(SameEntries(FileList(events_[0]), lists_[0]));
  std::map<std::string, GFileEntry> before = lists_[1];
  // The second list is expected to lack just the cut record. erase() returns the iterator after
  // the removed entry, so the loop never steps from an invalid one.
  for (auto it = before.begin(); it != before.end();)
    it = it->second.offset == lastRecord ? before.erase(it) : std::next(it);
  EXPECT_TRUE(SameEntries(FileList(events_[1]), before));
}

// The rebuilt catalog finds its volume again and its selector its folder,
// and the job says so in one alert per catalog; the next run backs up that
// folder as the original catalog did.
TEST_F(RebuildJobTest, TheRebuiltCatalogGetsItsVolumeAndFilterDirectoryAndSaysSo) {
  WriteFile("docs/a.txt", "alpha");
  WriteFile("docs/b.txt", "beta");
  WriteFile("c.txt", "gamma");
  AddTreeCatalog("Home");
  ASSERT_EQ(RunBackup("Home").outcome, Job::Outcome::kCompleted);
  std::unique_ptr<GCatalog> original = LoadCatalog("Home");
  ASSERT_TRUE(original && original->volumes->CountItems() == 1);
  // Refers into the original catalog, which therefore has to live until the comparisons below are
  // done.
  const VolumeInformation& volume = *original->volumes->ItemAt(0);
  LoseTheDatabases();

  RebuildRun run = Rebuild();
  EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
  std::unique_ptr<GCatalog> rebuilt = LoadCatalog("Home");
  ASSERT_TRUE(rebuilt);
  ASSERT_EQ(rebuilt->volumes->CountItems(), 1);
  EXPECT_TRUE(*rebuilt->volumes->ItemAt(0) == volume);
  std::unique_ptr<SelectorListItem> selector(
      LoadRecord<SelectorListItem>(kSelectorsDatabase, "tree"));
  ASSERT_TRUE(selector && selector->filterDirectories);
  ASSERT_EQ(selector->filterDirectories->CountItems(), 1);
  EXPECT_EQ(std::string(selector->filterDirectories->ItemAt(0)), Tree());
  ASSERT_EQ(run.alerts.size(), 1u);
  EXPECT_EQ(run.alerts[0].title, "Catalog Home");
  // The alert names both things found again in one text, of the form "volumes V; filter
  // directories D". The first part is made a std::string so that the name, a C string, can be
  // appended.
  EXPECT_EQ(run.alerts[0].text,
            std::string("volumes ") + volume.name + "; filter directories " + Tree());
  EXPECT_EQ(run.alerts[0].icon, AlertIcon::kInfo);

  BackupRun next = RunBackup("Home", true);
  EXPECT_EQ(next.outcome, Job::Outcome::kCompleted);
  std::vector<std::string> events = Events("Home");
  ASSERT_FALSE(events.empty());
  for (const std::string& event : events) {
    for (const auto& [path, entry] : FileList(event))
      EXPECT_EQ(path.rfind(Tree(), 0), 0u) << path << " lies outside the tree";
  }
}

}  // namespace
