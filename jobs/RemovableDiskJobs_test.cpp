// The backup, restore and rebuild runs on a removable-disk medium that spans
// three disks of one loop-device drive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jobs/BackupJob.h"
#include "jobs/JobTestSupport_testutil.h"
#include "jobs/RebuildJob.h"
#include "jobs/RestoreJob.h"
#include "media/DeviceBacker.h"
#include "media/LoopDiskDrive_testutil.h"
#include "platform/Entry.h"
#include "platform/Path.h"
#include "store/DatabaseNames.h"
#include "store/FileListItem.h"
#include "store/GBackupEvent.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"

namespace fs = std::filesystem;

namespace {

// Bytes of a pattern that does not compress.
std::string NoisyBytes(size_t length, uint32 seed) {
  std::string bytes(length, '\0');
  // The arithmetic wraps modulo 2^32. The multiplier is odd, so different seeds start from
  // different states, and the same seed gives the same bytes each time.
  uint32 state = seed * 2654435761u + 1;
  for (size_t i = 0; i < length; i++) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short periods,
    // which a compressor could make use of.
    bytes[i] = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Gives each test a drive with three exchangeable disks and a media record named "drive" that
// points to it. The bool parameter says whether the catalog compresses, so each test runs both
// ways.
class RemovableDiskJobsTest : public JobFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    drive_ = std::make_unique<LoopDiskDrive>(Temp(), 3, 6);
    // The skip leaves SetUp at once and the test body does not run, but TearDown still does, so it
    // has to cope with a fixture that is only half set up.
    if (!drive_->Ready()) GTEST_SKIP() << drive_->Reason();
    swapper_ = std::make_unique<DiskSwapPrompter>(drive_.get());
    BPath location(drive_->Device().c_str());
    GMedia media(strdup("drive"), location, GMedia::kRemovableMedia);
    // Stored under "drive", the name the tests give to AddTreeCatalog, LoadMedia and RebuildJob.
    // The database is closed again before a job needs it.
    GDatabase database(kMediaDatabase);
    ASSERT_EQ(database.Open(GDatabase::kCreate), B_OK);
    ASSERT_EQ(StoreRecord(database, "drive", media), B_OK);
    ASSERT_EQ(database.Close(), B_OK);
  }

  void TearDown() override {
    // The drive was made within Temp() after the base fixture was set up, so it is let go before
    // the base fixture is taken down.
    drive_.reset();
    JobFixture::TearDown();
  }

  // A tree about 2.4 disks long.
  void MakeTree() {
    struct statvfs info;
    ASSERT_EQ(statvfs(drive_->MountPoint().c_str(), &info), 0);
    // The space an ordinary user may fill on the mounted disk, in bytes: free blocks times the
    // fragment size. The file sizes follow from it, so the tree spans the disks whatever the file
    // system itself takes.
    size_t perDisk = static_cast<size_t>(info.f_bavail * info.f_frsize);
    MakeDirectory("folder");
    for (int i = 0; i < 6; i++) {
      std::string relative = "folder/big" + std::to_string(i);
      // Six files of two fifths of a disk each make 12/5, or 2.4 disks: with 5 MB free on a disk
      // they are 2 MB each and 12 MB in all. The noise keeps a compressed run about as long as a
      // raw one.
      WriteFile(relative, NoisyBytes(perDisk * 2 / 5, static_cast<uint32>(i + 1)));
      std::string path = Tree() + "/" + relative;
      // An attribute of one byte; ExpectRestoredTree looks for that length on the restored copy.
      ASSERT_EQ(setxattr(path.c_str(), "user.mark", "m", 1, 0), 0);
    }
    WriteFile("small.txt", std::string(3000, 's'));
  }

  // A setup callback for RunBackup, which hands it the job and the host so that the host can
  // answer disk questions during the run.
  std::function<void(BackupJob&, RecordingHost&)> Swapping() {
    return [this](BackupJob&, RecordingHost& host) { AnswerWithTheDrive(host); };
  }

  void AnswerWithTheDrive(RecordingHost& host) {
    // Questions about the medium go to the swapper, which works on the drive and picks one of the
    // offered buttons. It has to be hooked up before the job runs.
    host.onMediumQuestion = [this](const char*, const char* text,
                                   const std::vector<std::string>& buttons) {
      return swapper_->AnswerAlert(text, buttons);
    };
  }

  // Reads one event record from the events database of "Home". Its position is what a RestoreJob
  // needs to find the backup header on the medium. The checks are EXPECT and not ASSERT because
  // the function returns a value.
  GBackupEvent Event(const std::string& event) {
    char name[256];
    MakeEventsName(name, "Home");
    GDatabase events(name);
    GBackupEvent record;
    EXPECT_EQ(events.Open(GDatabase::kReadOnly), B_OK);
    void* data = nullptr;
    long size = 0;
    EXPECT_EQ(events.ReadItem(event.c_str(), &data, &size), B_OK);
    EXPECT_EQ(GBackupEvent::Unflatten(data, (size_t)size, &record), B_OK);
    // ReadItem hands over an allocated buffer, which is freed here once Unflatten has made the
    // record from it.
    free(data);
    return record;
  }

  // Restores (and verifies) every entry of the event into destination.
  Job::Outcome Restore(const std::string& event, const std::string& destination) {
    // Raw pointers that the RestoreJob below takes over: its constructor copies what it needs and
    // deletes them, so they must not be used afterwards.
    std::vector<FileListItem*> items = RestoreItems(event);
    RecordingHost host;
    AnswerWithTheDrive(host);
    RestoreJob job(&host, items, destination.c_str(), "Home", Event(event).position, true);
    Job::Outcome outcome = host.Run(job);
    EXPECT_EQ(job.ItemErrors(), 0);
    // RestoreJob shows its problems under the title "Error:", so one alert with that title means
    // something went wrong, even where the outcome is kCompleted.
    for (const RecordedAlert& alert : host.Alerts()) EXPECT_NE(alert.title, "Error:") << alert.text;
    return outcome;
  }

  void ExpectRestoredTree(const std::string& destination) {
    for (const auto& entry : fs::recursive_directory_iterator(Tree())) {
      std::string relative = entry.path().string().substr(Tree().size());
      // The restore is expected to build the whole stored path below the destination. With the
      // tree at "/t/tree" and the destination "/t/r", the file "/small.txt" of the tree is looked
      // for at "/t/r/t/tree/small.txt".
      std::string restored = destination + Tree() + relative;
      ASSERT_TRUE(fs::exists(restored)) << restored;
      // Of a directory only the existence is checked; contents are compared for regular files.
      if (!entry.is_regular_file()) continue;
      EXPECT_EQ(ReadFile(restored), ReadFile(entry.path().string())) << relative;
      char mark[4] = {};
      if (relative.find("big") != std::string::npos) {
        // getxattr returns the length of the value, which is 1 for the mark set in MakeTree.
        EXPECT_EQ(getxattr(restored.c_str(), "user.mark", mark, sizeof(mark)), 1) << relative;
      }
    }
  }

  int Asked(const std::vector<RecordedAlert>& alerts, const std::string& start) {
    int count = 0;
    // Adds 1 for each alert whose text begins with start, as rfind with position 0 matches nowhere
    // else.
    for (const RecordedAlert& alert : alerts) count += alert.text.rfind(start, 0) == 0;
    return count;
  }

  std::unique_ptr<LoopDiskDrive> drive_;
  std::unique_ptr<DiskSwapPrompter> swapper_;
};

// A backup three disks long, verified as it is written, restored and
// verified byte for byte with its attributes; then an incremental run goes
// on at the end of the last disk.
TEST_P(RemovableDiskJobsTest, BackupSpansDisksAndRestores) {
  bool compress = GetParam();
  UseFakeClock();
  MakeTree();
  AddTreeCatalog("Home", compress, true, "drive");
  BackupRun full = RunBackup("Home", false, Swapping());
  ASSERT_EQ(full.outcome, Job::Outcome::kCompleted);
  EXPECT_EQ(full.itemErrors, 0);
  // Segments are numbered from 0, so a run of 2.4 disks ends on number 2, the third disk.
  EXPECT_EQ(LoadMedia("drive")->mediaNumber, 2u);
  std::vector<std::string> events = Events("Home");
  ASSERT_EQ(events.size(), 1u);
  uint32 highest = 0;
  for (auto& [path, entry] : FileList(events[0])) highest = std::max(highest, entry.mediaNumber);
  EXPECT_EQ(highest, 2u);

  std::string destination = Temp() + "/restored";
  ASSERT_TRUE(fs::create_directory(destination));
  EXPECT_EQ(Restore(events[0], destination), Job::Outcome::kCompleted);
  ExpectRestoredTree(destination);

  // The incremental run takes what changed since the full run began (here
  // everything left, as the fake clock stands still): the big files go.
  for (int i = 0; i < 6; i++) fs::remove(Tree() + "/folder/big" + std::to_string(i));
  // The chain ends on this disk. With it already in the drive the run has no need to ask for one,
  // which the count of questions below confirms.
  ASSERT_TRUE(drive_->Insert(2));
  // Taken before the incremental run: a record that is added and does not overwrite has to lie at
  // or past this length.
  off_t lastLength = fs::file_size(drive_->OnDisk("catalog 2"));
  WriteFile("later.txt", "written after the full run");
  BackupRun incremental = RunBackup("Home", false, Swapping());
  ASSERT_EQ(incremental.outcome, Job::Outcome::kCompleted);
  events = Events("Home");
  ASSERT_EQ(events.size(), 2u);
  // The later event is told by its shorter list, not by its place in the events: the six big files
  // were removed before that run, so it has fewer entries than the full one.
  std::string later =
      FileList(events[1]).size() < FileList(events[0]).size() ? events[1] : events[0];
  std::map<std::string, GFileEntry> list = FileList(later);
  ASSERT_EQ(list.count(Tree() + "/later.txt"), 1u);
  GFileEntry placed = list[Tree() + "/later.txt"];
  EXPECT_EQ(placed.mediaNumber, 2u);
  EXPECT_GE(static_cast<off_t>(placed.offset), lastLength);
  EXPECT_EQ(Asked(incremental.alerts, "Please be sure"), 0) << "its disk was in the drive";
  std::string again = Temp() + "/again";
  ASSERT_TRUE(fs::create_directory(again));
  EXPECT_EQ(Restore(later, again), Job::Outcome::kCompleted);
  EXPECT_EQ(ReadFile(again + Tree() + "/later.txt"), "written after the full run");
  // Appending to the last disk must not have emptied the first.
  ASSERT_TRUE(drive_->Insert(0));
  ASSERT_TRUE(fs::exists(drive_->OnDisk("catalog 0")));
  EXPECT_GT(fs::file_size(drive_->OnDisk("catalog 0")), 0u) << "the first disk is kept";
}

// With the settings folder gone, the rebuild reads the chain disk by disk,
// asking at each segment's end, and finds the run's event and file list.
TEST_P(RemovableDiskJobsTest, RebuildFindsEverySegment) {
  bool compress = GetParam();
  MakeTree();
  AddTreeCatalog("Home", compress, false, "drive");
  ASSERT_EQ(RunBackup("Home", false, Swapping()).outcome, Job::Outcome::kCompleted);
  std::vector<std::string> events = Events("Home");
  ASSERT_EQ(events.size(), 1u);
  // Noted before the databases go, for the comparison at the end.
  std::map<std::string, GFileEntry> written = FileList(events[0]);
  for (const auto& entry : fs::directory_iterator(SettingsFolder())) {
    std::string leaf = entry.path().filename().string();
    // Everything but the record of the medium is removed, folders too, so what the rebuild finds
    // can come only from the disks.
    if (leaf != "media.db") fs::remove_all(entry.path());
  }

  RecordingHost host;
  AnswerWithTheDrive(host);
  RebuildJob job(&host, "drive");
  ASSERT_EQ(host.Run(job), Job::Outcome::kCompleted);
  // Asked at the end of each of the three segments, the last one included, since only the answer
  // tells the job that the chain is over.
  EXPECT_EQ(Asked(host.Alerts(), "Are there anymore segments in this catalog?"), 3);
  EXPECT_EQ(Events("Home"), events);
  std::map<std::string, GFileEntry> found = FileList(events[0]);
  ASSERT_EQ(found.size(), written.size());
  for (auto& [path, entry] : written) {
    // Checked before the lookups below, because operator[] would add an empty entry for a missing
    // path.
    ASSERT_EQ(found.count(path), 1u) << path;
    EXPECT_EQ(found[path].mediaNumber, entry.mediaNumber) << path;
    EXPECT_EQ(found[path].offset, entry.offset) << path;
  }
}

// Records of small files, made ahead in memory by a compressed run on many
// threads, run on from one disk onto the next whole: the run verifies
// every record, and the restore gives back every file.
TEST_P(RemovableDiskJobsTest, SmallRecordsMadeAheadRunOnAcrossDisks) {
  bool compress = GetParam();
  UseFakeClock();
  struct statvfs info;
  ASSERT_EQ(statvfs(drive_->MountPoint().c_str(), &info), 0);
  size_t perDisk = static_cast<size_t>(info.f_bavail * info.f_frsize);
  const size_t kFile = 200000;
  // Enough files for 2.4 disks: with 5,000,000 bytes free on a disk the limit is 12,000,000, which
  // makes 60 files of 200,000 bytes. Each file has its own seed, so a mix-up between records would
  // show in the contents.
  for (size_t i = 0; i * kFile < perDisk * 12 / 5; i++)
    WriteFile("small/f" + std::to_string(i), NoisyBytes(kFile, static_cast<uint32>(i + 7)));
  AddTreeCatalog("Home", compress, true, "drive");
  BackupRun run = RunBackup("Home", false, [this](BackupJob& job, RecordingHost& host) {
    // Set in the callback so that it is in force when the run begins.
    job.SetCompressionThreads(15);
    AnswerWithTheDrive(host);
  });
  ASSERT_EQ(run.outcome, Job::Outcome::kCompleted);
  EXPECT_EQ(run.itemErrors, 0);
  std::vector<std::string> events = Events("Home");
  ASSERT_EQ(events.size(), 1u);
  uint32 highest = 0;
  for (auto& [path, entry] : FileList(events[0])) highest = std::max(highest, entry.mediaNumber);
  EXPECT_EQ(highest, 2u);
  std::string destination = Temp() + "/restored";
  ASSERT_TRUE(fs::create_directory(destination));
  EXPECT_EQ(Restore(events[0], destination), Job::Outcome::kCompleted);
  for (const auto& entry : fs::recursive_directory_iterator(Tree())) {
    if (!entry.is_regular_file()) continue;
    // Compared with EXPECT_TRUE so that a difference names the file and does not print two long
    // runs of raw bytes.
    EXPECT_TRUE(ReadFile(destination + entry.path().string()) == ReadFile(entry.path().string()))
        << entry.path();
  }
}

// A device medium whose read of a node fails, once, after its record ran on
// onto the next disk.
class LateFailingDevice : public DeviceBacker {
 public:
  using DeviceBacker::DeviceBacker;
  // Lets the real backup of the node finish and then looks whether the segment number changed
  // meanwhile. If it did, the record ran on onto the next disk, and only now is a failure
  // reported.
  status_t BackupFile(BEntry* entry) override {
    uint32 before = mediaNumber;
    status_t status = DeviceBacker::BackupFile(entry);
    // A filled failedPath marks that the failure has been used up, so later records that cross to
    // another disk succeed.
    if (status != B_OK || !failedPath.empty() || mediaNumber == before) return status;
    BPath path;
    if (entry->GetPath(&path) == B_OK) failedPath = path.Path();
    // Reported as a failure of the file being read, not of the medium, so that the run can drop
    // this one record and go on.
    sourceFailed = true;
    return B_IO_ERROR;
  }
  std::string failedPath;
};

// A record that fails after it ran on onto the next disk is cut off on the
// disk it began on, which keeps everything written before it: the run goes
// back to that disk without emptying it.
TEST_P(RemovableDiskJobsTest, ARecordThatFailsOnTheNextDiskIsCutOffWhereItBegan) {
  bool compress = GetParam();
  MakeTree();
  AddTreeCatalog("Home", compress, false, "drive");
  LateFailingDevice* medium = nullptr;
  BackupRun run = RunBackup("Home", false, [&](BackupJob& job, RecordingHost& host) {
    AnswerWithTheDrive(host);
    job.SetMediumMaker([&](GMedia* media) -> Backer* {
      medium = new LateFailingDevice(media->location, media->startFresh);
      // The device has to begin on the segment that the media record names.
      medium->mediaNumber = media->mediaNumber;
      return medium;
    });
  });
  ASSERT_EQ(run.outcome, Job::Outcome::kCompleted);
  // Exactly one record fails, and the run still completes.
  EXPECT_EQ(run.itemErrors, 1);
  std::vector<std::string> events = Events("Home");
  ASSERT_EQ(events.size(), 1u);
  std::map<std::string, GFileEntry> list = FileList(events[0]);
  // The small file has to be on the list whether it was written before the failed record or after
  // it.
  ASSERT_EQ(list.count(Tree() + "/small.txt"), 1u);
  std::string destination = Temp() + "/restored";
  ASSERT_TRUE(fs::create_directory(destination));
  EXPECT_EQ(Restore(events[0], destination), Job::Outcome::kCompleted);
  int restored = 0;
  for (auto& [path, entry] : list) {
    // The list can hold directories as well, which have no contents to compare.
    if (!fs::is_regular_file(path)) continue;
    EXPECT_EQ(ReadFile(destination + path), ReadFile(path)) << path;
    restored++;
  }
  // MakeTree writes seven files, six big ones and a small one; less the failed one that leaves 6.
  EXPECT_EQ(restored, 6) << "every file but the one that failed";
}

// Bool() runs each test with false and with true; the names replace the plain index in the test's
// name and may contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Compression, RemovableDiskJobsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Compressed" : "Raw"; });

}  // namespace
