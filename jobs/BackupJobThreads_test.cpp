// Backup runs on several threads: records made ahead on the
// workers reach the medium in walk order, byte for byte as a run on one
// thread writes them (files up to the chunking size), long files are
// compressed in chunks that every reader inflates, and faults, cancel and
// the file list come out as in a run on one thread.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jobs/BackupJob.h"
#include "jobs/JobTestSupport_testutil.h"
#include "media/ChunkedCompressor.h"
#include "media/FaultyIO_testutil.h"
#include "media/FileBacker.h"
#include "media/MediaTest_testutil.h"
#include "media/MidReadSource_testutil.h"
#include "platform/Errors.h"
#include "platform/Path.h"
#include "settings/GPreferences.h"
#include "store/DatabaseNames.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"

namespace {

const int32 kThreadCounts[] = {1, 2, 15};

// A record's start, read from the medium's bytes: its path and, for a
// regular file, its stored payload.
struct RawRecord {
  std::string path;
  uint32 mode = 0;
  int64 size = 0;
  bool storedRaw = false;  // kStoredRawFlag
  std::string payload;
};

uint32 U32At(const std::string& bytes, size_t at) {
  uint32 value = 0;
  memcpy(&value, bytes.data() + at, sizeof(value));
  return value;
}

int64 I64At(const std::string& bytes, size_t at) {
  int64 value = 0;
  memcpy(&value, bytes.data() + at, sizeof(value));
  return value;
}

RawRecord RecordAt(const std::string& medium, off_t offset) {
  RawRecord record;
  size_t at = static_cast<size_t>(offset) + 16;  // behind the fileMagicHeader
  uint32 nameLength = U32At(medium, at);
  record.path = medium.substr(at + 4, nameLength - 1);
  size_t info = at + 4 + nameLength;
  record.mode = U32At(medium, info);
  record.size = I64At(medium, info + 12);
  int64 stored = I64At(medium, info + 20);
  record.storedRaw = stored < 0;
  stored &= INT64_MAX;
  if ((record.mode & 0xF000) == 0x8000)
    record.payload = medium.substr(info + 40, static_cast<size_t>(stored));
  return record;
}

// Plain zlib, as a reader of the stream that knows nothing of this code:
// one inflate over all the stored bytes.
std::string Inflate(const std::string& payload) {
  if (payload.empty()) return "";
  z_stream zstream;
  memset(&zstream, 0, sizeof(zstream));
  EXPECT_EQ(inflateInit(&zstream), Z_OK);
  std::string out;
  std::vector<char> buffer(1 << 16);
  zstream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
  zstream.avail_in = static_cast<uInt>(payload.size());
  int result = Z_OK;
  do {
    zstream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    zstream.avail_out = static_cast<uInt>(buffer.size());
    result = inflate(&zstream, Z_SYNC_FLUSH);
    out.append(buffer.data(), buffer.size() - zstream.avail_out);
  } while (result == Z_OK && (zstream.avail_in > 0 || zstream.avail_out == 0));
  // The stream is never finished: no end marker, no trailer.
  EXPECT_TRUE(result == Z_OK || result == Z_BUF_ERROR) << result;
  EXPECT_EQ(zstream.avail_in, 0u);
  inflateEnd(&zstream);
  return out;
}

std::string FilesName(const std::string& catalog, int32 time) {
  char name[256];
  EXPECT_EQ(MakeFilesName(name, catalog.c_str(), time), B_OK);
  return name;
}

// Where the file list puts each path: (media number, offset).
std::map<std::string, std::pair<uint32, off_t>> Places(
    const std::map<std::string, GFileEntry>& entries) {
  std::map<std::string, std::pair<uint32, off_t>> places;
  for (const auto& [path, entry] : entries) places[path] = {entry.mediaNumber, entry.offset};
  return places;
}

class BackupJobThreadsTest : public JobFixture {
 protected:
  // What one run left: its file list, its medium's bytes behind the backup
  // set's header, and what it showed.
  struct Result {
    BackupRun run;
    std::map<std::string, GFileEntry> entries;
    std::string medium;
    std::string records;  // the medium behind the header
  };

  // Runs the catalog "T<threads>" (names of one length, so that the headers
  // are alike) over the tree on `threads` threads; `prepare` sets up the
  // file medium's seams.
  Result Run(int32 threads, std::function<void(FileBacker*)> prepare = nullptr,
             std::function<void(RecordingHost&)> host = nullptr, bool verify = false,
             const std::string& suffix = "", bool compressed = true) {
    char name[16];
    snprintf(name, sizeof(name), "T%02d%s", threads, suffix.c_str());
    std::string media = std::string("m") + name;
    AddTreeCatalog(name, compressed, verify, media.c_str());
    Result result;
    result.run = RunBackup(name, false, [&](BackupJob& job, RecordingHost& recording) {
      job.SetCompressionThreads(threads);
      if (prepare) UsePreparedFileMedia(&job, prepare);
      if (host) host(recording);
    });
    result.entries = FileList(FilesName(name, result.run.backupTime));
    result.medium = ReadFile(MediaPath((media + ".tbk").c_str()));
    off_t first = -1;
    for (const auto& [path, entry] : result.entries) {
      if (first < 0 || entry.offset < first) first = entry.offset;
    }
    if (first >= 0) result.records = result.medium.substr(static_cast<size_t>(first));
    return result;
  }

  // Times that a read does not move (relatime moves an access time only
  // when it is not after the modification and the change time), so that
  // every run sees the same status.
  void SettleTimes() {
    time_t now = time(nullptr);
    for (const auto& node : std::filesystem::recursive_directory_iterator(Tree()))
      ::SetTimes(node.path().string(), now + 3600, now - 7200);
    ::SetTimes(Tree(), now + 3600, now - 7200);
  }

  // Every regular file's record inflates, with plain zlib, to the file.
  void ExpectRecordsInflateToTheFiles(const Result& result) {
    for (const auto& [path, entry] : result.entries) {
      RawRecord record = RecordAt(result.medium, entry.offset);
      ASSERT_EQ(record.path, path);
      if ((record.mode & 0xF000) != 0x8000) continue;
      SCOPED_TRACE(path);
      std::string data = ReadFile(path);
      EXPECT_EQ(record.size, static_cast<int64>(data.size()));
      EXPECT_TRUE((record.storedRaw ? record.payload : Inflate(record.payload)) == data);
    }
  }
};

// 10,000 entries of files up to the chunking size (folders, links, empty
// files, attributes, a zip-typed file stored raw, files of exactly one and
// of several zlib chunks and of the chunking size): the media that 1, 2 and
// 15 threads write hold the same records byte for byte in the same places,
// and the file lists are the same, compressed or not.
TEST_F(BackupJobThreadsTest, RecordsAndFileListsAreThoseOfARunOnOneThread) {
  const size_t sizes[] = {0, 1, 100, 4000, 65535, 65536, 65537, 131072, 200000};
  int entries = 0;
  for (int folder = 0; entries < 9990; folder++) {
    std::string dir = "d" + std::to_string(folder);
    MakeDirectory(dir);
    entries++;
    for (int i = 0; i < 99 && entries < 9990; i++, entries++) {
      std::string path = dir + "/f" + std::to_string(i);
      size_t size = i % 10 == 0 ? sizes[(folder + i / 10) % 9] : 100 + (i * 37) % 3000;
      WriteFile(path, PatternBytes(size, i % 3 != 0, folder * 100 + i));
      if (i % 7 == 0) {
        ASSERT_TRUE(SetRawXattr(Tree() + "/" + path, "user.note", "note " + path));
      }
    }
  }
  ASSERT_EQ(symlink("d0/f1", (Tree() + "/link").c_str()), 0);
  WriteFile("archive.zip", PatternBytes(90000, true, 3));
  ASSERT_TRUE(SetRawXattr(Tree() + "/archive.zip", "user.BEOS:TYPE",
                          std::string("application/zip") + '\0'));
  WriteFile("chunk", PatternBytes(kParallelChunkSize, true, 4));
  WriteFile("chunk-less-one", PatternBytes(kParallelChunkSize - 1, false, 5));
  SettleTimes();

  for (bool compressed : {true, false}) {
    SCOPED_TRACE(compressed ? "compressed" : "not compressed");
    std::vector<Result> results;
    for (int32 threads : kThreadCounts)
      results.push_back(Run(threads, nullptr, nullptr, false, compressed ? "c" : "u", compressed));
    const Result& serial = results[0];
    EXPECT_EQ(serial.run.outcome, Job::Outcome::kCompleted);
    EXPECT_GE(serial.entries.size(), 9994u);
    for (size_t i = 1; i < results.size(); i++) {
      SCOPED_TRACE(std::to_string(kThreadCounts[i]) + " threads");
      EXPECT_EQ(results[i].run.outcome, Job::Outcome::kCompleted);
      EXPECT_TRUE(results[i].run.alerts.empty());
      ASSERT_EQ(results[i].entries.size(), serial.entries.size());
      EXPECT_TRUE(Places(results[i].entries) == Places(serial.entries));
      ASSERT_EQ(results[i].records.size(), serial.records.size());
      EXPECT_TRUE(results[i].records == serial.records);
    }
    if (compressed) ExpectRecordsInflateToTheFiles(results.back());
  }
}

// Files longer than the chunking size are compressed in chunks on many
// threads: their payload differs from a run on one thread, yet plain zlib
// inflates it to the file, the run's verify pass, the record check and the
// restore read it, and the restore gives every file back byte for byte.
TEST_F(BackupJobThreadsTest, LongFilesCompressedInChunksReadBackEverywhere) {
  struct Long {
    const char* name;
    size_t size;
    bool compressible;
  } files[] = {
      {"one-more", kParallelChunkSize + 1, true},
      {"three-chunks", 3 * kParallelChunkSize, true},
      {"random", 2 * kParallelChunkSize + 12345, false},
      {"long", 9 * kParallelChunkSize + 65536, true},
  };
  for (const Long& file : files)
    WriteFile(file.name, PatternBytes(file.size, file.compressible, 7));
  // A long file whose bytes repeat across chunk borders, where the
  // dictionary matters.
  std::string repeating;
  while (repeating.size() < 5 * kParallelChunkSize) repeating += PatternBytes(40000, false, 9);
  WriteFile("repeating", repeating);
  WriteFile("small", PatternBytes(5000, true, 8));
  SettleTimes();

  Result serial = Run(1, nullptr, nullptr, true);
  Result threaded = Run(15, nullptr, nullptr, true);
  for (const Result* result : {&serial, &threaded}) {
    EXPECT_EQ(result->run.outcome, Job::Outcome::kCompleted);
    EXPECT_TRUE(result->run.alerts.empty());  // the verify pass found every record sound
    EXPECT_EQ(result->entries.size(), 7u);
    ExpectRecordsInflateToTheFiles(*result);
  }
  for (const char* name : {"one-more", "three-chunks", "random", "long", "repeating"}) {
    std::string path = Tree() + "/" + name;
    SCOPED_TRACE(name);
    EXPECT_NE(RecordAt(threaded.medium, threaded.entries[path].offset).payload,
              RecordAt(serial.medium, serial.entries[path].offset).payload);
  }
  std::string small = Tree() + "/small";
  EXPECT_EQ(RecordAt(threaded.medium, threaded.entries[small].offset).payload,
            RecordAt(serial.medium, serial.entries[small].offset).payload);

  std::vector<StoredRecord> records;
  for (const auto& [path, entry] : threaded.entries) {
    if (path.rfind(Tree() + "/", 0) == 0)
      records.push_back(StoredRecord{path.substr(Tree().size() + 1), entry.offset});
  }
  std::string medium = MediaPath("mT15.tbk");
  std::string restored = Temp() + "/restored";
  ::MakeDirectory(restored);
  std::vector<status_t> statuses = RestoreRecords(medium, records, restored, true);
  EXPECT_EQ(statuses, std::vector<status_t>(records.size(), B_OK));
  for (const StoredRecord& record : records) {
    SCOPED_TRACE(record.relative);
    EXPECT_TRUE(ReadFile(restored + "/" + record.relative) ==
                ReadFile(Tree() + "/" + record.relative));
  }

  FileBacker checker(BPath(medium.c_str()), false);
  ASSERT_EQ(checker.OpenForRestore(), B_OK);
  ASSERT_EQ(checker.SetCompression(2), B_OK);
  for (const StoredRecord& record : records) {
    SCOPED_TRACE(record.relative);
    ASSERT_EQ(SeekToRecord(&checker, record.offset), B_OK);
    int64 stored = 0;
    EXPECT_EQ(checker.CheckRecord(true, &stored), B_OK);
  }
}

// Long files made whole ahead on the workers (the read-ahead has room for
// them) and long files written in place when their turn comes (1 MiB of
// read-ahead has room for none) give the same records in the same places,
// and plain zlib inflates them to the files.
TEST_F(BackupJobThreadsTest, LongFilesMadeAheadAreThoseWrittenInPlace) {
  for (int i = 0; i < 6; i++) {
    std::string n = std::to_string(i);
    size_t size = static_cast<size_t>(2 + i) * kParallelChunkSize + 1000 * static_cast<size_t>(i);
    WriteFile("long" + n, PatternBytes(size, i % 2 == 0, 20 + i));
    ASSERT_TRUE(SetRawXattr(Tree() + "/long" + n, "user.note", "note " + n));
    WriteFile("small" + n, PatternBytes(3000 + i, true, 40 + i));
  }
  SettleTimes();
  Result ahead = Run(15, nullptr, nullptr, false, "a");
  ASSERT_EQ(gBackupSettings.AddInt32("Read-ahead MiB", 1), B_OK);
  Result inPlace = Run(15, nullptr, nullptr, false, "b");
  for (const Result* result : {&ahead, &inPlace}) {
    EXPECT_EQ(result->run.outcome, Job::Outcome::kCompleted);
    EXPECT_TRUE(result->run.alerts.empty());
    EXPECT_EQ(result->entries.size(), 13u);
    ExpectRecordsInflateToTheFiles(*result);
  }
  EXPECT_TRUE(Places(ahead.entries) == Places(inPlace.entries));
  ASSERT_EQ(ahead.records.size(), inPlace.records.size());
  EXPECT_TRUE(ahead.records == inPlace.records);
}

// A file whose read fails while the files behind it are already being
// prepared is left out with its warning, exactly that file; the run goes
// on and records the others as a run on one thread does. The same holds
// for a long file that fails in the middle of its chunks, and uncompressed.
TEST_F(BackupJobThreadsTest, FileThatFailsToReadIsLeftOutAloneAsOnOneThread) {
  for (int i = 0; i < 60; i++)
    WriteFile("f" + std::to_string(i), PatternBytes(150000 + i, true, i));
  WriteFile("long", PatternBytes(4 * kParallelChunkSize, true, 99));
  SettleTimes();
  struct Case {
    const char* failing;
    int64 after;
  } cases[] = {{"f7", 131072}, {"long", 2 * kParallelChunkSize + 100}};
  int index = 0;
  for (bool compressed : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.failing) + (compressed ? ", compressed" : ", not compressed"));
      std::string failing = Tree() + "/" + c.failing;
      auto failRead = [failing, c](FileBacker* medium) {
        medium->SetSourceWrapper([failing, c](BDataIO* data, const char* path) {
          return failing == path ? std::make_unique<MidReadSource>(data, c.after, EIO) : nullptr;
        });
      };
      std::string suffix(1, static_cast<char>('a' + index++));
      Result serial = Run(1, failRead, nullptr, false, suffix, compressed);
      Result threaded = Run(15, failRead, nullptr, false, suffix, compressed);
      for (const Result* result : {&serial, &threaded}) {
        EXPECT_EQ(result->run.outcome, Job::Outcome::kCompleted);
        ASSERT_EQ(result->run.alerts.size(), 1u);
        EXPECT_EQ(result->run.alerts[0].text,
                  "Error reading: " + failing + ". " + status_string(B_IO_ERROR));
        EXPECT_EQ(result->run.itemErrors, 1);
        EXPECT_EQ(result->entries.count(failing), 0u);
        EXPECT_EQ(result->entries.size(), 61u);  // the tree and 61 files but one
        if (compressed) ExpectRecordsInflateToTheFiles(*result);
      }
      if (!compressed) {
        EXPECT_TRUE(threaded.records == serial.records);
      }
      // The long file's chunks make its record differ; the same paths are
      // recorded.
      std::vector<std::string> serialPaths, threadedPaths;
      for (const auto& [path, entry] : serial.entries) serialPaths.push_back(path);
      for (const auto& [path, entry] : threaded.entries) threadedPaths.push_back(path);
      EXPECT_EQ(threadedPaths, serialPaths);
    }
  }
}

// A medium write that fails stops the run: what the file list holds, and
// the medium, are what a run on one thread leaves with the same fault, and
// no record behind the fault is recorded, compressed or not.
TEST_F(BackupJobThreadsTest, FailingMediumWriteStopsTheRunAsOnOneThread) {
  for (int i = 0; i < 200; i++)
    WriteFile("f" + std::to_string(i), PatternBytes(20000 + i * 10, i % 2 == 0, i));
  SettleTimes();
  const off_t kFailAt = 600000;
  auto failWrites = [kFailAt](FileBacker* medium) {
    medium->SetMediumWrapper([kFailAt](BPositionIO* file) {
      auto faulty = std::make_unique<FaultyIO>(file);
      faulty->FailWritesAfter(kFailAt, EIO);
      return faulty;
    });
  };
  for (bool compressed : {true, false}) {
    SCOPED_TRACE(compressed ? "compressed" : "not compressed");
    std::string suffix = compressed ? "c" : "u";
    Result serial = Run(1, failWrites, nullptr, false, suffix, compressed);
    Result threaded = Run(15, failWrites, nullptr, false, suffix, compressed);
    EXPECT_EQ(serial.run.outcome, Job::Outcome::kFailed);
    EXPECT_EQ(threaded.run.outcome, Job::Outcome::kFailed);
    ASSERT_FALSE(serial.entries.empty());
    EXPECT_LT(serial.entries.size(), 150u);
    EXPECT_TRUE(Places(threaded.entries) == Places(serial.entries));
    EXPECT_TRUE(threaded.records == serial.records);
    ASSERT_EQ(threaded.run.alerts.size(), serial.run.alerts.size());
    const std::string threadedMedium = "mT15" + suffix + ".tbk";
    for (size_t i = 0; i < serial.run.alerts.size(); i++) {
      std::string text = threaded.run.alerts[i].text;
      size_t medium = text.find(threadedMedium);
      if (medium != std::string::npos)
        text.replace(medium, threadedMedium.size(), "mT01" + suffix + ".tbk");
      EXPECT_EQ(text, serial.run.alerts[i].text);
    }
    for (const auto& [path, entry] : threaded.entries) EXPECT_LT(entry.offset, kFailAt);
  }
}

// A cancel in the middle of a run stops the workers; the medium and the
// file list hold the records written before it, as on one thread.
TEST_F(BackupJobThreadsTest, CancelLeavesTheMediumAsOnOneThread) {
  for (int i = 0; i < 300; i++) WriteFile("f" + std::to_string(i), PatternBytes(30000, true, i));
  SettleTimes();
  std::string cancelAt = Tree() + "/f120";
  auto cancel = [cancelAt](RecordingHost& host) {
    host.onLine = [cancelAt](RecordingHost& self, JobLine line, const std::string& text) {
      if (line == JobLine::kNames && text == cancelAt) self.PressCancel();
    };
  };
  Result serial = Run(1, nullptr, cancel);
  Result threaded = Run(15, nullptr, cancel);
  EXPECT_EQ(serial.run.outcome, Job::Outcome::kCanceled);
  EXPECT_EQ(threaded.run.outcome, Job::Outcome::kCanceled);
  ASSERT_FALSE(serial.entries.empty());
  EXPECT_LT(serial.entries.size(), 300u);
  EXPECT_TRUE(Places(threaded.entries) == Places(serial.entries));
  EXPECT_TRUE(threaded.records == serial.records);
}

// A cancel while the long files behind the one being written are being
// made ahead on the workers stops them, and the medium holds what a run on
// one thread holds: the same entries, each record whole.
TEST_F(BackupJobThreadsTest, CancelWhileLongFilesAreMadeAheadLeavesTheMediumAsOnOneThread) {
  for (int i = 0; i < 6; i++)
    WriteFile("long" + std::to_string(i), PatternBytes(6 * kParallelChunkSize, true, 50 + i));
  SettleTimes();
  // Canceled as the second long file in walk order is written.
  auto cancel = [this](RecordingHost& host) {
    auto seen = std::make_shared<int>(0);
    host.onLine = [this, seen](RecordingHost& self, JobLine line, const std::string& text) {
      if (line == JobLine::kNames && text.rfind(Tree() + "/long", 0) == 0 && ++*seen == 2)
        self.PressCancel();
    };
  };
  Result serial = Run(1, nullptr, cancel, false, "a");
  Result threaded = Run(15, nullptr, cancel, false, "b");
  EXPECT_EQ(serial.run.outcome, Job::Outcome::kCanceled);
  EXPECT_EQ(threaded.run.outcome, Job::Outcome::kCanceled);
  ASSERT_FALSE(serial.entries.empty());
  EXPECT_LT(serial.entries.size(), 7u);
  // The long files' payloads differ (chunks), so their places do too.
  std::vector<std::string> serialPaths, threadedPaths;
  for (const auto& [path, entry] : serial.entries) serialPaths.push_back(path);
  for (const auto& [path, entry] : threaded.entries) threadedPaths.push_back(path);
  EXPECT_EQ(threadedPaths, serialPaths);
  ExpectRecordsInflateToTheFiles(threaded);
}

}  // namespace
