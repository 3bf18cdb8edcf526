/*
 * Runs whole disk copies against plain image files used as the drive, and against a loop device
 * where a real mount is needed. The fixture keeps the drive file and the job's scratch folder
 * apart, while a recording host answers the prompts and gathers alerts, progress and sounds for
 * the checks. Disks are changed inside the host's callbacks, so a change falls at a known point of
 * the copy.
 */
#include "jobs/DiskDuplicateJob.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jobs/JobTestSupport_testutil.h"
#include "media/LoopDiskDrive_testutil.h"
#include "platform/TmpfsMount_testutil.h"

namespace fs = std::filesystem;

namespace {

std::string Pattern(size_t length, char seed) {
  std::string bytes(length, '\0');
  // The step of 7 passes through all 256 byte values before it repeats, and i / 4096 shifts the
  // run by one per block, so neighbouring chunks of 65536 bytes differ by 16 in every byte.
  // Without that term all full chunks would be alike, and swapped chunks would still compare
  // equal.
  for (size_t i = 0; i < length; i++) bytes[i] = static_cast<char>(seed + i * 7 + i / 4096);
  return bytes;
}

void Write(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, so the file is flushed and closed by the end of this statement,
  // before a job opens it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class DiskDuplicateJobTest : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    images_ = Temp() + "/images";
    temporary_ = Temp() + "/scratch";
    fs::create_directories(images_);
    fs::create_directories(temporary_);
    drive_ = images_ + "/floppy";
  }

  // Holds its own copies of what the host recorded, since the host is local to Duplicate and gone
  // once it returns.
  struct Run {
    Job::Outcome outcome;
    std::vector<RecordedAlert> alerts;
    std::vector<float> progress;
    std::vector<std::string> sounds;
  };

  // Duplicates drive_; at the destination prompt the source disk in the
  // drive is swapped for `destination` (a disk image standing for the raw
  // device).
  Run Duplicate(const std::string& destination) {
    RecordingHost host;
    host.onMediumQuestion = [&](const char*, const char* text, const std::vector<std::string>&) {
      // Overwrites the file under the same path, so from here on the source bytes survive only in
      // the job's image; a copy that still read from the drive would find the destination's bytes.
      if (std::string(text) == "Insert destination disk.") Write(drive_, destination);
      return 0;
    };
    DiskDuplicateJob job(&host, drive_);
    job.SetTemporaryFolder(temporary_);
    Run run;
    run.outcome = host.Run(job);
    run.alerts = host.Alerts();
    run.progress = host.Progress();
    run.sounds = host.Sounds();
    return run;
  }

  bool TemporaryFolderEmpty() const { return fs::is_empty(temporary_); }

  std::string images_;
  std::string temporary_;
  std::string drive_;
};

// A floppy's 1,474,560 bytes go in 23 chunks each way; the bar stands at 50
// when the destination is asked for; the sound plays at the end.
TEST_F(DiskDuplicateJobTest, CopiesAFloppyInChunksAndPlaysTheSound) {
  std::string source = Pattern(1474560, 'a');
  Write(drive_, source);
  Write(SettingsFolder() + "/duplicate complete", "sound");
  // The destination is as long as the source but all zeros, so the comparison below holds only if
  // the image was really written back.
  Run run = Duplicate(std::string(1474560, '\0'));
  ASSERT_EQ(run.outcome, Job::Outcome::kCompleted);
  EXPECT_EQ(JobFixture::ReadFile(drive_), source);
  // -1 marks the two prompts; 0 starts the reading.
  std::vector<float>& bar = run.progress;
  ASSERT_GE(bar.size(), 2u);
  EXPECT_EQ(bar[0], -1);
  auto second = std::find(bar.begin() + 1, bar.end(), -1.0f);
  ASSERT_NE(second, bar.end());
  EXPECT_EQ(*(second - 1), 50.0f);
  // 1,474,560 / 65,536 is 22.5, so the last of the 23 chunks is half full. The condition v > 0
  // leaves out the 0 that starts the reading.
  long reads = std::count_if(bar.begin() + 1, second, [](float v) { return v > 0 && v <= 50; });
  EXPECT_EQ(reads, 23 + 1) << "23 chunks and the 50 before the prompt";
  long writes = std::count_if(second, bar.end(), [](float v) { return v > 50; });
  EXPECT_EQ(writes, 23);
  EXPECT_EQ(bar.back(), 100.0f);
  ASSERT_EQ(run.sounds.size(), 1u);
  EXPECT_EQ(run.sounds[0], SettingsFolder() + "/duplicate complete");
  EXPECT_TRUE(TemporaryFolderEmpty());
}

// Whatever stops the copy, the image goes and the destination stays.
TEST_F(DiskDuplicateJobTest, StopsCleanly) {
  struct Case {
    const char* name;
    // Null marks the cancel case and also selects what onLine does and which checks run.
    const char* alert;  // a piece of the alert's text
  } cases[] = {
      {"cancel during the read", nullptr},
      {"a device that ends early", "failed: it ended early"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = Pattern(1 << 20, 'q');
    Write(drive_, source);
    RecordingHost host;
    bool destinationAsked = false;
    host.onMediumQuestion = [&](const char*, const char* text, const std::vector<std::string>&) {
      destinationAsked = destinationAsked || std::string(text) == "Insert destination disk.";
      return 0;
    };
    host.onLine = [&](RecordingHost& self, JobLine line, const std::string& text) {
      if (line != JobLine::kOperation || text != "Reading source disk") return;
      // Acts as the reading is announced. The cut leaves 100,000 of 1,048,576 bytes, so the device
      // gives out in the second chunk, after 65,536 + 34,464 bytes; this needs the job to have
      // taken the disk's size before it shows the line.
      if (c.alert == nullptr)
        self.Cancel();
      else
        fs::resize_file(drive_, 100000);
    };
    DiskDuplicateJob job(&host, drive_);
    job.SetTemporaryFolder(temporary_);
    Job::Outcome outcome = host.Run(job);
    EXPECT_EQ(outcome, c.alert ? Job::Outcome::kFailed : Job::Outcome::kCanceled);
    EXPECT_FALSE(destinationAsked);
    EXPECT_TRUE(TemporaryFolderEmpty());
    if (c.alert != nullptr) {
      EXPECT_EQ(CountAlerts(host.Alerts(), c.alert), 1);
      EXPECT_EQ(CountAlerts(host.Alerts(), drive_), 1) << "the alert names the device";
    } else {
      // Compared only after a cancel, because in the other case the test itself has shortened the
      // file.
      EXPECT_EQ(JobFixture::ReadFile(drive_), source);
    }
  }
}

// A temporary folder without room for the whole disk is refused before
// anything is read or made.
TEST_F(DiskDuplicateJobTest, RefusesATemporaryFolderWithoutRoom) {
  // 256k is 262,144 bytes, far below the 1,474,560 of the disk. Where the mount cannot be made,
  // the test is skipped.
  TmpfsMount small(temporary_, "256k");
  if (!small.Mounted()) GTEST_SKIP() << small.Reason();
  Write(drive_, Pattern(1474560, 'z'));
  RecordingHost host;
  DiskDuplicateJob job(&host, drive_);
  job.SetTemporaryFolder(temporary_);
  EXPECT_EQ(host.Run(job), Job::Outcome::kFailed);
  EXPECT_EQ(CountAlerts(host.Alerts(), "There is no room for an image of '" + drive_ + "'"), 1);
  EXPECT_TRUE(TemporaryFolderEmpty());
}

// A destination disk that is mounted is never written.
TEST_F(DiskDuplicateJobTest, RefusesAMountedDestination) {
  LoopDiskDrive drive(Temp(), 2, 4);
  if (!drive.Ready()) GTEST_SKIP() << drive.Reason();
  RecordingHost host;
  host.onMediumQuestion = [&](const char*, const char* text, const std::vector<std::string>&) {
    if (std::string(text) == "Insert destination disk.") drive.Insert(1);
    return 0;
  };
  DiskDuplicateJob job(&host, drive.Device());
  job.SetTemporaryFolder(temporary_);
  EXPECT_EQ(host.Run(job), Job::Outcome::kFailed);
  EXPECT_EQ(CountAlerts(host.Alerts(), "is mounted at '" + drive.MountPoint() + "'"), 1);
  EXPECT_TRUE(TemporaryFolderEmpty());
  drive.Eject();
  // The source did not reach the second disk; the check rests on the two images differing before
  // the run.
  EXPECT_NE(JobFixture::ReadFile(Temp() + "/disk1.img"),
            JobFixture::ReadFile(Temp() + "/disk0.img"));
}

}  // namespace
