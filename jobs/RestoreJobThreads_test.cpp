// A restore whose files are written on the run's worker threads: on 15
// threads it restores what one thread restores, node for node (data,
// holes, attributes, owner, permissions, times, hard links, files and links
// planted where files go), and says the same in the same order, with the
// same progress; files on a full file system are named in medium order and
// none is left behind cut short; a cancel leaves no file that is not whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "jobs/JobTestSupport_testutil.h"
#include "jobs/RestoreJob.h"
#include "media/MediaTest_testutil.h"
#include "platform/TmpfsMount_testutil.h"
#include "store/DatabaseNames.h"
#include "store/FileListItem.h"

namespace fs = std::filesystem;

namespace {

const int32 kThreadCounts[] = {1, 15};

// Every node below a folder as a restore leaves it: kind, permissions,
// owner, modification time to the nanosecond, data, link text, attributes,
// and which names share a node.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> nodes;
  std::map<ino_t, std::string> firstNames;
  for (const std::string& relative : WalkTree(root)) {
    std::string path = root + "/" + relative;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    NodeView view = ViewNode(path);
    std::string state = std::to_string(st.st_mode) + ":" + std::to_string(st.st_uid) + "." +
                        std::to_string(st.st_gid) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + ":" + view.data + ":" + view.linkText;
    for (const auto& [name, value] : view.xattrs) state += ":" + name + "=" + value;
    if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
      auto first = firstNames.emplace(st.st_ino, relative).first;
      state += ":node of " + first->second;
    }
    nodes[relative] = state;
  }
  return nodes;
}

class RestoreThreadsTest : public JobFixture, public ::testing::WithParamInterface<bool> {
 protected:
  struct Run {
    Job::Outcome outcome = Job::Outcome::kRunning;
    int32 itemErrors = 0;
    std::vector<std::string> alerts;
    std::vector<int64> done;
    std::map<std::string, std::string> restored;  // Snapshot of the tree's place
  };

  // Small files of many sizes, permissions, times and attributes between
  // folders, a sparse one, two names of one node, a link and a file longer
  // than what the workers are handed.
  std::string BackUpTree(bool compressed) {
    for (int folder = 0; folder < 6; folder++) {
      std::string dir = "d" + std::to_string(folder);
      MakeDirectory(dir);
      for (int i = 0; i < 60; i++) {
        std::string file = dir + "/f" + std::to_string(i);
        WriteFile(file, PatternBytes((i * 1543) % 30000, i % 3 != 0, folder * 100 + i),
                  1500000000 + folder * 1000 + i);
        if (i % 7 == 0) {
          EXPECT_TRUE(SetRawXattr(Tree() + "/" + file, "user.n", file));
        }
        const mode_t modes[] = {0644, 0600, 0755, 0400, 0640};
        EXPECT_EQ(chmod((Tree() + "/" + file).c_str(), modes[i % 5]), 0);
      }
    }
    std::string sparse(512 << 10, '\0');
    sparse.replace(0, 4096, PatternBytes(4096, false, 3));
    sparse.replace(sparse.size() - 4096, 4096, PatternBytes(4096, false, 4));
    WriteFile("d1/sparse", sparse);
    WriteFile("d2/long", PatternBytes(3 << 20, true, 5));
    WriteFile("d0/linked", PatternBytes(5000, true, 6));
    EXPECT_EQ(link((Tree() + "/d0/linked").c_str(), (Tree() + "/d3/linked").c_str()), 0);
    EXPECT_EQ(symlink("f1", (Tree() + "/d4/link").c_str()), 0);
    EXPECT_EQ(chmod((Tree() + "/d5").c_str(), 0500), 0);
    AddTreeCatalog("Home", compressed);
    BackupRun backup = RunBackup("Home");
    EXPECT_EQ(backup.outcome, Job::Outcome::kCompleted);
    EXPECT_EQ(chmod((Tree() + "/d5").c_str(), 0755), 0);
    char list[256];
    EXPECT_EQ(MakeFilesName(list, "Home", backup.backupTime), B_OK);
    return list;
  }

  Run Restore(const std::string& event, const std::string& destination, int32 threads,
              std::function<void(RecordingHost&, const std::string&)> named = nullptr) {
    RecordingHost host;
    if (named)
      host.onLine = [&](RecordingHost& recording, JobLine line, const std::string& text) {
        if (line == JobLine::kNames) named(recording, text);
      };
    std::vector<FileListItem*> items = RestoreItems(event);
    fs::create_directories(destination);
    RestoreJob job(&host, items, destination.c_str(), "Home", StoredEvent("Home", event).position,
                   false);
    job.SetThreads(threads);
    Run run;
    run.outcome = host.Run(job);
    run.itemErrors = job.ItemErrors();
    for (const RecordedAlert& alert : host.Alerts())
      run.alerts.push_back(alert.title + " " + alert.text);
    run.done = host.Done();
    run.restored = Snapshot(destination + Tree());
    return run;
  }

  // The offset of the payload of the record of `path`.
  static int64 PayloadOffset(const GFileEntry& entry, const std::string& path) {
    return entry.offset + 16 + 4 + static_cast<int64>(path.size()) + 1 + 40;
  }
};

// Files planted where the restore goes (a plain file, a link to a file
// outside, a read-only file) are replaced, never written through; a record
// damaged on the medium is named and leaves nothing behind.
TEST_P(RestoreThreadsTest, ManyThreadsRestoreAndSayWhatOneThreadDoes) {
  bool compressed = GetParam();
  std::string event = BackUpTree(compressed);
  std::map<std::string, GFileEntry> entries = FileList(event);
  const std::string damaged = Tree() + "/d3/f20";
  Overwrite(MediaPath("disk.tbk"), PayloadOffset(entries[damaged], damaged) + 5,
            std::string(3, '\x5A'));
  const std::string outside = Temp() + "/outside";
  WriteBytes(outside, "untouched");

  std::vector<Run> runs;
  for (int32 threads : kThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::string destination = Temp() + "/restore" + std::to_string(threads);
    std::string place = destination + Tree();
    fs::create_directories(place + "/d1");
    fs::create_directories(place + "/d2");
    EXPECT_EQ(symlink(outside.c_str(), (place + "/d1/f5").c_str()), 0);
    std::string planted = place + "/d2/f6";
    WriteBytes(planted,
               "an older file of that name, longer than the new one " + std::string(40000, 'x'));
    EXPECT_EQ(chmod(planted.c_str(), 0400), 0);
    runs.push_back(Restore(event, destination, threads));
    const Run& run = runs.back();
    EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
    EXPECT_EQ(ReadFile(outside), "untouched");
    ASSERT_EQ(run.alerts.size(), 2u);
    EXPECT_NE(run.alerts[0].find(damaged), std::string::npos) << run.alerts[0];
    EXPECT_EQ(run.alerts[1], "Error: 1 entry could not be restored.");
    EXPECT_EQ(run.restored.count("d3/f20"), 0u);

    std::map<std::string, std::string> expected = Snapshot(Tree());
    expected.erase("d3/f20");
    expected.erase("d5");  // its permissions were opened up after the backup
    std::map<std::string, std::string> restored = run.restored;
    ASSERT_EQ(restored.count("d5"), 1u);
    restored.erase("d5");
    EXPECT_EQ(restored, expected);
    struct stat sparse;
    ASSERT_EQ(stat((place + "/d1/sparse").c_str(), &sparse), 0);
    EXPECT_LT(sparse.st_blocks * 512, 256 << 10) << "the hole was written out";
  }
  EXPECT_EQ(runs[1].alerts, runs[0].alerts);
  EXPECT_EQ(runs[1].itemErrors, runs[0].itemErrors);
  EXPECT_EQ(runs[1].done, runs[0].done);
  EXPECT_EQ(runs[1].restored, runs[0].restored);
}

// A cancel while files are being written: every file that is there is
// whole, and every entry told done is there.
TEST_P(RestoreThreadsTest, ACancelLeavesOnlyWholeFiles) {
  std::string event = BackUpTree(GetParam());
  std::map<std::string, std::string> source = Snapshot(Tree());
  for (int32 threads : kThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::string destination = Temp() + "/cancel" + std::to_string(threads);
    int names = 0;
    Run run = Restore(event, destination, threads, [&](RecordingHost& host, const std::string&) {
      if (++names == 150) host.PressCancel();
    });
    EXPECT_EQ(run.outcome, Job::Outcome::kCanceled);
    EXPECT_TRUE(run.alerts.empty()) << run.alerts[0];
    ASSERT_GT(run.restored.size(), 100u);
    ASSERT_LT(run.restored.size(), source.size());
    for (const auto& [relative, state] : run.restored) {
      struct stat st;
      ASSERT_EQ(lstat((Tree() + "/" + relative).c_str(), &st), 0) << relative;
      // Folders get their times and permissions at the end of a whole run.
      if (S_ISDIR(st.st_mode)) continue;
      EXPECT_EQ(state, source[relative]) << relative;
    }
    // The tree's own folder came first; every node below it was told.
    EXPECT_EQ(run.done.size(), run.restored.size() + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Compression, RestoreThreadsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Compressed" : "Raw";
                         });

// A backup file cut inside the last record's attributes: the file keeps its
// data and metadata and is named as restored without them, on every thread
// count alike.
TEST_F(RestoreThreadsTest, AttributesTheMediumCannotGiveBackAreNamedAndTheDataStays) {
  for (int i = 0; i < 30; i++) {
    std::string file = "f" + std::to_string(10 + i);
    WriteFile(file, PatternBytes(2000 + 100 * i, true, i));
    EXPECT_TRUE(SetRawXattr(Tree() + "/" + file, "user.n", file));
  }
  AddTreeCatalog("Home", false);
  BackupRun backup = RunBackup("Home");
  ASSERT_EQ(backup.outcome, Job::Outcome::kCompleted);
  char event[256];
  ASSERT_EQ(MakeFilesName(event, "Home", backup.backupTime), B_OK);
  std::map<std::string, GFileEntry> entries = FileList(event);
  // The record the medium holds last.
  std::string last;
  for (const auto& [path, entry] : entries)
    if (last.empty() || entry.offset > entries[last].offset) last = path;
  int64 attributes = PayloadOffset(entries[last], last) + static_cast<int64>(ReadFile(last).size());
  fs::resize_file(MediaPath("disk.tbk"), static_cast<uintmax_t>(attributes + 6));

  std::vector<Run> runs;
  for (int32 threads : kThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::string destination = Temp() + "/cut" + std::to_string(threads);
    runs.push_back(Restore(event, destination, threads));
    const Run& run = runs.back();
    ASSERT_EQ(run.alerts.size(), 2u);
    EXPECT_EQ(run.alerts[0].rfind("Error: There was an error with the backup Media item. The "
                                  "attributes of " +
                                      last + " cannot be read: ",
                                  0),
              0u)
        << run.alerts[0];
    EXPECT_NE(run.alerts[0].find("; it is restored without them."), std::string::npos);
    EXPECT_EQ(ReadFile(destination + last), ReadFile(last));
    EXPECT_EQ(run.restored.size(), 30u);
  }
  EXPECT_EQ(runs[1].alerts, runs[0].alerts);
  EXPECT_EQ(runs[1].restored, runs[0].restored);
}

// Restoring onto a file system that fills up: every file that does not fit
// is named, in medium order, as removed, and every other one is whole.
TEST_F(RestoreThreadsTest, AFullFileSystemNamesEveryFileLeftOutInMediumOrder) {
  for (int i = 0; i < 120; i++)
    WriteFile("f" + std::to_string(1000 + i), PatternBytes(4000 + (i * 3911) % 40000, false, i));
  AddTreeCatalog("Home", false);
  BackupRun backup = RunBackup("Home");
  ASSERT_EQ(backup.outcome, Job::Outcome::kCompleted);
  char event[256];
  ASSERT_EQ(MakeFilesName(event, "Home", backup.backupTime), B_OK);
  std::map<std::string, GFileEntry> entries = FileList(event);

  for (int32 threads : kThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::string destination = Temp() + "/full" + std::to_string(threads);
    TmpfsMount tmpfs(destination, "1m");
    if (!tmpfs.Mounted()) GTEST_SKIP() << tmpfs.Reason();
    Run run = Restore(event, destination, threads);
    EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
    ASSERT_GE(run.alerts.size(), 2u);
    std::vector<int64> namedOffsets;
    const std::string prefix = "Error: Could not restore " + destination;
    const std::string reason = ": No space left on device. The incomplete file was removed.";
    for (size_t i = 0; i + 1 < run.alerts.size(); i++) {
      const std::string& text = run.alerts[i];
      ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
      ASSERT_GT(text.size(), reason.size());
      ASSERT_EQ(text.substr(text.size() - reason.size()), reason) << text;
      std::string stored = text.substr(prefix.size(), text.size() - reason.size() - prefix.size());
      ASSERT_EQ(entries.count(stored), 1u) << stored;
      namedOffsets.push_back(entries[stored].offset);
      EXPECT_FALSE(fs::exists(destination + stored)) << stored;
    }
    EXPECT_TRUE(std::is_sorted(namedOffsets.begin(), namedOffsets.end()));
    EXPECT_EQ(run.alerts.back(),
              "Error: " + std::to_string(namedOffsets.size()) + " entries could not be restored.");
    EXPECT_EQ(run.itemErrors, static_cast<int32>(namedOffsets.size()));
    for (const auto& [relative, state] : run.restored)
      EXPECT_EQ(ReadFile(destination + Tree() + "/" + relative), ReadFile(Tree() + "/" + relative))
          << relative;
    EXPECT_EQ(run.restored.size() + namedOffsets.size(), 120u);
  }
}

}  // namespace
