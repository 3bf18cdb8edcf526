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
constexpr uint32 kCases = 1200;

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

class FileBackerMutation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    for (const char* folder : {"source", "work", "outside", "settings"}) MakeDirectory(scratch_.Child(folder));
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

  // The backup file of the source tree, its record starts as hot spots.
  mutation::Artefact MakeArtefact(bool compress, std::vector<StoredRecord>* records) {
    *records = BackupTree(Backup(), Source(), compress);
    mutation::Artefact artefact;
    artefact.bytes = ReadBytes(Backup());
    artefact.hotSpots.push_back(0);
    for (const StoredRecord& record : *records) artefact.hotSpots.push_back(size_t(record.offset));
    return artefact;
  }

  // Restore, verify and rebuild one stream; "" when everything held.
  std::string RunCase(const std::string& stream, const std::vector<StoredRecord>& records,
                      bool compressed) {
    WriteBytes(Backup(), stream, 0600);
    MakeDirectory(Root());
    RestoreRecords(Backup(), records, Root(), compressed);
    VerifyRecords(Backup(), records, Root(), compressed);
    if (Listing(Work()) != std::vector<std::string>{"root"}) return "the restore wrote beside its root";
    if (Snapshot(Outside()) != outside_) return "the restore wrote outside its root";
    if (Snapshot(Source()) != source_) return "the source tree changed";
    std::error_code ignored;
    std::filesystem::remove_all(Root(), ignored);

    {
      FileBacker backer(BPath(Backup().c_str()), false);
      backer.RebuildDatabases(media_, nullptr);
    }
    for (const std::string& name : Listing(Settings())) {
      struct stat st;
      std::string path = Settings() + "/" + name;
      if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "the rebuild made " + name;
      GDatabase db(name.c_str());
      if (db.Open(GDatabase::kReadOnly) == B_OK) {
        db.Iter();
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

  void RunTable(bool compressed) {
    std::vector<StoredRecord> records;
    mutation::Artefact artefact = MakeArtefact(compressed, &records);
    ASSERT_EQ(records.size(), 8u);
    outside_ = Snapshot(Outside());
    source_ = Snapshot(Source());
    MakeDirectory(Root());
    top_ = Listing(scratch_.Path());
    // The undamaged file verifies and restores whole, so the cases start
    // from a sound stream.
    for (status_t status : VerifyRecords(Backup(), records, Source(), compressed)) ASSERT_EQ(status, B_OK);
    for (status_t status : RestoreRecords(Backup(), records, Root(), compressed)) ASSERT_EQ(status, B_OK);
    ASSERT_EQ(Snapshot(Root()).size(), source_.size());
    std::error_code ignored;
    std::filesystem::remove_all(Root(), ignored);
    ASSERT_EQ(RunCase(artefact.bytes, records, compressed), "");
    mutation::Outcome outcome = mutation::RunCasesBounded(kCases, kChildMemory, [&](uint32_t number) {
      return RunCase(mutation::Mutant(artefact, number), records, compressed);
    });
    EXPECT_TRUE(outcome.passed) << "case " << outcome.failedCase << ": " << outcome.what;
  }

  ScratchDir scratch_;
  GMedia* media_ = nullptr;
  std::map<std::string, std::string> outside_;
  std::map<std::string, std::string> source_;
  std::vector<std::string> top_;
};

TEST_F(FileBackerMutation, CompressedBackupFile) { RunTable(true); }

TEST_F(FileBackerMutation, UncompressedBackupFile) { RunTable(false); }

}  // namespace
