// Backup runs whose source files change or fail while they are read, and
// runs whose backup file fails under them (through the file medium's seams,
// so that no file system has to be mounted).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jobs/BackupJob.h"
#include "jobs/JobTestSupport_testutil.h"
#include "media/FaultyIO_testutil.h"
#include "media/FileBacker.h"
#include "media/MediaTest_testutil.h"
#include "media/MidReadSource_testutil.h"
#include "platform/Errors.h"
#include "platform/Path.h"
#include "store/DatabaseNames.h"
#include "store/GCatalog.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"

namespace {

const int64 kChangeAfter = 131072;
const time_t kOldMtime = 1000000000;

off_t FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

std::string FilesName(const char* catalog, int32 time) {
  char name[256];
  EXPECT_EQ(MakeFilesName(name, catalog, time), B_OK);
  return name;
}

// The runs' media are file media that `prepare` sets up first.
std::function<void(BackupJob&, RecordingHost&)> WithMedium(
    std::function<void(FileBacker*)> prepare) {
  return [prepare](BackupJob& job, RecordingHost&) { UsePreparedFileMedia(&job, prepare); };
}

// Reads of the file at `path` go through `make`'s source.
std::function<void(FileBacker*)> SourceOf(const std::string& path,
                                          std::function<std::unique_ptr<BDataIO>(BDataIO*)> make) {
  return [path, make](FileBacker* medium) {
    medium->SetSourceWrapper([path, make](BDataIO* data, const char* node) {
      return path == node ? make(data) : nullptr;
    });
  };
}

// The backup file is written through a FaultyIO that `configure` sets up.
std::function<void(FileBacker*)> FaultyFile(std::function<void(FaultyIO*)> configure) {
  return [configure](FileBacker* medium) {
    medium->SetMediumWrapper([configure](BPositionIO* file) {
      auto faulty = std::make_unique<FaultyIO>(file);
      configure(faulty.get());
      return faulty;
    });
  };
}

class BackupJobFaultsTest : public JobFixture {
 protected:
  // Whether one file-list entry of the run's medium restores to `expected`
  // (into a fresh folder).
  ::testing::AssertionResult RestoresTo(const GFileEntry& entry, bool compressed,
                                        const std::string& expected) {
    std::string restored = RestoreEntry(entry, compressed);
    if (restored == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the record at " << entry.offset << " restores to " << restored.size() << " bytes"
           << (restored.size() < 40 ? " \"" + restored + "\"" : std::string()) << ", not the "
           << expected.size() << " expected";
  }

 private:
  // Restores one file-list entry from the run's medium below a fresh folder
  // and returns what it holds ("<status>" when it failed).
  std::string RestoreEntry(const GFileEntry& entry, bool compressed) {
    std::string destination = Temp() + "/restored-" + std::to_string(restores_++);
    ::MakeDirectory(destination);
    std::vector<status_t> results = RestoreRecords(
        MediaPath("disk.tbk"), {StoredRecord{"file", entry.offset}}, destination, compressed);
    if (results != std::vector<status_t>{B_OK})
      return "<" + std::string(results.empty() ? "not opened" : status_string(results[0])) + ">";
    return ReadFile(destination + "/file");
  }

  int restores_ = 0;
};

// A file that shrinks or grows while the run reads it is stored as read,
// named in a warning and counted, so the run ends with an item error; it
// stays in the file list and restores to what was read; the verify pass
// says the file now differs from its record.
TEST_F(BackupJobFaultsTest, FileThatChangesWhileItIsReadIsStoredAsReadAndReported) {
  const std::string appended(50000, 'z');
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;
    std::function<std::string(const std::string& original)> stored;
  } cases[] = {
      {"shrinks", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 1000), 0); },
       [](const std::string& original) { return original.substr(0, kChangeAfter); }},
      {"grows",
       [&appended](const std::string& path) {
         int fd = open(path.c_str(), O_WRONLY | O_APPEND);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(write(fd, appended.data(), appended.size()), (ssize_t)appended.size());
         close(fd);
       },
       [&appended](const std::string& original) { return original + appended; }},
  };
  int index = 0;
  for (const Case& c : cases) {
    for (bool compressed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (compressed ? ", compressed" : ", raw"));
      std::string folder = "run" + std::to_string(index);
      std::string catalog = "Home" + std::to_string(index++);
      std::string original = PatternBytes(300000, compressed, 11);
      WriteFile(folder + "/log", original, kOldMtime);
      WriteFile(folder + "/steady", "steady");
      std::string log = Tree() + "/" + folder + "/log";
      AddTreeCatalog(catalog.c_str(), compressed, true);
      BackupRun run = RunBackup(catalog.c_str(), true, WithMedium(SourceOf(log, [&](BDataIO* data) {
                                  return std::make_unique<MidReadSource>(data, kChangeAfter,
                                                                         [&]() { c.change(log); });
                                })));
      EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
      ASSERT_EQ(run.alerts.size(), 2u);
      EXPECT_EQ(run.alerts[0].title, "Error");
      EXPECT_EQ(run.alerts[0].text,
                "Warning: " + log + " changed while it was read; it is stored as it was read.");
      EXPECT_EQ(run.alerts[0].icon, AlertIcon::kWarning);
      EXPECT_EQ(run.alerts[1].title, "Error:");
      EXPECT_EQ(run.alerts[1].text, "Error verifying file: " + log + ".");
      EXPECT_EQ(run.itemErrors, 2);

      std::map<std::string, GFileEntry> entries =
          FileList(FilesName(catalog.c_str(), run.backupTime));
      ASSERT_EQ(entries.count(log), 1u);
      EXPECT_TRUE(RestoresTo(entries[log], compressed, c.stored(original)));
      std::string steady = Tree() + "/" + folder + "/steady";
      ASSERT_EQ(entries.count(steady), 1u);
      EXPECT_TRUE(RestoresTo(entries[steady], compressed, "steady"));
      std::filesystem::remove_all(Tree() + "/" + folder);  // the next run has its own files
    }
  }
}

// A file whose reading fails in the middle is left out with a warning that
// says it could not be read, and why; the run goes on.
TEST_F(BackupJobFaultsTest, ReadErrorInTheMiddleOfAFileIsNamedWithItsReason) {
  WriteFile("failing", PatternBytes(300000, false, 12));
  WriteFile("fine", "fine");
  std::string failing = Tree() + "/failing";
  AddTreeCatalog("Home", false);
  BackupRun run = RunBackup("Home", false, WithMedium(SourceOf(failing, [](BDataIO* data) {
                              return std::make_unique<MidReadSource>(data, kChangeAfter, EIO);
                            })));
  EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
  ASSERT_EQ(run.alerts.size(), 1u);
  EXPECT_EQ(run.alerts[0].text, "Error reading: " + failing + ". " + status_string(B_IO_ERROR));
  EXPECT_EQ(run.alerts[0].icon, AlertIcon::kWarning);
  EXPECT_EQ(run.itemErrors, 1);
  std::map<std::string, GFileEntry> entries = FileList(FilesName("Home", run.backupTime));
  EXPECT_EQ(entries.count(failing), 0u);
  ASSERT_EQ(entries.count(Tree() + "/fine"), 1u);
  EXPECT_TRUE(RestoresTo(entries[Tree() + "/fine"], false, "fine"));
}

// A folder that is removed or renamed after the walk found it and before its
// turn came is named, with the reason: its entries are not in the backup.
TEST_F(BackupJobFaultsTest, FolderGoneBeforeItsTurnIsNamedWithItsReason) {
  // Made first, so that folders made after it are listed before it on file
  // systems that list the newest first; on others, some of them are.
  WriteFile("trigger", "trigger");
  std::string trigger = Tree() + "/trigger";
  const std::vector<std::string> going = {"gone-1",  "gone-2",  "gone-3",
                                          "moved-1", "moved-2", "moved-3"};
  for (const std::string& folder : going) {
    std::filesystem::create_directories(Tree() + "/" + folder);
    WriteFile(folder + "/inside", folder);
  }
  std::filesystem::create_directories(Tree() + "/kept");
  WriteFile("kept/inside", "kept");
  AddTreeCatalog("Home", false);
  // A folder's own entries are all read before any folder below it. A folder
  // listed after the trigger is named as an entry that went away, in the
  // same words.
  auto change = [&](FileBacker* medium) {
    medium->SetSourceWrapper([&](BDataIO*, const char* node) -> std::unique_ptr<BDataIO> {
      if (trigger != node) return nullptr;
      for (const std::string& folder : going) {
        if (folder.compare(0, 4, "gone") == 0) {
          std::filesystem::remove_all(Tree() + "/" + folder);
        } else {
          std::filesystem::rename(Tree() + "/" + folder, Tree() + "/" + folder + "-away");
        }
      }
      return nullptr;
    });
  };
  // On one thread, so that the walk has not gone into those folders when
  // the trigger is read (workers read files while the walk goes on).
  BackupRun run = RunBackup("Home", false, [&](BackupJob& job, RecordingHost& host) {
    WithMedium(change)(job, host);
    job.SetCompressionThreads(1);
  });
  EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
  std::multiset<std::string> texts;
  for (const auto& alert : run.alerts) {
    texts.insert(alert.text);
    EXPECT_EQ(alert.icon, AlertIcon::kWarning);
  }
  std::multiset<std::string> expected;
  for (const std::string& folder : going) {
    expected.insert("Error opening: " + Tree() + "/" + folder + ". " +
                    status_string(B_ENTRY_NOT_FOUND));
  }
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(run.itemErrors, static_cast<int32>(going.size()));
  std::map<std::string, GFileEntry> entries = FileList(FilesName("Home", run.backupTime));
  EXPECT_EQ(entries.count(Tree() + "/kept/inside"), 1u);
  for (const std::string& folder : going)
    EXPECT_EQ(entries.count(Tree() + "/" + folder + "/inside"), 0u);
}

// Writes to the backup file that come back short are carried on until every
// byte is written: the run completes and everything verifies.
TEST_F(BackupJobFaultsTest, ShortWritesToTheMediumStillStoreEveryRecord) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "raw");
    std::string folder = compressed ? "compressed" : "raw";
    std::string catalog = "Home-" + folder;
    // One record larger than what the medium holds back in memory.
    std::string big = PatternBytes(700000, false, 13);
    WriteFile(folder + "/big", big);
    WriteFile(folder + "/small", "small");
    AddTreeCatalog(catalog.c_str(), compressed, true);
    BackupRun run = RunBackup(catalog.c_str(), true,
                              WithMedium(FaultyFile([](FaultyIO* io) { io->CutWritesTo(16); })));
    EXPECT_EQ(run.outcome, Job::Outcome::kCompleted);
    for (const RecordedAlert& alert : run.alerts) ADD_FAILURE() << alert.text;
    std::map<std::string, GFileEntry> entries =
        FileList(FilesName(catalog.c_str(), run.backupTime));
    ASSERT_EQ(entries.count(Tree() + "/" + folder + "/big"), 1u);
    EXPECT_TRUE(RestoresTo(entries[Tree() + "/" + folder + "/big"], compressed, big));
  }
}

// The backup file fails (a full disk, a disk error) while records are written
// or written out: the run fails with an alert saying how and what it wrote,
// the catalog keeps its time, and every entry left in the file list is a
// whole record on the medium, which ends with the last of them.
TEST_F(BackupJobFaultsTest, FailingMediumKeepsOnlyTheRecordsItHolds) {
  const int32 earlier = 1000000000;
  struct Case {
    const char* what;
    size_t fileSize;
    std::function<void(FaultyIO*)> fault;
    off_t limit;        // the medium ends here at the latest
    const char* alert;  // how the alert goes on after the medium's path
  } cases[] = {
      // Small records, all held in memory until the run writes them out.
      {"failing write-out at the end", 3000, [](FaultyIO* io) { io->FailWritesAfter(10000, EIO); },
       10000, " failed (I/O error): "},
      {"first write-out fails", 3000, [](FaultyIO* io) { io->FailWriteCall(1, EIO); }, 0,
       " failed (I/O error): "},
      // Records larger than what is held back: the disk fills up inside one
      // of them, or fails while earlier ones are still held.
      {"full disk inside a record", 150000, [](FaultyIO* io) { io->SetCapacity(400000); }, 400000,
       " is full: "},
      {"disk error inside a record", 150000, [](FaultyIO* io) { io->FailWritesAfter(400000, EIO); },
       400000, " failed (I/O error): "},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = "run" + std::to_string(index);
    std::string catalog = "Home" + std::to_string(index++);
    std::map<std::string, std::string> contents;
    for (int i = 0; i < 6; i++) {
      std::string relative = folder + "/f" + std::to_string(i);
      contents[Tree() + "/" + relative] = PatternBytes(c.fileSize, false, 20 + i);
      WriteFile(relative, contents[Tree() + "/" + relative]);
    }
    AddTreeCatalog(catalog.c_str(), false);
    SetCatalogBackupTime(LoadCatalog(catalog.c_str()).get(), earlier);
    BackupRun run = RunBackup(catalog.c_str(), true, WithMedium(FaultyFile(c.fault)));
    EXPECT_EQ(run.outcome, Job::Outcome::kFailed);
    EXPECT_EQ(LoadCatalog(catalog.c_str())->lastBackupTime, earlier);

    std::map<std::string, GFileEntry> entries =
        FileList(FilesName(catalog.c_str(), run.backupTime));
    off_t size = FileSize(MediaPath("disk.tbk"));
    EXPECT_LE(size, c.limit);
    int64 first = size;
    for (const auto& [path, entry] : entries) {
      SCOPED_TRACE(path);
      first = std::min<int64>(first, entry.offset);
      EXPECT_LT(entry.offset, size);
      EXPECT_TRUE(RestoresTo(entry, false, contents[path]));
    }
    int64 recordBytes = size - first;
    ASSERT_EQ(run.alerts.size(), 1u);
    std::string files =
        std::to_string(entries.size()) + (entries.size() == 1 ? " file (" : " files (");
    std::string verb = entries.size() == 1 ? "was" : "were";
    std::string medium =
        std::string(c.alert) == " is full: " ? "The volume of the medium " : "The medium ";
    EXPECT_EQ(run.alerts[0].text, "There was an error with the backup Media item. " + medium +
                                      MediaPath("disk.tbk") + c.alert + files +
                                      std::to_string(recordBytes) + " bytes) " + verb +
                                      " written in this run.");
    EXPECT_EQ(run.alerts[0].icon, AlertIcon::kStop);
    std::filesystem::remove_all(Tree() + "/" + folder);  // the next run has its own files
  }
}

// A backup file whose writes all reach the page cache but whose sync fails
// (the disk behind it died, or the power went before it was written): the
// run must not count as done, or a power cut loses a run the catalog calls
// finished. So on every path to the medium: appending to the backup file,
// starting it fresh beside the old one, and starting it fresh in place.
TEST_F(BackupJobFaultsTest, AFailingSyncOfTheMediumFailsTheRun) {
  UseFakeClock();  // each run waits for a second of its own
  const int32 earlier = 1000000000;
  struct Case {
    const char* what;
    bool earlierRun;  // a run that succeeded wrote the backup file first
    bool reset;
  } cases[] = {
      {"appending to the backup file", true, false},
      {"fresh beside the old set", true, true},
      {"fresh in place", false, true},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string catalog = "Home" + std::to_string(index);
    std::string media = "disk" + std::to_string(index++);
    WriteFile(catalog + "/kept", PatternBytes(3000, false, 5));
    AddTreeCatalog(catalog.c_str(), false, false, media.c_str());
    SetCatalogBackupTime(LoadCatalog(catalog.c_str()).get(), earlier);
    int32 before = earlier;
    if (c.earlierRun) {
      BackupRun first = RunBackup(catalog.c_str());
      ASSERT_EQ(first.outcome, Job::Outcome::kCompleted);
      before = LoadCatalog(catalog.c_str())->lastBackupTime;
      ASSERT_NE(before, earlier);
    }
    std::string backupFile = LoadMedia(media.c_str())->location.Path();
    std::string held = c.earlierRun ? ReadFile(backupFile) : std::string();
    WriteFile(catalog + "/later", PatternBytes(200000, false, 6));

    BackupRun run = RunBackup(catalog.c_str(), c.reset,
                              WithMedium(FaultyFile([](FaultyIO* io) { io->FailSyncs(EIO); })));
    EXPECT_EQ(run.outcome, Job::Outcome::kFailed);
    EXPECT_EQ(LoadCatalog(catalog.c_str())->lastBackupTime, before);
    EXPECT_EQ(run.alerts.size(), 1u);
    for (const RecordedAlert& alert : run.alerts) {
      EXPECT_NE(alert.text.find("I/O error"), std::string::npos) << alert.text;
      EXPECT_EQ(alert.icon, AlertIcon::kStop);
    }
    // A fresh set that never counted as done leaves the old one as it was.
    if (c.reset && c.earlierRun) {
      EXPECT_EQ(ReadFile(backupFile), held);
    }
  }
}

}  // namespace
