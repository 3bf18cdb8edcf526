// The verify pass after a backup on the run's worker threads: it names
// exactly the entries that differ from their records, in the order the
// records lie, and meets a failing medium as a pass on one thread does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "jobs/BackupJob.h"
#include "jobs/JobTestSupport_testutil.h"
#include "media/ChunkedCompressor.h"
#include "media/FaultyIO_testutil.h"
#include "media/FileBacker.h"
#include "media/MediaTest_testutil.h"
#include "platform/Path.h"
#include "settings/GPreferences.h"
#include "store/DatabaseNames.h"
#include "store/GMedia.h"

namespace {

const int32 kThreadCounts[] = {1, 15};

std::string FilesName(const std::string& catalog, int32 time) {
  char name[256];
  EXPECT_EQ(MakeFilesName(name, catalog.c_str(), time), B_OK);
  return name;
}

std::vector<std::string> AlertTexts(const std::vector<RecordedAlert>& alerts) {
  std::vector<std::string> texts;
  for (const RecordedAlert& alert : alerts) texts.push_back(alert.title + " " + alert.text);
  return texts;
}

// Overwrites one byte of the file and gives it back its modification time,
// so that only its data tells it from its record.
void ChangeByteKeepingTime(const std::string& path, long at) {
  std::filesystem::file_time_type modified = std::filesystem::last_write_time(path);
  FILE* file = fopen(path.c_str(), "r+");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(fseek(file, at, at < 0 ? SEEK_END : SEEK_SET), 0);
  int old = fgetc(file);
  ASSERT_EQ(fseek(file, -1, SEEK_CUR), 0);
  fputc(old ^ 0x5A, file);
  fclose(file);
  std::filesystem::last_write_time(path, modified);
}

class VerifyPassTest : public JobFixture {
 protected:
  // A full backup with verify of the tree on `threads` threads; `changes`
  // runs when the verify pass begins, once every record is written out (the
  // medium flushed) and before the first is read back.
  BackupRun Run(const std::string& name, int32 threads, bool compressed,
                std::function<void()> changes, std::function<void(FileBacker*)> prepare = nullptr) {
    std::string media = "m" + name;
    AddTreeCatalog(name.c_str(), compressed, true, media.c_str());
    return RunBackup(name.c_str(), false, [&](BackupJob& job, RecordingHost& host) {
      job.SetCompressionThreads(threads);
      if (prepare) UsePreparedFileMedia(&job, prepare);
      host.onLine = [changes, begun = false, changed = false](RecordingHost&, JobLine line,
                                                              const std::string& text) mutable {
        if (line == JobLine::kOperation && text == "Currently verifying") begun = true;
        // The pass names each entry before it reads its record.
        if (begun && !changed && line == JobLine::kNames) {
          changed = true;
          changes();
        }
      };
    });
  }
};

// Many sound entries and some that change once written, at different places
// and in different ways; one long file is too long to be held ahead (the
// read-ahead budget is 1 MiB) and is verified in place between the others.
TEST_F(VerifyPassTest, NamesExactlyTheChangedEntriesInStreamOrder) {
  ASSERT_EQ(gBackupSettings.AddInt32("Read-ahead MiB", 1), B_OK);
  int run = 0;
  for (bool compressed : {false, true}) {
    for (int32 threads : kThreadCounts) {
      std::string name = "V" + std::to_string(run++);
      SCOPED_TRACE(name + (compressed ? " compressed, " : " plain, ") + std::to_string(threads) +
                   " threads");
      std::filesystem::remove_all(Tree());
      std::filesystem::create_directory(Tree());
      for (int folder = 0; folder < 6; folder++) {
        std::string dir = "d" + std::to_string(folder);
        MakeDirectory(dir);
        for (int i = 0; i < 40; i++)
          WriteFile(dir + "/f" + std::to_string(i),
                    PatternBytes(100 + (i * 997) % 20000, i % 2 == 0, folder * 100 + i));
      }
      WriteFile("d1/first", PatternBytes(5000, true, 1));
      WriteFile("d2/middle", PatternBytes(200000, false, 2));
      WriteFile("d3/last", PatternBytes(70000, true, 3));
      WriteFile("d3/grown", PatternBytes(3000, true, 4));
      WriteFile("d4/shrunk", PatternBytes(3000, false, 5));
      WriteFile("d4/noted", PatternBytes(300, true, 6));
      ASSERT_TRUE(SetRawXattr(Tree() + "/d4/noted", "user.note", "before"));
      WriteFile("d5/mode", PatternBytes(300, true, 7));
      WriteFile("d5/gone", PatternBytes(300, true, 8));
      ASSERT_EQ(symlink("f1", (Tree() + "/d5/link").c_str()), 0);
      WriteFile("d2/long", PatternBytes(3 << 20, false, 9));
      WriteFile("d4/long-sound", PatternBytes(2 << 20, false, 10));
      WriteFile("zz-after", PatternBytes(4000, true, 11));

      std::vector<std::string> changed = {"d1/first",  "d2/middle", "d3/last", "d3/grown",
                                          "d4/shrunk", "d4/noted",  "d5/mode", "d5/gone",
                                          "d5/link",   "d2/long",   "d0/f17"};
      BackupRun result = Run(name, threads, compressed, [&] {
        std::string tree = Tree() + "/";
        ChangeByteKeepingTime(tree + "d1/first", 0);
        ChangeByteKeepingTime(tree + "d2/middle", 100000);
        ChangeByteKeepingTime(tree + "d3/last", -1);
        ChangeByteKeepingTime(tree + "d2/long", (3 << 20) - 10);
        ChangeByteKeepingTime(tree + "d0/f17", 5);
        std::filesystem::file_time_type modified =
            std::filesystem::last_write_time(tree + "d3/grown");
        FILE* file = fopen((tree + "d3/grown").c_str(), "a");
        fputc('+', file);
        fclose(file);
        std::filesystem::last_write_time(tree + "d3/grown", modified);
        std::filesystem::resize_file(tree + "d4/shrunk", 2999);
        EXPECT_TRUE(SetRawXattr(tree + "d4/noted", "user.note", "after!"));
        EXPECT_EQ(chmod((tree + "d5/mode").c_str(), 0600), 0);
        EXPECT_EQ(unlink((tree + "d5/gone").c_str()), 0);
        EXPECT_EQ(unlink((tree + "d5/link").c_str()), 0);
        EXPECT_EQ(symlink("f2", (tree + "d5/link").c_str()), 0);
      });
      EXPECT_EQ(result.outcome, Job::Outcome::kCompleted);
      std::map<std::string, GFileEntry> entries = FileList(FilesName(name, result.backupTime));
      std::vector<std::string> paths;
      for (const std::string& relative : changed) {
        paths.push_back(Tree() + "/" + relative);
        ASSERT_EQ(entries.count(paths.back()), 1u) << relative;
      }
      std::sort(paths.begin(), paths.end(), [&](const std::string& a, const std::string& b) {
        return entries[a].offset < entries[b].offset;
      });
      std::vector<std::string> expected;
      for (const std::string& path : paths)
        expected.push_back("Error: Error verifying file: " + path + ".");
      EXPECT_EQ(AlertTexts(result.alerts), expected);
      EXPECT_EQ(result.itemErrors, static_cast<int32>(changed.size()));
    }
  }
}

// The backup file fails every read from some way into the verify pass: the
// pass names the entry it was reading and then each record it could not
// reach, as a pass on one thread does, and the run ends the same way.
TEST_F(VerifyPassTest, AMediumFailingMidPassEndsItAsOnOneThread) {
  for (int folder = 0; folder < 4; folder++) {
    MakeDirectory("d" + std::to_string(folder));
    for (int i = 0; i < 30; i++)
      WriteFile("d" + std::to_string(folder) + "/f" + std::to_string(i),
                PatternBytes(40000 + i * 1000, false, folder * 100 + i));
  }
  std::vector<BackupRun> runs;
  for (int32 threads : kThreadCounts) {
    FaultyIO* faulty = nullptr;
    auto prepare = [&faulty](FileBacker* medium) {
      medium->SetMediumWrapper([&faulty](BPositionIO* file) {
        auto wrapped = std::make_unique<FaultyIO>(file);
        faulty = wrapped.get();
        return std::unique_ptr<BPositionIO>(std::move(wrapped));
      });
    };
    runs.push_back(Run(
        "F" + std::to_string(threads), threads, true,
        [&faulty] {
          ASSERT_NE(faulty, nullptr);
          faulty->FailReadsAfter(faulty->BytesRead() + (2 << 20) + 12345, EIO);
        },
        prepare));
  }
  const BackupRun& serial = runs[0];
  ASSERT_GE(serial.alerts.size(), 2u);
  EXPECT_EQ(serial.alerts[0].text.rfind("Error verifying file: " + Tree() + "/", 0), 0u)
      << serial.alerts[0].text;
  for (size_t i = 1; i < runs.size(); i++) {
    EXPECT_EQ(runs[i].outcome, serial.outcome);
    EXPECT_EQ(runs[i].itemErrors, serial.itemErrors);
    EXPECT_EQ(AlertTexts(runs[i].alerts), AlertTexts(serial.alerts));
  }
}

// Text and random bytes by turns, compressing to about half; with 00 00 ff ff
// strewn in, the stored payload holds markers that end no chunk.
std::string LongBytes(size_t length, uint32 seed, bool markers) {
  std::string bytes;
  while (bytes.size() < length) {
    bytes += PatternBytes(2048, true, seed);
    std::string random = PatternBytes(2048, false, seed++);
    if (markers) random.replace(100, 4, std::string("\x00\x00\xff\xff", 4));
    bytes += random;
  }
  bytes.resize(length);
  return bytes;
}

// Where the stored record of the file at `path` lies in the backup file: its
// path, stored near the record's start; -1 when it is not there.
long RecordPathAt(const std::string& backupFile, const std::string& path) {
  std::string bytes = JobFixture::ReadFile(backupFile);
  size_t at = bytes.find(path + std::string(1, '\0'));
  return at == std::string::npos ? -1 : static_cast<long>(at);
}

// Long compressed files, whose records a pass on many threads inflates in
// pieces at once: a file changed in its 3rd chunk, a record damaged or cut
// short on the medium, and sound files (one whose stored bytes hold markers
// that end no chunk) are told exactly as a pass on one thread tells them.
TEST_F(VerifyPassTest, LongCompressedRecordsAreToldAsOnOneThread) {
  const size_t kChunk = kParallelChunkSize;
  WriteFile("a-short", PatternBytes(5000, true, 1));
  WriteFile("long", LongBytes(5 * kChunk + 777, 2, false));
  WriteFile("markers", LongBytes(3 * kChunk + 5, 3, true));
  const std::string longPath = Tree() + "/long";
  struct Case {
    const char* what;
    std::function<void(const std::string& backupFile)> change;
    bool named;  // the long file is named
  } cases[] = {
      {"all sound", [](const std::string&) {}, false},
      {"the file changed in its 3rd chunk",
       [&](const std::string&) { ChangeByteKeepingTime(longPath, 2 * kChunk + 4321); }, true},
      {"a byte flipped in a middle chunk on the medium",
       [&](const std::string& backupFile) {
         long at = RecordPathAt(backupFile, longPath);
         ASSERT_GE(at, 0);
         ChangeByteKeepingTime(backupFile, at + static_cast<long>(3 * kChunk / 2));
       },
       true},
      {"the record cut short on the medium",
       [&](const std::string& backupFile) {
         long at = RecordPathAt(backupFile, longPath);
         ASSERT_GE(at, 0);
         std::filesystem::resize_file(backupFile, static_cast<uintmax_t>(at) + 3 * kChunk / 2);
       },
       true},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BackupRun> runs;
    for (int32 threads : kThreadCounts) {
      std::string name = "L" + std::to_string(run++);
      std::string backupFile = MediaPath(("m" + name + ".tbk").c_str());
      runs.push_back(Run(name, threads, true, [&] { c.change(backupFile); }));
    }
    const BackupRun& serial = runs[0];
    EXPECT_EQ(CountAlerts(serial.alerts, "Error verifying file: " + longPath + "."),
              c.named ? 1 : 0);
    if (!c.named) {
      EXPECT_TRUE(serial.alerts.empty());
    }
    for (size_t i = 1; i < runs.size(); i++) {
      EXPECT_EQ(runs[i].outcome, serial.outcome);
      EXPECT_EQ(runs[i].itemErrors, serial.itemErrors);
      EXPECT_EQ(AlertTexts(runs[i].alerts), AlertTexts(serial.alerts));
    }
  }
}

// Short records, which a pass on many threads reads off the medium on its
// workers: damage to one, or a medium cut short in one or where one begins,
// is told as a pass on one thread tells it, with the same progress.
TEST_F(VerifyPassTest, ShortRecordsDamagedOnTheMediumAreToldAsOnOneThread) {
  for (int folder = 0; folder < 3; folder++) {
    MakeDirectory("d" + std::to_string(folder));
    for (int i = 0; i < 40; i++)
      WriteFile("d" + std::to_string(folder) + "/f" + std::to_string(i),
                PatternBytes(100 + (i * 997) % 20000, i % 2 == 0, folder * 100 + i));
  }
  // Random bytes, stored as they are: 2000 bytes into its record lie in
  // its payload.
  const std::string damaged = Tree() + "/d1/f9";
  auto recordAt = [&](const std::string& backupFile) {
    long at = RecordPathAt(backupFile, damaged);
    EXPECT_GE(at, 20);
    return at - 20;  // the magic and the path's length come first
  };
  struct Case {
    const char* what;
    std::function<void(const std::string& backupFile)> change;
  } cases[] = {
      {"a byte of its payload flipped",
       [&](const std::string& backupFile) {
         ChangeByteKeepingTime(backupFile, recordAt(backupFile) + 2000);
       }},
      {"its magic damaged",
       [&](const std::string& backupFile) {
         ChangeByteKeepingTime(backupFile, recordAt(backupFile) + 3);
       }},
      {"the medium cut in its payload",
       [&](const std::string& backupFile) {
         std::filesystem::resize_file(backupFile,
                                      static_cast<uintmax_t>(recordAt(backupFile) + 2000));
       }},
      {"the medium cut where it begins",
       [&](const std::string& backupFile) {
         std::filesystem::resize_file(backupFile, static_cast<uintmax_t>(recordAt(backupFile)));
       }},
  };
  int run = 0;
  for (bool compressed : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (compressed ? ", compressed" : ", plain"));
      std::vector<BackupRun> runs;
      for (int32 threads : kThreadCounts) {
        std::string name = "S" + std::to_string(run++);
        std::string backupFile = MediaPath(("m" + name + ".tbk").c_str());
        runs.push_back(Run(name, threads, compressed, [&] { c.change(backupFile); }));
      }
      const BackupRun& serial = runs[0];
      EXPECT_GE(serial.itemErrors, 1);
      EXPECT_FALSE(serial.alerts.empty());
      for (size_t i = 1; i < runs.size(); i++) {
        EXPECT_EQ(runs[i].outcome, serial.outcome);
        EXPECT_EQ(runs[i].itemErrors, serial.itemErrors);
        EXPECT_EQ(AlertTexts(runs[i].alerts), AlertTexts(serial.alerts));
        EXPECT_EQ(runs[i].done, serial.done);
      }
    }
  }
}

}  // namespace
