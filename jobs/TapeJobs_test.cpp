// Backup, restore, verify and rebuild on tapes: the real Tandrotape serves a
// simulated drive with small tapes, and the jobs' alerts are answered the
// way a user does, by loading the tape asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jobs/CheckJob.h"
#include "jobs/JobTestSupport_testutil.h"
#include "jobs/RebuildJob.h"
#include "jobs/RestoreJob.h"
#include "media/TapeTest_testutil.h"
#include "platform/TapeDevice.h"
#include "store/DatabaseNames.h"
#include "store/GBackupEvent.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64 kBlock = 65536;
// Six blocks a tape; the sixth ends in the early-warning zone.
constexpr uint64 kTapeCapacity = 6 * kBlock;

struct NodeState {
  mode_t mode = 0;
  time_t mtime = 0;
  std::string contents;
  std::string link;
  std::string note;
};

NodeState StateOf(const std::string& path) {
  NodeState state;
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return state;
  state.mode = info.st_mode;
  state.mtime = info.st_mtime;
  if (S_ISREG(info.st_mode)) state.contents = JobFixture::ReadFile(path);
  if (S_ISLNK(info.st_mode)) {
    char text[1024];
    ssize_t length = readlink(path.c_str(), text, sizeof(text));
    state.link.assign(text, length > 0 ? static_cast<size_t>(length) : 0);
  } else {
    char value[256];
    ssize_t length = getxattr(path.c_str(), "user.note", value, sizeof(value));
    if (length > 0) state.note.assign(value, static_cast<size_t>(length));
  }
  return state;
}

class TapeJobsTest : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    driver_ = std::make_unique<SimulatedTapeDriver>(kTapeCapacity, kBlock);
    ASSERT_TRUE(driver_->Ready());
    AddTapeMedia("tape", driver_->DevicePath());
  }
  void TearDown() override {
    driver_.reset();
    JobFixture::TearDown();
  }

  // The user's side of the tape alerts: "mount tape n" loads its image
  // (or, from declineFrom on, is answered Cancel); "any more segments" is
  // yes while the next image exists.
  int32 Answer(const std::string& text, const std::vector<std::string>& buttons) {
    size_t at = text.find("tape containing segment ");
    if (at != std::string::npos) {
      uint32 shown = static_cast<uint32>(std::stoul(text.substr(at + 24)));
      asked_.push_back(shown);
      if (shown - 1 >= declineFrom_) return 1;
      loaded_ = shown - 1;
      EXPECT_EQ(B_OK, driver_->Load(SimulatedTapeDriver::ImageOf(loaded_)));
      return 0;
    }
    if (text.find("anymore segments") != std::string::npos) {
      return fs::exists(driver_->TapeFolder() + "/" + SimulatedTapeDriver::ImageOf(loaded_ + 1))
                 ? 0
                 : 1;
    }
    return buttons.empty() ? 0 : static_cast<int32>(buttons.size()) - 1;
  }

  void Answering(RecordingHost& host) {
    host.onAlert = [this](const std::string& text, const std::vector<std::string>& buttons) {
      return Answer(text, buttons);
    };
  }

  BackupRun BackUp(const char* catalog) {
    asked_.clear();
    return RunBackup(catalog, false, [this](BackupJob&, RecordingHost& host) { Answering(host); });
  }

  GBackupEvent Event(const char* catalog, const std::string& event) {
    return StoredEvent(catalog, event);
  }

  std::vector<FileListItem*> Items(const std::string& event,
                                   const std::vector<std::string>& only = {}) {
    std::vector<FileListItem*> items = RestoreItems(event, only);
    return items;
  }

  Job::Outcome Restore(const char* catalog, const std::string& event,
                       std::vector<FileListItem*> items, const std::string& destination,
                       std::vector<RecordedAlert>* alerts) {
    asked_.clear();
    RecordingHost host;
    Answering(host);
    RestoreJob job(&host, items, destination.c_str(), catalog, Event(catalog, event).position,
                   true);
    Job::Outcome outcome = host.Run(job);
    *alerts = host.Alerts();
    return outcome;
  }

  void ExpectRestored(const std::string& destination, const std::vector<std::string>& relatives) {
    for (const std::string& relative : relatives) {
      NodeState original = StateOf(Tree() + relative);
      NodeState copy = StateOf(destination + Tree() + relative);
      EXPECT_EQ(copy.mode, original.mode) << relative;
      EXPECT_TRUE(copy.contents == original.contents) << relative;
      EXPECT_EQ(copy.link, original.link) << relative;
      EXPECT_EQ(copy.note, original.note) << relative;
      if (!S_ISLNK(original.mode)) {
        EXPECT_EQ(copy.mtime, original.mtime) << relative;
      }
    }
  }

  // Five files of 200000 bytes that do not compress: three tapes' worth.
  void MakeTree() {
    for (int i = 0; i < 5; i++) {
      std::string relative = "data/f" + std::to_string(i) + ".bin";
      WriteFile(relative, Noise(200000, i), 1100000000 + i);
      ASSERT_EQ(0, setxattr((Tree() + "/" + relative).c_str(), "user.note", "kept", 4, 0));
    }
    WriteFile("small.txt", "small", 1100000100);
    ASSERT_EQ(0, symlink("data/f0.bin", (Tree() + "/link").c_str()));
    SetTimes("data", 1000000001);
  }

  const std::vector<std::string> kAll = {"/data",        "/data/f0.bin", "/data/f1.bin",
                                         "/data/f2.bin", "/data/f3.bin", "/data/f4.bin",
                                         "/small.txt",   "/link"};

  // Every record of the event read back with its data, as `veskctl check
  // --read-data` does: the damaged entries.
  std::vector<std::string> Check(const std::string& event) {
    CheckJob::Event checked;
    checked.name = event;
    checked.position = Event("T", event).position;
    for (FileListItem* item : Items(event)) checked.items.emplace_back(item);
    std::vector<CheckJob::Event> events;
    events.push_back(std::move(checked));
    RecordingHost host;
    Answering(host);
    CheckJob job(&host, "T", std::move(events), true);
    EXPECT_EQ(Job::Outcome::kCompleted, host.Run(job));
    return job.Damaged();
  }

  std::unique_ptr<SimulatedTapeDriver> driver_;
  std::vector<uint32> asked_;  // the tapes asked for, as shown (from 1)
  uint32 loaded_ = 0;
  uint32 declineFrom_ = 0xffffffff;
};

TEST_F(TapeJobsTest, ABackupSpansTapesAndRestoresVerifiesAndRebuildsAcrossThem) {
  FakeJobClock* clock = UseFakeClock();
  MakeTree();
  AddTreeCatalog("T", false, true, "tape");
  // The full run starts after the tree was made: the incremental run takes
  // only what changes later.
  clock->Set(clock->Now() + 5);

  BackupRun full = BackUp("T");
  ASSERT_EQ(Job::Outcome::kCompleted, full.outcome);
  EXPECT_EQ(0, full.itemErrors);
  for (const RecordedAlert& alert : full.alerts)
    EXPECT_NE(std::string::npos, alert.text.find("tape containing segment")) << alert.text;
  // The run asked for tapes 1, 2 and 3; the verify pass went back to 1 and 2.
  ASSERT_GE(asked_.size(), 3u);
  EXPECT_EQ((std::vector<uint32>{1, 2, 3}),
            std::vector<uint32>(asked_.begin(), asked_.begin() + 3));
  std::unique_ptr<GMedia> media = LoadMedia("tape");
  EXPECT_EQ(2u, media->mediaNumber);
  EXPECT_FALSE(media->startFresh);
  uint32 endOfFirstRun = media->lastBlock;
  EXPECT_GT(endOfFirstRun, 0u);
  std::vector<std::string> events = Events("T");
  ASSERT_EQ(1u, events.size());
  std::map<std::string, GFileEntry> firstList = FileList(events[0]);
  uint32 highest = 0;
  for (const auto& [path, entry] : firstList) highest = std::max(highest, entry.mediaNumber);
  EXPECT_EQ(2u, highest);

  // An incremental run appends behind the last block of the third tape.
  clock->Set(clock->Now() + 10);
  WriteFile("small.txt", "changed", clock->Now() + 1);
  BackupRun incremental = BackUp("T");
  ASSERT_EQ(Job::Outcome::kCompleted, incremental.outcome);
  events = Events("T");
  ASSERT_EQ(2u, events.size());
  // The full run is the earlier one.
  bool firstIsFull = Event("T", events[0]).backupTime < Event("T", events[1]).backupTime;
  std::string fullEvent = firstIsFull ? events[0] : events[1];
  std::string second = firstIsFull ? events[1] : events[0];
  GBackupEvent appended = Event("T", second);
  EXPECT_EQ(2u, appended.position.mediaNumber);
  EXPECT_EQ(static_cast<int64>(endOfFirstRun) * 65536, appended.position.offset);
  EXPECT_EQ(1u, FileList(second).count(Tree() + "/small.txt"));
  EXPECT_EQ(3u, asked_.front());

  // Everything of the full run, then chosen files, byte for byte.
  std::vector<RecordedAlert> alerts;
  std::string everything = Temp() + "/everything";
  fs::create_directories(everything);
  WriteFile("small.txt", "small", 1100000100);  // as the full run saw it
  EXPECT_EQ(Job::Outcome::kCompleted,
            Restore("T", fullEvent, Items(fullEvent), everything, &alerts));
  for (const RecordedAlert& alert : alerts)
    EXPECT_NE(std::string::npos, alert.text.find("tape containing segment")) << alert.text;
  ExpectRestored(everything, kAll);
  std::string chosen = Temp() + "/chosen";
  fs::create_directories(chosen);
  EXPECT_EQ(
      Job::Outcome::kCompleted,
      Restore("T", fullEvent, Items(fullEvent, {Tree() + "/data/f4.bin", Tree() + "/data/f2.bin"}),
              chosen, &alerts));
  ExpectRestored(chosen, {"/data/f2.bin", "/data/f4.bin"});
  EXPECT_FALSE(fs::exists(chosen + Tree() + "/data/f0.bin"));

  // The databases are lost; a rebuild asks for every tape and finds the same.
  std::map<std::string, std::map<std::string, GFileEntry>> lists;
  for (const std::string& event : events) lists[event] = FileList(event);
  for (const auto& entry : fs::directory_iterator(SettingsFolder())) {
    std::string leaf = entry.path().filename().string();
    if (leaf != "media.db" && leaf.size() > 3 && leaf.substr(leaf.size() - 3) == ".db")
      fs::remove(entry.path());
  }
  ASSERT_TRUE(Events("T").empty());
  asked_.clear();
  RecordingHost host;
  Answering(host);
  RebuildJob rebuild(&host, "tape");
  EXPECT_EQ(Job::Outcome::kCompleted, host.Run(rebuild));
  for (const RecordedAlert& alert : host.Alerts())
    EXPECT_EQ(std::string::npos, alert.text.find("could not")) << alert.text;
  EXPECT_EQ((std::vector<uint32>{1, 2, 3}), asked_);
  std::vector<std::string> rebuilt = Events("T");
  ASSERT_EQ(events.size(), rebuilt.size());
  for (const std::string& event : rebuilt) {
    ASSERT_EQ(1u, lists.count(event)) << event;
    std::map<std::string, GFileEntry> list = FileList(event);
    ASSERT_EQ(lists[event].size(), list.size()) << event;
    for (const auto& [path, entry] : lists[event]) {
      EXPECT_EQ(entry.mediaNumber, list[path].mediaNumber) << path;
      EXPECT_EQ(entry.offset, list[path].offset) << path;
    }
  }
  media = LoadMedia("tape");
  EXPECT_EQ(2u, media->mediaNumber);
  EXPECT_GT(media->lastBlock, endOfFirstRun);
}

TEST_F(TapeJobsTest, ADeclinedTapeChangeEndsTheRunAndKeepsTheRecordsOfTheEarlierTapes) {
  MakeTree();
  AddTreeCatalog("T", false, false, "tape");
  declineFrom_ = 1;
  BackupRun run = BackUp("T");
  EXPECT_EQ(Job::Outcome::kFailed, run.outcome);
  ASSERT_FALSE(run.alerts.empty());
  EXPECT_NE(std::string::npos, run.alerts.back().text.find("written in this run"))
      << run.alerts.back().text;
  // The media item says that the first tape holds the end, all of it used.
  std::unique_ptr<GMedia> media = LoadMedia("tape");
  EXPECT_EQ(0u, media->mediaNumber);
  EXPECT_EQ(6u, media->lastBlock);
  EXPECT_FALSE(media->startFresh);
  // Every record the file list has is complete on the first tape.
  std::vector<std::string> events = Events("T");
  ASSERT_EQ(1u, events.size());
  std::map<std::string, GFileEntry> list = FileList(events[0]);
  ASSERT_FALSE(list.empty());
  std::vector<std::string> restorable;
  for (const auto& [path, entry] : list) {
    EXPECT_EQ(0u, entry.mediaNumber) << path;
    restorable.push_back(path);
  }
  declineFrom_ = 0xffffffff;
  std::vector<RecordedAlert> alerts;
  std::string destination = Temp() + "/restored";
  fs::create_directories(destination);
  EXPECT_EQ(Job::Outcome::kCompleted,
            Restore("T", events[0], Items(events[0]), destination, &alerts));
  for (const std::string& path : restorable) {
    std::string relative = path.substr(Tree().size());
    ExpectRestored(destination, {relative});
  }

  // A rebuild reads up to the record cut short at the end of the first
  // tape; the next tape is declined, and the scan ends with every complete
  // record found.
  for (const auto& entry : fs::directory_iterator(SettingsFolder())) {
    std::string leaf = entry.path().filename().string();
    if (leaf != "media.db" && leaf.size() > 3 && leaf.substr(leaf.size() - 3) == ".db")
      fs::remove(entry.path());
  }
  declineFrom_ = 1;
  RecordingHost host;
  Answering(host);
  RebuildJob rebuild(&host, "tape");
  EXPECT_EQ(Job::Outcome::kCompleted, host.Run(rebuild));
  ASSERT_EQ(events, Events("T"));
  std::map<std::string, GFileEntry> rebuilt = FileList(events[0]);
  ASSERT_EQ(list.size(), rebuilt.size());
  for (const auto& [path, entry] : list) EXPECT_EQ(entry.offset, rebuilt[path].offset) << path;
  // The next run appends behind the data of the first tape.
  media = LoadMedia("tape");
  EXPECT_EQ(0u, media->mediaNumber);
  EXPECT_EQ(6u, media->lastBlock);
}

TEST_F(TapeJobsTest, AWriteProtectedTapeOrABusyDriveFailsTheRunBeforeAnythingIsWritten) {
  MakeTree();
  AddTreeCatalog("T", false, false, "tape");
  struct Case {
    bool protect;
    const char* what;
  } cases[] = {{true, "write-protected"}, {false, "busy"}};
  for (const Case& c : cases) {
    ASSERT_EQ(B_OK, driver_->Load(SimulatedTapeDriver::ImageOf(0), c.protect));
    TapeDevice holder;
    if (!c.protect) {
      ASSERT_EQ(B_OK, holder.Open(driver_->DevicePath().c_str(), O_RDONLY));
    }
    BackupRun run = RunBackup("T", false, [this](BackupJob&, RecordingHost& host) {
      host.onAlert = [](const std::string&, const std::vector<std::string>&) { return 0; };
    });
    EXPECT_EQ(Job::Outcome::kFailed, run.outcome) << c.what;
    EXPECT_TRUE(Events("T").empty()) << c.what;
    (void)holder.Close();
    ASSERT_EQ(B_OK, driver_->Load(SimulatedTapeDriver::ImageOf(0), false));
    EXPECT_TRUE(driver_->ReadTape().empty()) << c.what;
  }
}

}  // namespace

// Tape records end in the record extension as on every medium: hard links
// come back as links and times to the nanosecond, and a payload byte that
// changed on the tape is named by the restore and the check and left out by
// the rebuild. The catalog asks for compression, which a tape never uses.
TEST_F(TapeJobsTest, TapeRecordsCarryChecksumsExactTimesAndLinkIdentity) {
  const std::string kept = Noise(3000, 7);
  const std::string flipped = Noise(3000, 8);
  WriteFile("first", kept, 1100000000);
  ASSERT_EQ(0, link((Tree() + "/first").c_str(), (Tree() + "/second").c_str()));
  WriteFile("damaged", flipped, 1100000000);
  struct timespec times[2] = {{1100000000, 123456789}, {1100000001, 987654321}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, (Tree() + "/first").c_str(), times, 0));
  AddTreeCatalog("T", true, true, "tape");
  BackupRun run = BackUp("T");
  ASSERT_EQ(Job::Outcome::kCompleted, run.outcome);
  EXPECT_EQ(0, run.itemErrors);
  std::string event = Events("T").at(0);

  std::vector<RecordedAlert> alerts;
  std::string whole = Temp() + "/whole";
  fs::create_directories(whole);
  EXPECT_EQ(Job::Outcome::kCompleted, Restore("T", event, Items(event), whole, &alerts));
  struct stat first, second;
  ASSERT_EQ(0, stat((whole + Tree() + "/first").c_str(), &first));
  ASSERT_EQ(0, stat((whole + Tree() + "/second").c_str(), &second));
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(2u, first.st_nlink);
  // (The restore's verify pass reads the files: their access times move.)
  EXPECT_EQ(1100000001, first.st_mtim.tv_sec);
  EXPECT_EQ(987654321, first.st_mtim.tv_nsec);
  EXPECT_TRUE(JobFixture::ReadFile(whole + Tree() + "/first") == kept);
  EXPECT_TRUE(Check(event).empty());

  // One byte of the damaged file's payload changes on the tape.
  std::string image = driver_->TapeFolder() + "/" + SimulatedTapeDriver::ImageOf(0);
  std::string bytes = JobFixture::ReadFile(image);
  size_t at = bytes.find(flipped);
  ASSERT_NE(std::string::npos, at);
  ASSERT_EQ(std::string::npos, bytes.find(flipped, at + 1));
  bytes[at + 100] = static_cast<char>(bytes[at + 100] ^ 0x20);
  {
    std::FILE* file = std::fopen(image.c_str(), "r+b");
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(0, std::fseek(file, static_cast<long>(at + 100), SEEK_SET));
    ASSERT_EQ(1u, std::fwrite(&bytes[at + 100], 1, 1, file));
    ASSERT_EQ(0, std::fclose(file));
  }
  ASSERT_EQ(B_OK, driver_->Load(SimulatedTapeDriver::ImageOf(0)));

  std::string again = Temp() + "/again";
  fs::create_directories(again);
  Restore("T", event, Items(event), again, &alerts);
  bool named = false;
  for (const RecordedAlert& alert : alerts)
    named =
        named || alert.text.find(Tree() + "/damaged: its record is damaged.") != std::string::npos;
  EXPECT_TRUE(named);
  EXPECT_FALSE(fs::exists(again + Tree() + "/damaged"));
  EXPECT_TRUE(JobFixture::ReadFile(again + Tree() + "/second") == kept);
  EXPECT_EQ(std::vector<std::string>{Tree() + "/damaged: its record is damaged"}, Check(event));

  // The rebuild passes over the damaged record and finds the others.
  for (const auto& entry : fs::directory_iterator(SettingsFolder())) {
    std::string leaf = entry.path().filename().string();
    if (leaf != "media.db" && leaf.size() > 3 && leaf.substr(leaf.size() - 3) == ".db")
      fs::remove(entry.path());
  }
  RecordingHost host;
  Answering(host);
  RebuildJob rebuild(&host, "tape");
  EXPECT_EQ(Job::Outcome::kFailed, host.Run(rebuild));
  std::vector<std::string> rebuilt = Events("T");
  ASSERT_EQ(1u, rebuilt.size());
  std::map<std::string, GFileEntry> list = FileList(rebuilt[0]);
  EXPECT_EQ(0u, list.count(Tree() + "/damaged"));
  EXPECT_EQ(1u, list.count(Tree() + "/first"));
  EXPECT_EQ(1u, list.count(Tree() + "/second"));
}
