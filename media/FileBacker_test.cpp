/*
 * Exercises the file medium from end to end and its opens, locks and seeks on their own. The round
 * trips share one path: a source tree is built, BackupTree writes it and returns the offset of
 * each record, and RestoreRecords and VerifyRecords find the records again by those offsets.
 * Restored nodes are then compared with views of the source, which have to be taken before the
 * backup because reading moves access times. Steps that need an unprivileged user run through
 * RunAsNobody and report by number, while tests that need root or a small mount skip without it.
 */
#include "media/FileBacker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include "media/BackupHeader.h"
#include "media/GFileInfo.h"
#include "media/MediaTest_testutil.h"
#include "media/StreamFormat.h"
#include "platform/Entry.h"
#include "platform/Node.h"
#include "platform/NodeInfo.h"
#include "platform/Path.h"
#include "platform/TmpfsMount_testutil.h"
#include "platform/TypeConstants.h"

namespace {

bool IsRoot() { return geteuid() == 0; }

// A source tree with a bit of everything the stream has to carry.
void BuildSampleTree(const std::string& root) {
  // Folders first, parents before children, since what follows is made inside them. Two carry
  // special bits, sticky and set-group-id, which a mode cut to 0777 would lose.
  MakeDirectory(root + "/docs", 0750);
  MakeDirectory(root + "/docs/deep", 0700);
  MakeDirectory(root + "/docs/deep/er", 0755);
  MakeDirectory(root + "/shared", 01777);
  MakeDirectory(root + "/group", 02775);
  WriteBytes(root + "/empty", "");
  WriteBytes(root + "/ten", "0123456789", 0640);
  // Sizes around the 65536-byte chunk: exactly one, exactly two, then 200001, which is three
  // chunks and 3393 bytes over, and 70000, one chunk and 4464 over.
  WriteBytes(root + "/docs/chunk", PatternBytes(65536, true), 0600);
  WriteBytes(root + "/docs/two-chunks", PatternBytes(131072, false, 7), 0444);
  WriteBytes(root + "/docs/deep/odd", PatternBytes(200001, true), 0751);
  WriteBytes(root + "/docs/deep/er/noise", PatternBytes(70000, false, 9), 0604);
  WriteBytes(root + "/setuid", "#!/bin/sh\n", 04755);
  symlink("../ten", (root + "/docs/relative-link").c_str());
  symlink("/etc/hostname", (root + "/absolute-link").c_str());
  // Its target does not exist, so anything that followed the link instead of reading it would
  // fail.
  symlink("missing-target", (root + "/dangling-link").c_str());

  BNode typed((root + "/ten").c_str());
  BNodeInfo(&typed).SetType("text/plain");
  int32 number = 42;
  typed.WriteAttr("count", B_INT32_TYPE, 0, &number, sizeof(number));
  typed.WriteAttr("blob", B_RAW_TYPE, 0, "\x00\x01\xff", 3);
  // The length is given because the value holds a NUL: built from a plain C string it would end
  // after two bytes instead of seven.
  SetRawXattr(root + "/ten", "user.foreign", std::string("\xff\xfe\x00 raw", 7));
  SetRawXattr(root + "/docs/chunk", "user.empty", "");
  BNode directory((root + "/docs").c_str());
  directory.WriteAttr("folder note", B_STRING_TYPE, 0, "kept\0", 5);

  if (IsRoot()) {
    chown((root + "/ten").c_str(), 1234, 5678);
    chown((root + "/setuid").c_str(), 0, 0);
    // chown can clear the set-user-id bit, so the mode is set once more after it.
    chmod((root + "/setuid").c_str(), 04755);
    lchown((root + "/absolute-link").c_str(), 4321, 8765);
    chown((root + "/docs/deep").c_str(), 99, 98);
  }
  // Times go last, since the writes above move them.
  SetTimes(root + "/ten", 86400, 1000000);
  SetTimes(root + "/docs/chunk", 5, -100000);  // before 1970
  SetTimes(root + "/setuid", 2000000000, 1500000000);
  SetTimes(root + "/docs/relative-link", 300, 400);
}

// Keyed by the path below `root`, so trees under different roots can be compared name by name.
std::map<std::string, NodeView> ViewTree(const std::string& root) {
  std::map<std::string, NodeView> views;
  for (const std::string& relative : WalkTree(root))
    views[relative] = ViewNode(root + "/" + relative);
  return views;
}

// Equal counts and every expected name found leave no room for an extra node in the restored tree.
// The checks of a node's fields go on after a mismatch, each naming the node it concerns.
void ExpectSameTree(const std::map<std::string, NodeView>& expected,
                    const std::map<std::string, NodeView>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (const auto& [relative, want] : expected) {
    auto found = actual.find(relative);
    ASSERT_NE(found, actual.end()) << relative;
    const NodeView& got = found->second;
    EXPECT_EQ(got.mode, want.mode) << relative;
    EXPECT_EQ(got.uid, want.uid) << relative;
    EXPECT_EQ(got.gid, want.gid) << relative;
    EXPECT_EQ(got.data, want.data) << relative;
    EXPECT_EQ(got.linkText, want.linkText) << relative;
    EXPECT_EQ(got.xattrs, want.xattrs) << relative;
    if (!S_ISDIR(want.mode)) {  // restoring a folder's contents changes its times
      EXPECT_EQ(got.mtime, want.mtime) << relative;
      EXPECT_EQ(got.atime, want.atime) << relative;
    }
  }
}

// Each test gets its own object of this class, hence its own scratch directory, with an empty
// source and restore folder. The backup file is named but not made: tests differ in whether it
// should exist beforehand.
class FileBackerTest : public ::testing::Test {
 protected:
  std::string Source() const { return scratch_.Child("source"); }
  std::string Restored() const { return scratch_.Child("restored"); }
  std::string BackupFile() const { return scratch_.Child("backup"); }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works without a
    // scratch directory.
    ASSERT_FALSE(scratch_.Path().empty());
    MakeDirectory(Source());
    MakeDirectory(Restored());
  }
  ScratchDir scratch_;
};

TEST_F(FileBackerTest, TreeRoundTripsCompressedAndNot) {
  BuildSampleTree(Source());
  // Taken before the backup reads the files (which moves their access times).
  std::map<std::string, NodeView> before = ViewTree(Source());
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "uncompressed");
    std::string restored = Restored() + (compress ? "/c" : "/u");
    MakeDirectory(restored);
    // Reading a file moves its access time: put the old ones back first.
    for (const auto& [relative, view] : before) {
      if (!S_ISDIR(view.mode)) SetTimes(Source() + "/" + relative, view.atime, view.mtime);
    }
    std::vector<StoredRecord> records = BackupTree(BackupFile(), Source(), compress);
    ASSERT_EQ(records.size(), before.size());
    for (status_t status : RestoreRecords(BackupFile(), records, restored, compress))
      EXPECT_EQ(status, B_OK);
    // Compared before the verify, whose reading of the restored files can move their access times.
    ExpectSameTree(before, ViewTree(restored));
    for (status_t status : VerifyRecords(BackupFile(), records, restored, compress))
      EXPECT_EQ(status, B_OK);
  }
}

TEST_F(FileBackerTest, CompressedSetIsSmallerAndStoresZipRaw) {
  WriteBytes(Source() + "/text", PatternBytes(100000, true));
  WriteBytes(Source() + "/archive.zip", PatternBytes(1000, true));
  BNode zip((Source() + "/archive.zip").c_str());
  // The data is the same kind of pattern as the text file's, not a real archive; its name and type
  // are what mark it as one.
  BNodeInfo(&zip).SetType("application/zip");
  std::vector<StoredRecord> records = BackupTree(BackupFile(), Source(), true);
  ASSERT_EQ(records.size(), 2u);
  std::string stream = ReadBytes(BackupFile());
  // The text alone is 100000 bytes, so a total below 20000 cannot come from storing it raw.
  EXPECT_LT(stream.size(), 20000u);
  for (const StoredRecord& record : records) {
    // Walks the record by hand: 16 bytes of magic, a 4-byte name length, the name with its NUL,
    // the 40-byte info, then the payload. memcpy is used since the fields can fall on any
    // alignment.
    size_t body = static_cast<size_t>(record.offset) + 16;
    int32 nameLength;
    memcpy(&nameLength, stream.data() + body, 4);
    GFileInfo info;
    memcpy(&info, stream.data() + body + 4 + nameLength, sizeof(info));
    // The flag shares a field with the stored size, so each is masked out by itself; with the flag
    // left in, the size would not compare equal to 1000.
    bool raw = (info.storedSize & kStoredRawFlag) != 0;
    EXPECT_EQ(raw, record.relative == "archive.zip") << record.relative;
    if (raw) {
      EXPECT_EQ(info.storedSize & kStoredSizeMask, 1000);
      EXPECT_EQ(stream.substr(body + 4 + nameLength + 40, 1000), PatternBytes(1000, true));
    }
  }
  for (status_t status : RestoreRecords(BackupFile(), records, Restored(), true))
    EXPECT_EQ(status, B_OK);
  EXPECT_EQ(ReadBytes(Restored() + "/archive.zip"), PatternBytes(1000, true));
  EXPECT_EQ(ReadBytes(Restored() + "/text"), PatternBytes(100000, true));
}

TEST_F(FileBackerTest, OpenForBackupCreatesATypedPrivateFileAndNeverTruncatesANewOne) {
  for (bool startFresh : {false, true}) {
    // Removed in each pass so that both settings meet a missing file: OpenForBackup has to make
    // one even without `startFresh`.
    unlink(BackupFile().c_str());
    FileBacker backer(BPath(BackupFile().c_str()), startFresh);
    ASSERT_EQ(B_OK, backer.OpenForBackup());
    EXPECT_FALSE(backer.readingBack);
    EXPECT_EQ(backer.Write("abc", 3), 3);
    ASSERT_EQ(B_OK, backer.Close());
    NodeView view = ViewNode(BackupFile());
    EXPECT_EQ(view.mode & 07777, 0600u);
    EXPECT_EQ(view.data, "abc");
    BNode node(BackupFile().c_str());
    char type[256] = {};
    EXPECT_EQ(B_OK, BNodeInfo(&node).GetType(type));
    EXPECT_STREQ(type, FileBacker::kBackupFileType);
  }
  // An existing file is emptied only when starting fresh.
  FileBacker appending(BPath(BackupFile().c_str()), false);
  ASSERT_EQ(B_OK, appending.OpenForBackup());
  // 2 seeks from the end: 3 is the length of the "abc" left by the loop, so nothing was cut.
  // `fresh` below finds 0.
  EXPECT_EQ(appending.Seek(0, 2), 3);
  EXPECT_EQ(appending.Close(), B_OK);
  FileBacker fresh(BPath(BackupFile().c_str()), true);
  ASSERT_EQ(B_OK, fresh.OpenForBackup());
  EXPECT_EQ(fresh.Seek(0, 2), 0);
}

TEST_F(FileBackerTest, FileMediumBasics) {
  FileBacker backer(BPath(BackupFile().c_str()), true);
  EXPECT_EQ(B_NO_INIT, backer.Write("x", 1));
  EXPECT_EQ(B_OK, backer.Close());  // closing twice, or unopened, is fine
  // Restoring needs an existing file, and the failed open leaves the backer fit to be closed and
  // opened again.
  EXPECT_EQ(B_ENTRY_NOT_FOUND, backer.OpenForRestore());
  EXPECT_EQ(B_OK, backer.Close());
  EXPECT_EQ(B_ERROR, backer.AskForMediaNumber(1));
  EXPECT_EQ(B_OK, backer.Unmount());
  EXPECT_EQ(B_OK, backer.SetCompression(2));
  EXPECT_EQ(backer.compression, 2);
  ASSERT_EQ(B_OK, backer.OpenForBackup());
  entry_ref ref;
  ASSERT_EQ(B_OK, backer.GetEntryRef(&ref));
  EXPECT_EQ(ref.name, "backup");
  EXPECT_EQ(backer.Write("0123456789", 10), static_cast<ssize_t>(10));
  EXPECT_EQ(backer.Position(), 10);
  // 1 seeks from the current position: 10 - 4 = 6, which leaves the four bytes "6789" to read back
  // from a medium opened for backup.
  EXPECT_EQ(backer.Seek(-4, 1), 6);
  char tail[4];
  EXPECT_EQ(backer.Read(tail, 4), 4);
  EXPECT_EQ(std::string(tail, 4), "6789");
  // Cuts the ten bytes to five; the end moves with the cut and Close leaves "01234".
  EXPECT_EQ(B_OK, backer.SetSize(5));
  EXPECT_EQ(backer.Seek(0, 2), 5);
  EXPECT_EQ(backer.Close(), B_OK);
  EXPECT_EQ(ReadBytes(BackupFile()), "01234");
}

// A location that is no medium is refused by its kind, by the lock (shared
// or exclusive, making a missing file or not) before it opens or makes
// anything, and by every open; a regular file is locked as before.
TEST_F(FileBackerTest, ALocationThatIsNoMediumIsRefusedByTheLockAndTheOpens) {
  WriteBytes(BackupFile(), "abc");
  std::string fifo = scratch_.Child("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string link = scratch_.Child("link");
  // This link leads to a regular file and is refused all the same: the kind of the location itself
  // counts, not of what it points at.
  ASSERT_EQ(symlink(BackupFile().c_str(), link.c_str()), 0);
  std::string missingTarget = scratch_.Child("never-made");
  std::string dangling = scratch_.Child("dangling");
  ASSERT_EQ(symlink(missingTarget.c_str(), dangling.c_str()), 0);
  std::string folder = scratch_.Child("folder");
  MakeDirectory(folder);

  struct Case {
    std::string path;
    const char* kind;
    status_t status;
  } cases[] = {
      {fifo, "a FIFO", B_BAD_TYPE},           {"/dev/null", "a character device", B_BAD_TYPE},
      {link, "a symbolic link", B_BAD_TYPE},  {dangling, "a symbolic link", B_BAD_TYPE},
      {folder, "a folder", B_IS_A_DIRECTORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string refusal = "The backup medium " + c.path + " is " + c.kind +
                          "; a medium must be a regular file or a block device.";
    for (bool exclusive : {false, true}) {
      FileBacker backer(BPath(c.path.c_str()), false);
      EXPECT_EQ(backer.LockMedium(exclusive, exclusive), c.status);
      EXPECT_EQ(backer.OpenRefusal(), refusal);
      EXPECT_EQ(backer.OpenForBackup(), c.status);
      EXPECT_EQ(backer.OpenRefusal(), refusal);
      EXPECT_EQ(backer.OpenForRestore(), c.status);
      EXPECT_EQ(backer.OpenRefusal(), refusal);
    }
  }
  // Opening a dangling link for creation could make its target; neither the lock nor the opens may
  // do so.
  EXPECT_FALSE(BEntry(missingTarget.c_str()).Exists());
  EXPECT_EQ(ReadBytes(BackupFile()), "abc");

  FileBacker backer(BPath(BackupFile().c_str()), false);
  EXPECT_EQ(backer.LockMedium(true, true), B_OK);
  EXPECT_EQ(backer.OpenRefusal(), "");
  FileBacker made(BPath(scratch_.Child("made").c_str()), false);
  // Nothing is at this path yet, so the lock has to make the file, with mode 0600.
  EXPECT_EQ(made.LockMedium(true, true), B_OK);
  EXPECT_EQ(made.OpenRefusal(), "");
  EXPECT_EQ(ViewNode(scratch_.Child("made")).mode & 07777, 0600u);
}

// A source node that cannot be read leaves nothing behind and says so.
TEST_F(FileBackerTest, SourceFailureWritesNothing) {
  WriteBytes(Source() + "/gone", "soon gone");
  // The entry is set while the file exists, which is then removed, so the failure comes from the
  // backup and not from the entry.
  BEntry gone((Source() + "/gone").c_str());
  unlink((Source() + "/gone").c_str());

  FileBacker backer(BPath(BackupFile().c_str()), true);
  ASSERT_EQ(B_OK, backer.OpenForBackup());
  EXPECT_EQ(backer.Write("magic-here......", 16), static_cast<ssize_t>(16));
  EXPECT_EQ(B_ENTRY_NOT_FOUND, backer.BackupFile(&gone));
  EXPECT_TRUE(backer.sourceFailed);
  // The 16 bytes stand where a magic would; the failed record adds nothing behind them.
  EXPECT_EQ(backer.Position(), 16);
  // Closed before the fork below: a thread of its own (the write-behind)
  // could hold a lock at the fork that the child then waits for forever.
  EXPECT_EQ(backer.Close(), B_OK);

  // Unreadable for an unprivileged run: the open fails before any write.
  WriteBytes(Source() + "/secret", "root only", 0600);
  // Lets the other user reach the file, so the refusal comes from its mode 0600 and not from the
  // folder.
  chmod(Source().c_str(), 0755);
  std::string backupFile = BackupFile() + "-nobody";
  std::string secret = Source() + "/secret";
  std::string directory = scratch_.Path();
  chmod(directory.c_str(), 0777);
  // RunAsNobody hands back the lambda's number, so each step that can fail has its own, and 0
  // means that all held. An expectation failing in the child would not reach the parent's test
  // result.
  int result = RunAsNobody([&]() {
    FileBacker unprivileged(BPath(backupFile.c_str()), true);
    if (unprivileged.OpenForBackup() != B_OK) return 1;
    if (unprivileged.Write("magic-here......", 16) != 16) return 6;
    BEntry entry(secret.c_str());
    if (unprivileged.BackupFile(&entry) != B_PERMISSION_DENIED) return 2;
    if (!unprivileged.sourceFailed || unprivileged.brokenLink) return 3;
    if (unprivileged.Position() != 16) return 4;
    if (unprivileged.Close() != B_OK) return 7;
    return ReadBytes(backupFile) == "magic-here......" ? 0 : 5;
  });
  EXPECT_EQ(result, 0);
}

// Restoring over what is already there.
TEST_F(FileBackerTest, ReplacesWhatIsInTheWay) {
  MakeDirectory(Source() + "/dir");
  WriteBytes(Source() + "/dir/new", "new");
  WriteBytes(Source() + "/readonly", "stored data", 0444);
  symlink("readonly", (Source() + "/link").c_str());
  BNode dir((Source() + "/dir").c_str());
  dir.WriteAttr("stored", B_STRING_TYPE, 0, "yes", 4);
  std::vector<StoredRecord> records = BackupTree(BackupFile(), Source(), false);
  ASSERT_EQ(records.size(), 4u);

  MakeDirectory(Restored() + "/dir");
  WriteBytes(Restored() + "/dir/other", "stays");
  // 19 old bytes against 11 stored ones: writing over the start without cutting the rest would
  // leave a tail. Mode 0400 also refuses a plain open for writing unless root asks.
  WriteBytes(Restored() + "/readonly", "old and longer data", 0400);
  // symlink fails on a name in use, so this file has to go before the link can be made.
  WriteBytes(Restored() + "/link", "a file where the link goes");
  for (status_t status : RestoreRecords(BackupFile(), records, Restored(), false))
    EXPECT_EQ(status, B_OK);

  EXPECT_EQ(ReadBytes(Restored() + "/dir/other"), "stays");
  EXPECT_EQ(ReadBytes(Restored() + "/dir/new"), "new");
  EXPECT_EQ(ViewNode(Restored() + "/dir").xattrs.count("user.stored"), 1u);
  NodeView readonly = ViewNode(Restored() + "/readonly");
  EXPECT_EQ(readonly.data, "stored data");
  EXPECT_EQ(readonly.mode & 07777, 0444u);
  NodeView link = ViewNode(Restored() + "/link");
  EXPECT_TRUE(S_ISLNK(link.mode));
  EXPECT_EQ(link.linkText, "readonly");
}

TEST_F(FileBackerTest, UnprivilegedRestoreReplacesReadOnlyFileAndDropsSetId) {
  WriteBytes(Source() + "/readonly", "stored data", 0444);
  WriteBytes(Source() + "/setuid", "program", 04755);
  if (IsRoot()) chown((Source() + "/setuid").c_str(), 0, 0);
  chmod((Source() + "/setuid").c_str(), 04755);
  std::vector<StoredRecord> records = BackupTree(BackupFile(), Source(), false);
  ASSERT_EQ(records.size(), 2u);
  // The medium is made with mode 0600, so the other user could not open it otherwise.
  chmod(BackupFile().c_str(), 0644);

  std::string restored = Restored();
  chmod(restored.c_str(), 0777);
  std::string backupFile = BackupFile();
  int result = RunAsNobody([&]() {
    // Made inside the lambda so that it belongs to the unprivileged user; 0444 keeps even its
    // owner from opening it for writing.
    WriteBytes(restored + "/readonly", "old data of mine", 0444);
    std::vector<status_t> statuses = RestoreRecords(backupFile, records, restored, false);
    // Not being able to give a node its stored owner is no failure: both records must report B_OK.
    if (statuses.size() != 2 || statuses[0] != B_OK || statuses[1] != B_OK) return 1;
    NodeView readonly = ViewNode(restored + "/readonly");
    if (readonly.data != "stored data" || (readonly.mode & 07777) != 0444) return 2;
    NodeView setuid = ViewNode(restored + "/setuid");
    if (setuid.uid != kNobody) return 3;
    if ((setuid.mode & 07777) != 0755) return 4;  // owner not restored: no set-user-id
    return 0;
  });
  EXPECT_EQ(result, 0);
}

// A file made in a folder that gives new nodes another group (set-group-id,
// of a group not the process's) still gets its stored owner and group, in a
// folder of its own as in a folder of another owner.
TEST_F(FileBackerTest, FilesMadeInFoldersOfOtherOwnersOrGroupsGetTheStoredOwner) {
  if (!IsRoot()) GTEST_SKIP() << "folders of other owners and groups need root";
  WriteBytes(Source() + "/f", "data", 0644);
  ASSERT_EQ(chown((Source() + "/f").c_str(), 0, 0), 0);
  std::vector<StoredRecord> records = BackupTree(BackupFile(), Source(), false);
  ASSERT_EQ(records.size(), 1u);
  struct Case {
    const char* folder;
    uid_t owner;
    gid_t group;
    mode_t mode;
  };
  // The file is stored as owner 0, group 0. In the set-group-id folder a new file takes the
  // folder's group, so the restore has to set the stored one; the last row differs in owner as
  // well.
  const Case cases[] = {{"mine", 0, 0, 0755},
                        {"set-group", 0, kNobody, 02775},
                        {"other-group", 0, kNobody, 0775},
                        {"other-owner", kNobody, kNobody, 0777}};
  for (const Case& c : cases) {
    std::string folder = Restored() + "/" + c.folder;
    MakeDirectory(folder);
    ASSERT_EQ(chown(folder.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    FileBacker backer(BPath(BackupFile().c_str()), false);
    ASSERT_EQ(B_OK, backer.OpenForRestore());
    backer.SetRestoreRoot(Restored().c_str());
    ASSERT_EQ(B_OK, SeekToRecord(&backer, records[0].offset));
    BPath target((folder + "/f").c_str());
    ASSERT_EQ(B_OK, backer.RestoreFile(&target)) << c.folder;
    NodeView view = ViewNode(folder + "/f");
    EXPECT_EQ(view.data, "data") << c.folder;
    EXPECT_EQ(view.uid, 0u) << c.folder;
    EXPECT_EQ(view.gid, 0u) << c.folder;
    EXPECT_EQ(view.mode & 07777, 0644u) << c.folder;
  }
}

TEST_F(FileBackerTest, MissingParentsAreMadeAndAFileInTheWayFails) {
  WriteBytes(Source() + "/f", "data");
  std::vector<StoredRecord> records = BackupTree(BackupFile(), Source(), false);
  ASSERT_EQ(records.size(), 1u);
  FileBacker backer(BPath(BackupFile().c_str()), false);
  ASSERT_EQ(B_OK, backer.OpenForRestore());
  backer.SetRestoreRoot(Restored().c_str());
  ASSERT_EQ(B_OK, SeekToRecord(&backer, records[0].offset));
  BPath deep((Restored() + "/a/b/c/f").c_str());
  EXPECT_EQ(B_OK, backer.RestoreFile(&deep));
  EXPECT_EQ(ReadBytes(Restored() + "/a/b/c/f"), "data");

  WriteBytes(Restored() + "/plain", "in the way");
  // The first restore has read past the start of the record, so the medium goes back to it.
  ASSERT_EQ(B_OK, SeekToRecord(&backer, records[0].offset));
  // `plain` is a file, so no folder `x` can be made below it, and the restore has to report that.
  BPath blocked((Restored() + "/plain/x/f").c_str());
  EXPECT_EQ(B_NOT_A_DIRECTORY, backer.RestoreFile(&blocked));
}

TEST_F(FileBackerTest, PathExistsMakesEveryDirectoryAboveTheLeaf) {
  FileBacker backer(BPath(BackupFile().c_str()), false);
  BPath path((Restored() + "/x/y/z/leaf").c_str());
  EXPECT_EQ(B_OK, backer.PathExists(&path));
  EXPECT_TRUE(S_ISDIR(ViewNode(Restored() + "/x/y/z").mode));
  EXPECT_FALSE(ViewNode(Restored() + "/x/y/z/leaf").exists);
  WriteBytes(Restored() + "/file", "");
  BPath through((Restored() + "/file/q/leaf").c_str());
  EXPECT_EQ(B_NOT_A_DIRECTORY, backer.PathExists(&through));
}

}  // namespace

namespace {

// A full disk fails the record that does not fit; every record reported
// written before it is there to restore.
TEST(FileBackerFullDisk, FailsTheRecordThatDoesNotFit) {
  ScratchDir scratch;
  std::string small = scratch.Child("small"), source = scratch.Child("source");
  TmpfsMount tmpfs(small, "1m");
  if (!tmpfs.Mounted()) GTEST_SKIP() << tmpfs.Reason();
  MakeDirectory(source);
  // 40 files of 60000 bytes are 2400000, more than twice the 1048576 the mount holds, so the disk
  // fills partway. The names run from f100 to f139, all one width, so sorting them keeps the order
  // of `i`.
  for (int i = 0; i < 40; i++) {
    WriteBytes(source + "/f" + std::to_string(100 + i),
               PatternBytes(60000, false, static_cast<uint32>(i)));
  }
  std::string backupFile = small + "/backup";
  std::vector<StoredRecord> records = BackupTree(backupFile, source, false);
  EXPECT_GT(records.size(), 5u);
  EXPECT_LT(records.size(), 20u);  // 1 MiB holds about 17 of them

  std::string restored = scratch.Child("restored");
  MakeDirectory(restored);
  for (status_t status : RestoreRecords(backupFile, records, restored, false))
    EXPECT_EQ(status, B_OK);
  for (const StoredRecord& record : records) {
    EXPECT_EQ(ReadBytes(restored + "/" + record.relative),
              ReadBytes(source + "/" + record.relative));
  }
}

}  // namespace

namespace {

// A node of another kind (here a FIFO) is recorded by its status alone and
// cannot be restored.
TEST(FileBackerOtherKinds, FifoIsRecordedButNotRestored) {
  ScratchDir scratch;
  std::string source = scratch.Child("source"), restored = scratch.Child("restored");
  MakeDirectory(source);
  MakeDirectory(restored);
  ASSERT_EQ(0, mkfifo((source + "/pipe").c_str(), 0644));
  std::vector<StoredRecord> records = BackupTree(scratch.Child("backup"), source, true);
  ASSERT_EQ(records.size(), 1u);
  // The size expected below counts "/pipe" as 6 bytes with its NUL; a payload or an attribute
  // block would make the stream longer.
  std::string stream = ReadBytes(scratch.Child("backup"));
  // magic, nameLength, path, GFileInfo and nothing after it
  EXPECT_EQ(stream.size(),
            static_cast<size_t>(records[0].offset) + 16 + 4 + source.size() + 6 + 40);
  std::vector<status_t> results = RestoreRecords(scratch.Child("backup"), records, restored, true);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], B_ERROR);
  // The refusal leaves no node behind, not even an empty file under the name.
  EXPECT_FALSE(ViewNode(restored + "/pipe").exists);
}

}  // namespace
