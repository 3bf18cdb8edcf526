// Restoring from damaged or hostile streams: a clear status, no crash, and
// nothing written outside the restore root.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/FileBacker.h"
#include "media/MediaTest_testutil.h"
#include "platform/Mutation_testutil.h"
#include "platform/Node.h"
#include "platform/Path.h"
#include "platform/TypeConstants.h"

namespace {

class HostileRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    for (const char* folder : {"source", "restored", "outside"})
      MakeDirectory(scratch_.Child(folder));
    WriteBytes(Outside() + "/victim", "untouched");
  }
  std::string Source() const { return scratch_.Child("source"); }
  std::string Restored() const { return scratch_.Child("restored"); }
  std::string Outside() const { return scratch_.Child("outside"); }
  std::string Backup() const { return scratch_.Child("backup"); }

  // The outside folder holds exactly its victim, unchanged.
  void ExpectOutsideUntouched() {
    EXPECT_EQ(WalkTree(Outside()), std::vector<std::string>{"victim"});
    EXPECT_EQ(ReadBytes(Outside() + "/victim"), "untouched");
  }

  // Restores one record of `stream` (written to the backup file) to `destination`.
  status_t RestoreOne(const std::string& stream, off_t offset, const std::string& destination) {
    WriteBytes(Backup(), stream);
    FileBacker backer(BPath(Backup().c_str()), false);
    if (backer.OpenForRestore() != B_OK) return B_ERROR;
    EXPECT_EQ(backer.SetCompression(2), B_OK);
    backer.SetRestoreRoot(Restored().c_str());
    status_t status = SeekToRecord(&backer, offset);
    if (status != B_OK) return status;
    BPath target(destination.c_str());
    return backer.RestoreFile(&target);
  }

  ScratchDir scratch_;
};

TEST_F(HostileRestore, DestinationsOutsideTheRootAreRefused) {
  WriteBytes(Source() + "/f", "payload");
  std::vector<StoredRecord> records = BackupTree(Backup(), Source(), true);
  ASSERT_EQ(records.size(), 1u);
  std::string stream = ReadBytes(Backup());
  const std::string destinations[] = {
      Restored() + "/../outside/victim",  // BPath resolves it to outside
      Outside() + "/victim",
      "/etc/tandro-must-not-exist",
      Restored(),
      Restored() + "x/victim",  // a sibling whose name starts like the root
  };
  for (const std::string& destination : destinations) {
    EXPECT_EQ(B_BAD_VALUE, RestoreOne(stream, records[0].offset, destination)) << destination;
  }
  EXPECT_FALSE(ViewNode("/etc/tandro-must-not-exist").exists);
  ExpectOutsideUntouched();
}

TEST_F(HostileRestore, PlantedLinksAreNeverFollowed) {
  WriteBytes(Source() + "/f", "payload");
  std::vector<StoredRecord> records = BackupTree(Backup(), Source(), true);
  std::string stream = ReadBytes(Backup());
  symlink(Outside().c_str(), (Restored() + "/folder-link").c_str());
  symlink((Outside() + "/victim").c_str(), (Restored() + "/file-link").c_str());
  link((Outside() + "/victim").c_str(), (Restored() + "/hard-link").c_str());

  EXPECT_NE(B_OK, RestoreOne(stream, records[0].offset, Restored() + "/folder-link/victim"));
  EXPECT_NE(B_OK, RestoreOne(stream, records[0].offset, Restored() + "/folder-link/new/f"));
  // A link or a second name of an outside file is replaced, not written through.
  EXPECT_EQ(B_OK, RestoreOne(stream, records[0].offset, Restored() + "/file-link"));
  EXPECT_EQ(B_OK, RestoreOne(stream, records[0].offset, Restored() + "/hard-link"));
  EXPECT_EQ(ReadBytes(Restored() + "/file-link"), "payload");
  EXPECT_FALSE(S_ISLNK(ViewNode(Restored() + "/file-link").mode));
  EXPECT_EQ(ReadBytes(Restored() + "/hard-link"), "payload");
  ExpectOutsideUntouched();
}

// One stream: a folder "a", then a link "a" to the outside, then "a/evil".
TEST_F(HostileRestore, ALinkRestoredEarlierNeverRedirectsALaterFile) {
  std::string first = scratch_.Child("first"), second = scratch_.Child("second"),
              third = scratch_.Child("third");
  MakeDirectory(first);
  MakeDirectory(first + "/a");
  MakeDirectory(second);
  symlink(Outside().c_str(), (second + "/a").c_str());
  MakeDirectory(third);
  MakeDirectory(third + "/a");
  WriteBytes(third + "/a/evil", "evil");
  WriteBytes(third + "/a/victim", "overwritten");
  std::vector<StoredRecord> records = BackupTree(Backup(), first, false, true);
  for (const std::string& root : {second, third}) {
    for (const StoredRecord& record : BackupTree(Backup(), root, false, false))
      records.push_back(record);
  }
  ASSERT_EQ(records.size(), 5u);  // a, a (link), a, a/evil, a/victim
  std::vector<StoredRecord> attack = {records[0], records[1], records[3], records[4]};
  std::vector<status_t> results = RestoreRecords(Backup(), attack, Restored(), false);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0], B_OK);
  EXPECT_EQ(results[1], B_OK);
  EXPECT_NE(results[2], B_OK);
  EXPECT_NE(results[3], B_OK);
  EXPECT_TRUE(S_ISLNK(ViewNode(Restored() + "/a").mode));
  ExpectOutsideUntouched();
}

// Damaged records: every cut and a table of bad fields.
TEST_F(HostileRestore, DamagedRecordsGiveAStatus) {
  WriteBytes(Source() + "/f", PatternBytes(3000, true));
  BNode node((Source() + "/f").c_str());
  node.WriteAttr("note", B_STRING_TYPE, 0, "text", 5);
  std::vector<StoredRecord> records = BackupTree(Backup(), Source(), true);
  ASSERT_EQ(records.size(), 1u);
  std::string stream = ReadBytes(Backup());
  size_t body = static_cast<size_t>(records[0].offset) + 16;
  std::string destination = Restored() + "/f";

  for (size_t cut = body; cut < stream.size(); cut += (cut < body + 100 ? 1 : 97)) {
    EXPECT_NE(B_OK, RestoreOne(stream.substr(0, cut), records[0].offset, destination)) << cut;
  }

  int32 nameLength;
  memcpy(&nameLength, stream.data() + body, 4);
  size_t info = body + 4 + static_cast<size_t>(nameLength);
  struct Damage {
    const char* what;
    size_t offset;
    std::string bytes;
  };
  const Damage damages[] = {
      {"negative nameLength", body, std::string("\xff\xff\xff\xff", 4)},
      {"huge nameLength", body, std::string("\xff\xff\xff\x7f", 4)},
      {"unknown node kind", info + 1, std::string("\x10", 1)},
      {"storedSize beyond the medium", info + 20,
       std::string("\x00\x00\x00\x10\x00\x00\x00\x00", 8)},
      {"garbage in the compressed data", info + 40, std::string(16, '\x55')},
      {"huge attributeCount", stream.size() - 5 - 268 - 4, std::string("\xff\xff\xff\x0f", 4)},
      {"attribute size beyond the medium", stream.size() - 5 - 8,
       std::string("\xff\xff\x00\x00\x00\x00\x00\x00", 8)},
      {"negative attribute size", stream.size() - 5 - 8, std::string(8, '\xff')},
  };
  for (const Damage& damage : damages) {
    std::string damaged = stream;
    damaged.replace(damage.offset, damage.bytes.size(), damage.bytes);
    EXPECT_NE(B_OK, RestoreOne(damaged, records[0].offset, destination)) << damage.what;
  }
  EXPECT_EQ(B_OK, RestoreOne(stream, records[0].offset, destination));
  EXPECT_EQ(ReadBytes(destination), PatternBytes(3000, true));
  ExpectOutsideUntouched();
}

// A record whose data does not come to its size: the restore writes no byte
// past the size (the kernel holds the process to it), reports damage and
// leaves no file; verify reports damage too. The bomb is a record of 64 MiB
// of zeros (about 64 KiB stored) that declares 10 bytes.
TEST_F(HostileRestore, DataThatDoesNotComeToTheRecordsSizeIsDamage) {
  const size_t kLength = 100000;
  const size_t kBomb = 64u << 20;
  struct SizeCase {
    const char* what;
    bool compressed;
    size_t length;  // of the file backed up
    int64 size;     // what its record then declares
  };
  const SizeCase cases[] = {
      {"size 10 for 100000 bytes, compressed", true, kLength, 10},
      {"size 10 for 100000 bytes, raw", false, kLength, 10},
      {"one byte short of the data, compressed", true, kLength, kLength - 1},
      {"one byte short of the data, raw", false, kLength, kLength - 1},
      {"one byte past the data, compressed", true, kLength, kLength + 1},
      {"one byte past the data, raw", false, kLength, kLength + 1},
      {"twice the data, compressed", true, kLength, 2 * kLength},
      {"a bomb: 64 MiB of zeros declaring 10 bytes", true, kBomb, 10},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string data = c.length == kBomb ? std::string(kBomb, '\0') : PatternBytes(c.length, true);
    WriteBytes(Source() + "/f", data);
    std::vector<StoredRecord> records = BackupTree(Backup(), Source(), c.compressed);
    ASSERT_EQ(records.size(), 1u);
    off_t offset = records[0].offset;
    SetRecordSize(Backup(), offset, c.size);
    std::string destination = Restored() + "/f";

    mutation::Outcome restore =
        mutation::RunCasesBounded(1, 512u << 20, [&](uint32) -> std::string {
          // No file may grow past the declared size.
          struct rlimit limit = {static_cast<rlim_t>(c.size), static_cast<rlim_t>(c.size)};
          signal(SIGXFSZ, SIG_IGN);
          if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
          FileBacker backer(BPath(Backup().c_str()), false);
          if (backer.OpenForRestore() != B_OK) return "the medium does not open";
          EXPECT_EQ(backer.SetCompression(c.compressed ? 2 : 0), B_OK);
          backer.SetRestoreRoot(Restored().c_str());
          if (SeekToRecord(&backer, offset) != B_OK) return "no record";
          BPath target(destination.c_str());
          status_t status = backer.RestoreFile(&target);
          if (status != B_BAD_DATA) return "RestoreFile gave " + std::to_string(status);
          if (!backer.mediumFailed) return "not reported as damage on the medium";
          if (backer.partialFile != Backer::kPartialRemoved)
            return "the partial file was not removed";
          return "";
        });
    EXPECT_TRUE(restore.passed) << restore.what;
    EXPECT_FALSE(ViewNode(destination).exists);

    // Verify against a node of the declared size holding the first bytes
    // of the data (or the data padded): only the record is wrong.
    std::string node = data.substr(0, std::min(data.size(), static_cast<size_t>(c.size)));
    node.resize(static_cast<size_t>(c.size), 'z');
    WriteBytes(Source() + "/f", node);
    std::vector<status_t> results = VerifyRecords(Backup(), records, Source(), c.compressed);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], B_BAD_DATA);
  }
  ExpectOutsideUntouched();
}

}  // namespace
