// The verify after a restore on the run's worker threads: it names exactly
// the restored files that differ from their records and the records the
// medium no longer gives back, in medium order and with the texts and the
// progress of a pass on one thread; a cancel stops it at once, paused or not.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/JobTestSupport_testutil.h"
#include "jobs/RestoreJob.h"
#include "media/MediaTest_testutil.h"
#include "settings/GPreferences.h"
#include "store/DatabaseNames.h"
#include "store/FileListItem.h"

namespace fs = std::filesystem;

namespace {

const int32 kThreadCounts[] = {1, 15};

std::vector<std::string> AlertTexts(const std::vector<RecordedAlert>& alerts) {
  std::vector<std::string> texts;
  for (const RecordedAlert& alert : alerts) texts.push_back(alert.title + " " + alert.text);
  return texts;
}

// The threads of this process named `name`.
int ThreadsNamed(const std::string& name) {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
    std::string text;
    std::getline(comm, text);
    if (text == name) count++;
  }
  closedir(tasks);
  return count;
}

// Overwrites one byte of the file keeping its modification time, so that
// only its data tells it from its record.
void ChangeByteKeepingTime(const std::string& path, long at) {
  fs::file_time_type modified = fs::last_write_time(path);
  std::string contents = JobFixture::ReadFile(path);
  size_t place = at < 0 ? contents.size() - 1 : static_cast<size_t>(at);
  JobFixture::Overwrite(path, static_cast<int64>(place), std::string(1, contents[place] ^ 0x5A));
  fs::last_write_time(path, modified);
}

class RestoreVerifyTest : public JobFixture {
 protected:
  struct Run {
    Job::Outcome outcome = Job::Outcome::kRunning;
    int32 itemErrors = 0;
    std::vector<std::string> alerts;
    std::vector<int64> done;  // every ItemDone, restore and verify
    int workers = -1;         // "compress" threads when the verify began
    size_t doneAtCancel = 0;
  };

  // A tree of many small files and some longer ones, backed up compressed.
  std::string BackUpTree() {
    for (int folder = 0; folder < 5; folder++) {
      std::string dir = "d" + std::to_string(folder);
      MakeDirectory(dir);
      for (int i = 0; i < 40; i++)
        WriteFile(dir + "/f" + std::to_string(i),
                  PatternBytes(100 + (i * 997) % 20000, i % 2 == 0, folder * 100 + i));
    }
    WriteFile("d1/noted", PatternBytes(300, true, 6));
    EXPECT_TRUE(SetRawXattr(Tree() + "/d1/noted", "user.note", "before"));
    WriteFile("d2/long", PatternBytes(2 << 20, false, 9));
    WriteFile("d3/mode", PatternBytes(300, true, 7));
    EXPECT_EQ(symlink("f1", (Tree() + "/d4/link").c_str()), 0);
    AddTreeCatalog("Home");
    BackupRun backup = RunBackup("Home");
    EXPECT_EQ(backup.outcome, Job::Outcome::kCompleted);
    char list[256];
    EXPECT_EQ(MakeFilesName(list, "Home", backup.backupTime), B_OK);
    return list;
  }

  // Restores every entry of `event` into `destination` with verify on
  // `threads` threads; `verifying` runs when the verify begins, `named` on
  // every name the run shows after that.
  Run Restore(const std::string& event, const std::string& destination, int32 threads,
              std::function<void()> verifying,
              std::function<void(RecordingHost&, const std::string&)> named = nullptr) {
    RecordingHost host;
    Run run;
    bool begun = false;
    host.onLine = [&](RecordingHost&, JobLine line, const std::string& text) {
      if (!begun && line == JobLine::kOperation && text == "Currently verifying") {
        begun = true;
        run.workers = ThreadsNamed("compress");
        if (verifying) verifying();
      } else if (begun && line == JobLine::kNames && named) {
        named(host, text);
      }
    };
    std::vector<FileListItem*> items = RestoreItems(event);
    fs::create_directories(destination);
    RestoreJob job(&host, items, destination.c_str(), "Home", StoredEvent("Home", event).position,
                   true);
    job.SetThreads(threads);
    run.outcome = host.Run(job);
    run.itemErrors = job.ItemErrors();
    run.alerts = AlertTexts(host.Alerts());
    run.done = host.Done();
    return run;
  }
};

// After the restore and before its verify, restored files change (data,
// attribute, permissions, a link's text, one goes) and records on the
// medium are damaged (a magic, a payload, a record's structure); one long
// file is too long to be held ahead (the budget is 1 MiB) and is verified
// in place between the others. Every thread count says the same.
TEST_F(RestoreVerifyTest, NamesExactlyTheDamagedAndChangedFilesAsOneThreadDoes) {
  ASSERT_EQ(gBackupSettings.AddInt32("Read-ahead MiB", 1), B_OK);
  std::string event = BackUpTree();
  std::map<std::string, GFileEntry> entries = FileList(event);
  const std::string medium = MediaPath("disk.tbk");
  const std::string pristine = Temp() + "/pristine.tbk";
  fs::copy_file(medium, pristine);
  int64 mediumSize = static_cast<int64>(fs::file_size(medium));

  const std::vector<std::string> changed = {"d0/f3",   "d1/noted", "d2/long",
                                            "d3/mode", "d4/link",  "d4/f39"};
  const std::string gone = Tree() + "/d2/f7";
  // Records of files left alone, well before the medium's end (which the
  // restore leaves in the medium's buffer), in medium order.
  std::vector<std::string> early;
  for (auto& [stored, entry] : entries) {
    const std::string& path = stored;
    bool leftAlone = path != gone &&
                     std::none_of(changed.begin(), changed.end(), [&](const std::string& relative) {
                       return path == Tree() + "/" + relative;
                     });
    if (leftAlone && path.rfind(Tree() + "/d", 0) == 0 && path.find("/f") != std::string::npos &&
        entry.offset + (512 << 10) < mediumSize)
      early.push_back(path);
  }
  std::sort(early.begin(), early.end(), [&](const std::string& a, const std::string& b) {
    return entries[a].offset < entries[b].offset;
  });
  ASSERT_GE(early.size(), 60u);
  const std::string badMagic = early[10], badPayload = early[30], badStructure = early[50];

  std::vector<Run> runs;
  for (int32 threads : kThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    fs::copy_file(pristine, medium, fs::copy_options::overwrite_existing);
    std::string destination = Temp() + "/restore" + std::to_string(threads);
    std::string restored = destination + Tree() + "/";
    runs.push_back(Restore(event, destination, threads, [&] {
      ChangeByteKeepingTime(restored + "d0/f3", 0);
      ChangeByteKeepingTime(restored + "d2/long", (2 << 20) - 10);
      ChangeByteKeepingTime(restored + "d4/f39", -1);
      EXPECT_TRUE(SetRawXattr(restored + "d1/noted", "user.note", "after!"));
      EXPECT_EQ(chmod((restored + "d3/mode").c_str(), 0600), 0);
      EXPECT_EQ(unlink((restored + "d4/link").c_str()), 0);
      EXPECT_EQ(symlink("f2", (restored + "d4/link").c_str()), 0);
      EXPECT_EQ(unlink((destination + gone).c_str()), 0);
      Overwrite(medium, entries[badMagic].offset, "\x5A");
      int64 data = entries[badPayload].offset + 16 + 4 + (int64)badPayload.size() + 1 + 40;
      Overwrite(medium, data + 2, std::string(4, '\xA5'));
      Overwrite(medium, entries[badStructure].offset + 16, std::string(4, '\x7F'));
    }));
    const Run& run = runs.back();
    EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
    EXPECT_EQ(run.workers, threads > 1 ? threads : 0);

    std::vector<std::string> named = {badMagic, badPayload, badStructure, gone};
    for (const std::string& relative : changed) named.push_back(Tree() + "/" + relative);
    std::sort(named.begin(), named.end(), [&](const std::string& a, const std::string& b) {
      return entries[a].offset < entries[b].offset;
    });
    std::vector<std::string> expected;
    for (const std::string& path : named) {
      if (path == badMagic)
        expected.push_back("Error: There was an error with the backup Media item. " + path +
                           ": no file record starts at its place on the medium.");
      else
        expected.push_back("Error: Error verifying file: " + destination + path + ".");
    }
    EXPECT_EQ(run.alerts, expected);
    EXPECT_EQ(run.itemErrors, static_cast<int32>(named.size()));
  }
  // The progress, restore and verify, to the byte.
  EXPECT_EQ(runs[1].done, runs[0].done);
}

// A cancel while the verify runs, and one while it is paused, end the run
// at the entry where it came: nothing is told after it.
TEST_F(RestoreVerifyTest, CancelStopsTheVerifyAtOnceEvenWhenPaused) {
  std::string event = BackUpTree();
  for (bool pausedFirst : {false, true}) {
    for (int32 threads : kThreadCounts) {
      SCOPED_TRACE(std::to_string(threads) + " threads" + (pausedFirst ? ", paused" : ""));
      std::string destination =
          Temp() + "/cancel" + std::to_string(threads) + (pausedFirst ? "p" : "");
      int names = 0;
      size_t doneAtCancel = 0;
      Run run = Restore(
          event, destination, threads,
          [&] { ChangeByteKeepingTime(destination + Tree() + "/d4/f39", 0); },
          [&](RecordingHost& host, const std::string&) {
            if (++names != 20) return;
            if (pausedFirst) host.SetPaused(true);
            doneAtCancel = host.Done().size();
            host.PressCancel();
          });
      EXPECT_EQ(run.outcome, Job::Outcome::kCanceled);
      EXPECT_EQ(names, 20);
      // The entry in hand when the cancel came may still be told.
      EXPECT_LE(run.done.size(), doneAtCancel + 1);
      EXPECT_TRUE(run.alerts.empty()) << run.alerts[0];
    }
  }
}

}  // namespace
