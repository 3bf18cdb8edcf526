// Damage tests of the file medium's readers: thousands of mutations of a
// small backup file (a tree with xattrs, a link out of the tree, a stored-raw
// file; compressed and not), each restored into a fresh root, verified
// against what was restored and scanned by the catalog rebuild, in a child
// with a limited address space. Every call must end with a status, and
// nothing may appear or change outside the restore root and the settings
// folder (which may only gain database files).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "media/FileBacker.h"
#include "media/MediaTest_testutil.h"
#include "platform/Mutation_testutil.h"
#include "platform/Node.h"
#include "platform/Path.h"
#include "platform/TypeConstants.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"

namespace {

constexpr size_t kChildMemory = 768u << 20;
constexpr uint32 kCases = 800;

// Every node below a folder, link text and file data included.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> nodes;
  for (const std::string& relative : WalkTree(root)) {
    NodeView view = ViewNode(root + "/" + relative);
    std::string state = std::to_string(view.mode) + ":" + view.data + ":" + view.linkText;
    for (const auto& [name, value] : view.xattrs) state += ":" + name + "=" + value;
    nodes[relative] = state;
  }
  return nodes;
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What a case's backup file holds.
struct Shape {
  const char* what;
  bool compressed;
  bool twoSets;     // a second set (another catalog) follows the first
  bool oldVersion;  // sets of the version before record magics
};

class FileBackerMutation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    for (const char* folder : {"source", "work", "outside", "settings"})
      MakeDirectory(scratch_.Child(folder));
    WriteBytes(Outside() + "/victim", "untouched");
    MakeDirectory(Source() + "/d");
    ASSERT_TRUE(SetRawXattr(Source() + "/d", "user.note", "folder note"));
    WriteBytes(Source() + "/d/f", PatternBytes(700, true));
    ASSERT_TRUE(SetRawXattr(Source() + "/d/f", "user.BEOS:TYPE", "text/plain"));
    ASSERT_TRUE(SetRawXattr(Source() + "/d/f", "user.tag", std::string(40, '\x7f')));
    WriteBytes(Source() + "/d/zipped", PatternBytes(300, false));
    SetRawXattr(Source() + "/d/zipped", "user.BEOS:TYPE", std::string("application/zip\0", 16));
    symlink((Outside() + "/victim").c_str(), (Source() + "/d/out").c_str());
    symlink("f", (Source() + "/d/in").c_str());
    MakeDirectory(Source() + "/d/sub");
    ASSERT_TRUE(SetRawXattr(Source() + "/d/sub", "user.empty", ""));
    WriteBytes(Source() + "/d/sub/g", "small", 0600);
    WriteBytes(Source() + "/empty", "");
    ASSERT_EQ(GDatabase::Initialize(Settings().c_str()), B_OK);
    BPath location(Backup().c_str());
    media_ = new GMedia(strdup("Backup file"), location, GMedia::kFileMedia);
  }
  void TearDown() override {
    delete media_;
    GDatabase::ForgetRoot();
  }

  std::string Source() const { return scratch_.Child("source"); }
  std::string Work() const { return scratch_.Child("work"); }
  std::string Root() const { return Work() + "/root"; }
  std::string Outside() const { return scratch_.Child("outside"); }
  std::string Settings() const { return scratch_.Child("settings"); }
  std::string Backup() const { return scratch_.Child("backup"); }

  // The backup file of the source tree; record and set starts are the hot spots.
  mutation::Artefact MakeArtefact(const Shape& shape, std::vector<StoredRecord>* records) {
    *records = BackupTree(Backup(), Source(), shape.compressed);
    std::vector<size_t> sets = {0};
    if (shape.twoSets) {
      sets.push_back(ReadBytes(Backup()).size());
      SetHeader second;
      second.catalog = "Work";
      second.backupTime = 2000;
      for (const StoredRecord& record :
           BackupTree(Backup(), Source(), shape.compressed, false, second))
        records->push_back(record);
    }
    mutation::Artefact artefact;
    artefact.bytes = ReadBytes(Backup());
    if (shape.oldVersion) {
      // Without its magic each record starts 16 bytes earlier per record before it.
      for (size_t i = records->size(); i-- > 0;)
        artefact.bytes.erase(size_t((*records)[i].offset), 16);
      for (size_t& set : sets) {
        size_t before = 0;
        for (const StoredRecord& record : *records) before += size_t(record.offset) < set ? 1 : 0;
        set -= 16 * before;
        mutation::PutValue(&artefact.bytes, set + 52, 0x00010000, 4);
      }
      for (size_t i = 0; i < records->size(); i++) (*records)[i].offset -= off_t(16 * i);
    }
    artefact.hotSpots = sets;
    for (const StoredRecord& record : *records) artefact.hotSpots.push_back(size_t(record.offset));
    return artefact;
  }

  // Restores (or with `verify` compares) the records the way the restore
  // job does: seek, check the record magic of new sets, then the medium.
  std::vector<status_t> ReadRecords(const Shape& shape, const std::vector<StoredRecord>& records,
                                    const std::string& root, bool verify) {
    std::vector<status_t> results;
    FileBacker backer(BPath(Backup().c_str()), false);
    if (backer.OpenForRestore() != B_OK) return results;
    EXPECT_EQ(backer.SetCompression(shape.compressed ? 2 : 0), B_OK);
    backer.SetRestoreRoot(root.c_str());
    backer.version = shape.oldVersion ? 0x00010000 : kStreamVersion;
    for (const StoredRecord& record : records) {
      status_t status = backer.Seek(record.offset, 0) == record.offset ? B_OK : B_ERROR;
      if (status == B_OK && !shape.oldVersion) status = SeekToRecord(&backer, record.offset);
      BPath target((root + "/" + record.relative).c_str());
      if (status == B_OK)
        status = verify ? backer.VerifyFile(&target) : backer.RestoreFile(&target);
      results.push_back(status);
    }
    return results;
  }

  // Restore, verify and rebuild one stream; "" when everything held.
  std::string RunCase(const Shape& shape, const std::string& stream,
                      const std::vector<StoredRecord>& records) {
    WriteBytes(Backup(), stream, 0600);
    MakeDirectory(Root());
    ReadRecords(shape, records, Root(), false);
    ReadRecords(shape, records, Root(), true);
    if (Listing(Work()) != std::vector<std::string>{"root"})
      return "the restore wrote beside its root";
    if (Snapshot(Outside()) != outside_) return "the restore wrote outside its root";
    if (Snapshot(Source()) != source_) return "the source tree changed";
    std::error_code ignored;
    std::filesystem::remove_all(Root(), ignored);

    {
      FileBacker backer(BPath(Backup().c_str()), false);
      EXPECT_EQ(backer.RebuildDatabases(media_, nullptr), B_OK);
    }
    for (const std::string& name : Listing(Settings())) {
      struct stat st;
      std::string path = Settings() + "/" + name;
      if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "the rebuild made " + name;
      GDatabase db(name.c_str());
      if (db.Open(GDatabase::kReadOnly) == B_OK) {
        EXPECT_EQ(db.Iter(), B_OK);
        char* key = nullptr;
        void* data = nullptr;
        long size = 0;
        while (db.Next(&key, &data, &size) == B_OK) {
          free(key);
          free(data);
        }
      }
      unlink(path.c_str());
    }
    if (Listing(scratch_.Path()) != top_) return "something appeared beside the folders";
    return "";
  }

  void RunShape(const Shape& shape) {
    SCOPED_TRACE(shape.what);
    std::vector<StoredRecord> records;
    mutation::Artefact artefact = MakeArtefact(shape, &records);
    WriteBytes(Backup(), artefact.bytes, 0600);
    ASSERT_EQ(records.size(), shape.twoSets ? 16u : 8u);
    outside_ = Snapshot(Outside());
    source_ = Snapshot(Source());
    MakeDirectory(Root());
    top_ = Listing(scratch_.Path());
    // The undamaged file verifies and restores whole, so the cases start
    // from a sound stream.
    for (status_t status : ReadRecords(shape, records, Source(), true)) ASSERT_EQ(status, B_OK);
    for (status_t status : ReadRecords(shape, records, Root(), false)) ASSERT_EQ(status, B_OK);
    ASSERT_EQ(Snapshot(Root()).size(), source_.size());
    std::error_code ignored;
    std::filesystem::remove_all(Root(), ignored);
    ASSERT_EQ(RunCase(shape, artefact.bytes, records), "");
    mutation::Outcome outcome =
        mutation::RunCasesBounded(kCases, kChildMemory, [&](uint32_t number) {
          return RunCase(shape, mutation::Mutant(artefact, number), records);
        });
    EXPECT_TRUE(outcome.passed) << "case " << outcome.failedCase << ": " << outcome.what;
  }

  ScratchDir scratch_;
  GMedia* media_ = nullptr;
  std::map<std::string, std::string> outside_;
  std::map<std::string, std::string> source_;
  std::vector<std::string> top_;
};

const Shape kShapes[] = {
    {"one compressed set", true, false, false},
    {"one uncompressed set", false, false, false},
    {"two compressed sets", true, true, false},
    {"two old sets without record magics", false, true, true},
};

TEST_F(FileBackerMutation, OneCompressedSet) { RunShape(kShapes[0]); }
TEST_F(FileBackerMutation, OneUncompressedSet) { RunShape(kShapes[1]); }
TEST_F(FileBackerMutation, TwoCompressedSets) { RunShape(kShapes[2]); }
TEST_F(FileBackerMutation, TwoOldSetsWithoutRecordMagics) { RunShape(kShapes[3]); }

}  // namespace
