// The `tandro:record` extension on real media: damage is found by restore
// and verify, hard links and exact times come back, user attributes of the
// reserved name survive, and media written before the extension restore as
// they always did.
#include "media/RecordExtension.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "media/BackupHeader.h"
#include "media/FileBacker.h"
#include "media/MediaTest_testutil.h"
#include "media/StreamFormat.h"
#include "platform/Entry.h"
#include "platform/Path.h"

namespace {

int32 Int32At(const std::string& bytes, size_t at) {
  int32 value;
  memcpy(&value, bytes.data() + at, sizeof(value));
  return value;
}

int64 Int64At(const std::string& bytes, size_t at) {
  int64 value;
  memcpy(&value, bytes.data() + at, sizeof(value));
  return value;
}

// Where the parts of the record at `offset` lie in the stream.
struct RecordLayout {
  size_t path;
  size_t fileInfo;
  size_t payload;
  size_t attributes;
};

RecordLayout LayoutOf(const std::string& stream, off_t offset) {
  RecordLayout layout;
  layout.path = static_cast<size_t>(offset) + 20;
  layout.fileInfo = layout.path + static_cast<size_t>(Int32At(stream, layout.path - 4));
  layout.payload = layout.fileInfo + 40;
  int64 stored = Int64At(stream, layout.fileInfo + 20) & kStoredSizeMask;
  layout.attributes = layout.payload + static_cast<size_t>(stored);
  return layout;
}

const StoredRecord* Find(const std::vector<StoredRecord>& records, const std::string& relative) {
  for (const StoredRecord& record : records)
    if (record.relative == relative) return &record;
  return nullptr;
}

struct timespec ModificationOf(const std::string& path) {
  struct stat st = {};
  lstat(path.c_str(), &st);
  return st.st_mtim;
}

class RecordExtensionTest : public ::testing::Test {
 protected:
  std::string Source() const { return scratch_.Child("source"); }
  std::string Restored() const { return scratch_.Child("restored"); }
  std::string Backup() const { return scratch_.Child("backup"); }
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    MakeDirectory(Source());
    MakeDirectory(Restored());
  }
  ScratchDir scratch_;
};

// One byte changed in each part of a record: restore and verify name that
// record as damaged, the file is not left behind, the others come back whole.
TEST_F(RecordExtensionTest, AFlippedByteIsDamageAndTheOtherRecordsRestore) {
  WriteBytes(Source() + "/before", "first file");
  WriteBytes(Source() + "/victim", PatternBytes(100000, true, 3));
  ASSERT_TRUE(SetRawXattr(Source() + "/victim", "user.note", "an attribute value"));
  WriteBytes(Source() + "/after", PatternBytes(5000, false, 4));
  struct Flip {
    const char* what;
    bool compressed;
    size_t (*at)(const RecordLayout&);
  };
  const Flip flips[] = {
      {"payload byte", false, [](const RecordLayout& l) { return l.payload + 777; }},
      {"compressed payload byte", true,
       [](const RecordLayout& l) { return (l.payload + l.attributes) / 2; }},
      {"name byte", false, [](const RecordLayout& l) { return l.fileInfo - 2; }},
      {"GFileInfo byte", false, [](const RecordLayout& l) { return l.fileInfo + 32; }},
      {"attribute byte", true, [](const RecordLayout& l) { return l.attributes + 4 + 268 + 3; }},
  };
  for (const Flip& flip : flips) {
    SCOPED_TRACE(flip.what);
    std::vector<StoredRecord> records = BackupTree(Backup(), Source(), flip.compressed);
    ASSERT_EQ(records.size(), 3u);
    std::string stream = ReadBytes(Backup());
    const StoredRecord* victim = Find(records, "victim");
    ASSERT_NE(victim, nullptr);
    size_t at = flip.at(LayoutOf(stream, victim->offset));
    ASSERT_LT(at, stream.size());
    stream[at] = static_cast<char>(stream[at] ^ 0x20);
    WriteBytes(Backup(), stream, 0600);

    std::string restored = Restored() + "/" + std::to_string(&flip - flips);
    MakeDirectory(restored);
    std::vector<status_t> results = RestoreRecords(Backup(), records, restored, flip.compressed);
    std::vector<status_t> verified = VerifyRecords(Backup(), records, Source(), flip.compressed);
    ASSERT_EQ(results.size(), records.size());
    for (size_t i = 0; i < records.size(); i++) {
      const std::string& name = records[i].relative;
      if (name == "victim") {
        EXPECT_EQ(results[i], B_BAD_DATA);
        EXPECT_NE(verified[i], B_OK);
        EXPECT_FALSE(ViewNode(restored + "/victim").exists);
      } else {
        EXPECT_EQ(results[i], B_OK) << name;
        EXPECT_EQ(verified[i], B_OK) << name;
        EXPECT_EQ(ReadBytes(restored + "/" + name), ReadBytes(Source() + "/" + name));
      }
    }
  }
}

// Hard links across folders come back as one node per group with the
// group's link count; restoring part of a group links the names chosen.
TEST_F(RecordExtensionTest, HardLinkGroupsRestoreAsOneNode) {
  MakeDirectory(Source() + "/a");
  MakeDirectory(Source() + "/b");
  WriteBytes(Source() + "/a/one", PatternBytes(9000, true, 5));
  ASSERT_EQ(link((Source() + "/a/one").c_str(), (Source() + "/b/two").c_str()), 0);
  ASSERT_EQ(link((Source() + "/a/one").c_str(), (Source() + "/three").c_str()), 0);
  WriteBytes(Source() + "/a/pair", "pair");
  ASSERT_EQ(link((Source() + "/a/pair").c_str(), (Source() + "/b/pair").c_str()), 0);
  WriteBytes(Source() + "/single", "alone");
  std::vector<StoredRecord> records = BackupTree(Backup(), Source(), true);

  struct Case {
    const char* what;
    std::vector<std::string> chosen;
  };
  const Case cases[] = {
      {"whole tree", {}},
      {"part of a group", {"a", "b", "b/two", "three", "a/pair"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<StoredRecord> chosen;
    for (const StoredRecord& record : records)
      if (c.chosen.empty() ||
          std::find(c.chosen.begin(), c.chosen.end(), record.relative) != c.chosen.end())
        chosen.push_back(record);
    std::string restored = Restored() + "/" + std::to_string(&c - cases);
    MakeDirectory(restored);
    for (status_t status : RestoreRecords(Backup(), chosen, restored, true))
      EXPECT_EQ(status, B_OK);
    // For each group: the names restored share one node, its link count is
    // their number, and the data is whole.
    const std::vector<std::vector<std::string>> groups = {{"a/one", "b/two", "three"},
                                                          {"a/pair", "b/pair"}};
    for (const std::vector<std::string>& group : groups) {
      std::vector<struct stat> seen;
      for (const std::string& name : group) {
        struct stat st;
        if (lstat((restored + "/" + name).c_str(), &st) != 0) continue;
        EXPECT_EQ(ReadBytes(restored + "/" + name), ReadBytes(Source() + "/" + name)) << name;
        seen.push_back(st);
      }
      if (!c.chosen.empty() && group.size() == 2) {
        EXPECT_EQ(seen.size(), 1u);
      } else if (!c.chosen.empty()) {
        EXPECT_EQ(seen.size(), 2u);
      } else {
        EXPECT_EQ(seen.size(), group.size());
      }
      for (const struct stat& st : seen) {
        EXPECT_EQ(st.st_ino, seen[0].st_ino);
        EXPECT_EQ(st.st_nlink, seen.size());
      }
    }
    struct stat single;
    if (lstat((restored + "/single").c_str(), &single) == 0) {
      EXPECT_EQ(single.st_nlink, 1u);
    }
  }
}

// Times come back to the nanosecond, also those the 32-bit fields cannot
// hold; the backup counts those and names the first.
TEST_F(RecordExtensionTest, TimesRestoreExactly) {
  struct Time {
    const char* name;
    int64 seconds;
    long nanoseconds;
    bool outOfRange;
  };
  const Time times[] = {
      {"nanoseconds", 1700000000, 123456789, false},
      {"minus-one", -1, 0, false},
      {"zero", 0, 0, false},
      {"last-32-bit", 2147483647, 999999999, false},
      {"first-past-32-bit", 2147483648LL, 1, true},
      {"year-2100", 4102444800LL, 0, true},
  };
  for (const Time& time : times) {
    std::string path = Source() + "/" + time.name;
    WriteBytes(path, time.name);
    struct timespec both[2] = {{static_cast<time_t>(time.seconds - 7), 5},
                               {static_cast<time_t>(time.seconds), time.nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), both, 0), 0) << time.name;
  }
  // The backup itself, to read its count of times out of range.
  FileBacker backer(BPath(Backup().c_str()), true);
  ASSERT_EQ(backer.OpenForBackup(), B_OK);
  ASSERT_EQ(backer.SetCompression(1), B_OK);
  std::vector<uint8> header = MakeBackupHeaderBlock(1000, true, "Home", "all", "name == *");
  ASSERT_EQ(backer.Write(header.data(), header.size()), static_cast<ssize_t>(header.size()));
  std::vector<StoredRecord> records;
  for (const Time& time : times) {
    off_t offset = backer.Position();
    StreamUUID magic = fileMagicHeader;
    ByteSwapUUID(&magic);
    ASSERT_EQ(backer.Write(&magic, sizeof(magic)), static_cast<ssize_t>(sizeof(magic)));
    BEntry entry((Source() + "/" + time.name).c_str());
    ASSERT_EQ(backer.BackupFile(&entry), B_OK);
    records.push_back(StoredRecord{time.name, offset});
  }
  ASSERT_EQ(backer.Close(), B_OK);
  EXPECT_EQ(backer.timesOutOfRange, 2);
  EXPECT_EQ(backer.timeOutOfRangeExample, Source() + "/first-past-32-bit");

  for (status_t status : RestoreRecords(Backup(), records, Restored(), true))
    EXPECT_EQ(status, B_OK);
  for (const Time& time : times) {
    SCOPED_TRACE(time.name);
    struct stat st;
    ASSERT_EQ(lstat((Restored() + "/" + time.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, time.seconds);
    EXPECT_EQ(st.st_mtim.tv_nsec, time.nanoseconds);
    EXPECT_EQ(st.st_atim.tv_sec, time.seconds - 7);
    EXPECT_EQ(st.st_atim.tv_nsec, 5);
  }
  for (status_t status : VerifyRecords(Backup(), records, Restored(), true))
    EXPECT_EQ(status, B_OK);
}

// A user's own attribute of the extension's name is stored under the
// escaped name and restored under its own, with the extension itself never
// written onto a node.
TEST_F(RecordExtensionTest, AUserAttributeOfTheReservedNameComesBack) {
  WriteBytes(Source() + "/file", "data");
  ASSERT_TRUE(SetRawXattr(Source() + "/file", "user.tandro:record", "mine"));
  ASSERT_TRUE(SetRawXattr(Source() + "/file", "user.tandro:tandro:x", "also mine"));
  std::vector<StoredRecord> records = BackupTree(Backup(), Source(), false);
  std::string stream = ReadBytes(Backup());
  EXPECT_NE(stream.find("tandro:tandro:record"), std::string::npos);
  EXPECT_NE(stream.find("tandro:tandro:tandro:x"), std::string::npos);
  for (status_t status : RestoreRecords(Backup(), records, Restored(), false))
    EXPECT_EQ(status, B_OK);
  NodeView view = ViewNode(Restored() + "/file");
  std::map<std::string, std::string> expected = {{"user.tandro:record", "mine"},
                                                 {"user.tandro:tandro:x", "also mine"}};
  EXPECT_EQ(view.xattrs, expected);
  for (status_t status : VerifyRecords(Backup(), records, Source(), false)) EXPECT_EQ(status, B_OK);
}

// A medium written before the extension (kept as a fixture) restores as it
// always did: whole-second times, hard links as separate files, a user
// attribute named like the extension kept as it is. The fixture is a
// compressed backup of /tmp/h18/fixsrc: a.txt (17 bytes, xattrs user.note
// and user.tandro:record, mtime 1500000000.123456789), sub/big (70000
// bytes of 'z'), sub/link -> a.txt, sub/hard (a hard link of a.txt).
TEST_F(RecordExtensionTest, AMediumWithoutTheExtensionRestoresAsBefore) {
  std::string fixture = ReadBytes(TANDRO_SOURCE_DIR "/media/testdata/old-format.backup");
  ASSERT_FALSE(fixture.empty());
  const std::string root = "/tmp/h18/fixsrc";
  StreamUUID magic = fileMagicHeader;
  ByteSwapUUID(&magic);
  std::string magicBytes(reinterpret_cast<const char*>(&magic), sizeof(magic));
  std::vector<StoredRecord> records;
  for (size_t at = fixture.find(magicBytes); at != std::string::npos;
       at = fixture.find(magicBytes, at + 1)) {
    std::string path(fixture.data() + at + 20);
    std::string relative = path == root ? "." : path.substr(root.size() + 1);
    if (relative != ".") records.push_back(StoredRecord{relative, static_cast<off_t>(at)});
  }
  ASSERT_EQ(records.size(), 5u);
  WriteBytes(Backup(), fixture, 0600);
  for (status_t status : RestoreRecords(Backup(), records, Restored(), true))
    EXPECT_EQ(status, B_OK);
  EXPECT_EQ(ReadBytes(Restored() + "/a.txt"), "hello old format\n");
  EXPECT_EQ(ReadBytes(Restored() + "/sub/hard"), "hello old format\n");
  EXPECT_EQ(ReadBytes(Restored() + "/sub/big"), std::string(70000, 'z'));
  struct timespec modified = ModificationOf(Restored() + "/a.txt");
  EXPECT_EQ(modified.tv_sec, 1500000000);
  EXPECT_EQ(modified.tv_nsec, 0);
  struct stat a, hard;
  ASSERT_EQ(lstat((Restored() + "/a.txt").c_str(), &a), 0);
  ASSERT_EQ(lstat((Restored() + "/sub/hard").c_str(), &hard), 0);
  EXPECT_NE(a.st_ino, hard.st_ino);
  NodeView view = ViewNode(Restored() + "/a.txt");
  EXPECT_EQ(view.xattrs["user.note"], "kept");
  EXPECT_EQ(view.xattrs["user.tandro:record"], "user value");
  EXPECT_EQ(ModificationOf(Restored() + "/sub/link").tv_sec, 1400000000);
  for (status_t status : VerifyRecords(Backup(), records, Restored(), true))
    EXPECT_EQ(status, B_OK);
}

}  // namespace

namespace {

std::string RunReader(const std::string& backup) {
  std::string command =
      "python3 " TANDRO_SOURCE_DIR "/media/testdata/read_stream.py '" + backup + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[4096];
  size_t count;
  while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, count);
  int status = pclose(pipe);
  EXPECT_EQ(status, 0) << out;
  return out;
}

// A reader written from docs/stream-format.md alone reads every record of a
// medium with the extension, which it sees as an ordinary last attribute.
TEST_F(RecordExtensionTest, AnIndependentReaderReadsEveryRecord) {
  MakeDirectory(Source() + "/folder");
  WriteBytes(Source() + "/folder/text", PatternBytes(70000, true));
  WriteBytes(Source() + "/noise", PatternBytes(3000, false));
  ASSERT_TRUE(SetRawXattr(Source() + "/noise", "user.note", "kept"));
  symlink("noise", (Source() + "/link").c_str());
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "raw");
    std::vector<StoredRecord> records = BackupTree(Backup(), Source(), compress);
    std::string listing = RunReader(Backup());
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = listing.find('\n', start)) != std::string::npos;
         start = end + 1)
      lines.push_back(listing.substr(start, end - start));
    ASSERT_EQ(lines.size(), records.size()) << listing;
    const std::string extension = " tandro:record=54524344/80";
    for (size_t i = 0; i < records.size(); i++) {
      EXPECT_EQ(lines[i].rfind(Source() + "/" + records[i].relative + " ", 0), 0u) << lines[i];
      EXPECT_EQ(lines[i].substr(lines[i].size() - extension.size()), extension) << lines[i];
    }
    EXPECT_NE(listing.find(" note="), std::string::npos);
  }
}

}  // namespace
