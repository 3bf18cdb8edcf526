// Verify: which changes to a backed-up node make VerifyFile fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "media/FileBacker.h"
#include "media/GFileInfo.h"
#include "media/MediaTest_testutil.h"
#include "media/StreamFormat.h"
#include "platform/Entry.h"
#include "platform/Node.h"
#include "platform/Path.h"
#include "platform/TypeConstants.h"

namespace {

// Changes the GFileInfo a record holds, leaving its data alone.
using RecordChange = std::function<void(GFileInfo* info)>;

// One row of the table below. A fresh tree is built and backed up, `recordChange` alters the
// stored record, `change` alters the node, and `expected` is what verifying that one record must
// give. `node` is a path relative to the tree and has to match exactly one record, or the test
// stops.
struct VerifyCase {
  const char* what;
  const char* node;  // which record is verified
  bool compressed;
  std::function<void(const std::string& root)> change;
  status_t expected;
  RecordChange recordChange = nullptr;
};

// Appends bytes to a file and gives it back its old times.
void Grow(const std::string& path, size_t extra) {
  // Appending leaves the stored part of the data as it was, so a verify that stopped at the
  // record's last byte would see no difference.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  std::string tail(extra, 'z');
  ASSERT_EQ(write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
  close(fd);
  // Without the old modification time the node would fail for its time, and the length would go
  // untested.
  SetTimes(path, 1000, 2000);
}

// Rewrites the GFileInfo of the record at `offset` in the backup file.
void ChangeRecord(const std::string& backupFile, const StoredRecord& record,
                  const std::string& root, const RecordChange& change) {
  std::string path = root + "/" + record.relative;
  // Steps over the 16-byte magic, the 4-byte name length and the name, which is the whole source
  // path with its closing NUL. For a path of 15 characters the info begins 16 + 4 + 16 = 36 bytes
  // past the record's offset.
  off_t infoOffset = record.offset + 16 + 4 + static_cast<off_t>(path.size() + 1);
  int fd = open(backupFile.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  GFileInfo info;
  ASSERT_EQ(pread(fd, &info, sizeof(info), infoOffset), static_cast<ssize_t>(sizeof(info)));
  // The change does plain arithmetic on fields such as `size`, so it gets them in the machine's
  // byte order; they go back into the stream's order before the write.
  UnByteSwapFileInfo(&info);
  change(&info);
  ByteSwapFileInfo(&info);
  ASSERT_EQ(pwrite(fd, &info, sizeof(info), infoOffset), static_cast<ssize_t>(sizeof(info)));
  close(fd);
}

// Makes the three nodes the table names. The file's 100000 bytes are one chunk of 65536 and a part
// of 34464, so cases can reach both a full chunk and a short last one. Times go last, since the
// writes before them move them.
void BuildTree(const std::string& root) {
  WriteBytes(root + "/file", PatternBytes(100000, true), 0640);
  BNode file((root + "/file").c_str());
  file.WriteAttr("note", B_STRING_TYPE, 0, "hello", 6);
  SetRawXattr(root + "/file", "user.foreign", "bytes");
  MakeDirectory(root + "/dir", 0755);
  BNode dir((root + "/dir").c_str());
  dir.WriteAttr("note", B_STRING_TYPE, 0, "folder", 7);
  symlink("file", (root + "/link").c_str());
  SetTimes(root + "/file", 1000, 2000);
  SetTimes(root + "/dir", 1000, 2000);
}

TEST(FileBackerVerify, ReportsExactlyTheDifferencesThatMatter) {
  // The expected codes tell the causes apart: B_ERROR where the node differs from its record,
  // B_ENTRY_NOT_FOUND for a node or attribute that is gone, B_BAD_DATA where the record
  // contradicts itself, and B_IS_A_DIRECTORY for a folder in a file's place.
  const VerifyCase cases[] = {
      {"unchanged file", "file", false, [](const std::string&) {}, B_OK},
      {"unchanged file, compressed", "file", true, [](const std::string&) {}, B_OK},
      {"unchanged directory", "dir", false, [](const std::string&) {}, B_OK},
      {"unchanged link", "link", true, [](const std::string&) {}, B_OK},
      {"changed access time", "file", true,
       [](const std::string& root) { SetTimes(root + "/file", 999999, 2000); }, B_OK},
      {"changed modification time, same data", "file", false,
       [](const std::string& root) { SetTimes(root + "/file", 1000, 2001); }, B_ERROR},
      {"directory with a changed modification time", "dir", false,
       [](const std::string& root) { SetTimes(root + "/dir", 1000, 5000); }, B_OK},
      {"an extra attribute", "file", true,
       [](const std::string& root) { SetRawXattr(root + "/file", "user.extra", "x"); }, B_OK},
      {"a lost attribute", "file", true,
       [](const std::string& root) {
         BNode node((root + "/file").c_str());
         // A stored attribute missing from the node fails, while the extra one in the row before
         // passes: the node may have more than the record, not less.
         node.RemoveAttr("note");
       },
       B_ENTRY_NOT_FOUND},
      {"a changed attribute value", "dir", false,
       [](const std::string& root) {
         BNode node((root + "/dir").c_str());
         // Same type and the same 7 bytes of length, so the value alone differs.
         node.WriteAttr("note", B_STRING_TYPE, 0, "FOLDER", 7);
       },
       B_ERROR},
      {"an attribute of another type", "file", false,
       [](const std::string& root) {
         BNode node((root + "/file").c_str());
         node.WriteAttr("note", B_RAW_TYPE, 0, "hello", 6);
       },
       B_ERROR},
      {"shorter file, compressed", "file", true,
       [](const std::string& root) {
         // 50000 is less than 65536, so the node ends before even one full chunk. The cut moves
         // the modification time, which is put back to leave the length as the difference.
         truncate((root + "/file").c_str(), 50000);
         SetTimes(root + "/file", 1000, 2000);
       },
       B_ERROR},
      {"shorter file, raw", "file", false,
       [](const std::string& root) {
         truncate((root + "/file").c_str(), 50000);
         SetTimes(root + "/file", 1000, 2000);
       },
       B_ERROR},
      {"longer file, same times, compressed", "file", true,
       [](const std::string& root) { Grow(root + "/file", 1); }, B_ERROR},
      {"longer file, same times, raw", "file", false,
       [](const std::string& root) { Grow(root + "/file", 1); }, B_ERROR},
      {"longer by a whole chunk, compressed", "file", true,
       [](const std::string& root) { Grow(root + "/file", 65536); }, B_ERROR},
      {"longer by a whole chunk, raw", "file", false,
       [](const std::string& root) { Grow(root + "/file", 65536); }, B_ERROR},
      {"same data, record of another size, compressed", "file", true, [](const std::string&) {},
       B_ERROR, [](GFileInfo* info) { info->size += 1; }},
      {"same data, record of another size, raw", "file", false, [](const std::string&) {}, B_ERROR,
       [](GFileInfo* info) { info->size -= 1; }},
      // The node has the record's size, but the record's data comes to
      // less, or to more: the record is damaged.
      {"bytes past the stored data, sizes agree, compressed", "file", true,
       [](const std::string& root) { Grow(root + "/file", 1); }, B_BAD_DATA,
       [](GFileInfo* info) { info->size += 1; }},
      {"bytes past the stored data, sizes agree, raw", "file", false,
       [](const std::string& root) { Grow(root + "/file", 1); }, B_BAD_DATA,
       [](GFileInfo* info) { info->size += 1; }},
      {"stored data past the node, sizes agree, compressed", "file", true,
       [](const std::string& root) {
         // Node and changed record both say 99999 bytes while the stored payload still comes to
         // 100000, so comparing sizes finds nothing and only the data shows the damage.
         truncate((root + "/file").c_str(), 99999);
         SetTimes(root + "/file", 1000, 2000);
       },
       B_BAD_DATA, [](GFileInfo* info) { info->size -= 1; }},
      {"stored data past the node, sizes agree, raw", "file", false,
       [](const std::string& root) {
         truncate((root + "/file").c_str(), 99999);
         SetTimes(root + "/file", 1000, 2000);
       },
       B_BAD_DATA, [](GFileInfo* info) { info->size -= 1; }},
      {"one changed byte, same times", "file", true,
       [](const std::string& root) {
         std::string data = PatternBytes(100000, true);
         // Byte 77777 lies in the second chunk, which begins at 65536, so a verify that looked at
         // the first chunk alone would miss it. Flipping the lowest bit is sure to change the byte
         // and leaves the length at 100000.
         data[77777] ^= 1;
         WriteBytes(root + "/file", data, 0640);
         SetTimes(root + "/file", 1000, 2000);
       },
       B_ERROR},
      {"changed permissions", "file", false,
       [](const std::string& root) { chmod((root + "/file").c_str(), 0644); }, B_ERROR},
      {"link pointing elsewhere", "link", false,
       [](const std::string& root) {
         unlink((root + "/link").c_str());
         symlink("elsewhere", (root + "/link").c_str());
       },
       B_ERROR},
      {"file replaced by a directory", "file", false,
       [](const std::string& root) {
         unlink((root + "/file").c_str());
         MakeDirectory(root + "/file");
       },
       B_IS_A_DIRECTORY},
      {"node gone", "file", false,
       [](const std::string& root) { unlink((root + "/file").c_str()); }, B_ENTRY_NOT_FOUND},
  };
  for (const VerifyCase& verify : cases) {
    SCOPED_TRACE(verify.what);
    ScratchDir scratch;
    std::string root = scratch.Child("tree");
    MakeDirectory(root);
    BuildTree(root);
    // Beside the tree and not in it, so that the backup does not record its own output.
    std::string backupFile = scratch.Child("backup");
    std::vector<StoredRecord> all = BackupTree(backupFile, root, verify.compressed);
    SetTimes(root + "/file", 1000, 2000);  // the backup read it
    std::vector<StoredRecord> chosen;
    for (const StoredRecord& record : all) {
      if (record.relative == verify.node) chosen.push_back(record);
    }
    ASSERT_EQ(chosen.size(), 1u);
    // Both changes come after the backup, so the record still tells of the node as BuildTree left
    // it, apart from what `recordChange` does to it.
    if (verify.recordChange) ChangeRecord(backupFile, chosen[0], root, verify.recordChange);
    verify.change(root);
    // Gets the same compression setting as the backup, since the setting helps decide whether a
    // payload is inflated or taken as it lies.
    std::vector<status_t> results = VerifyRecords(backupFile, chosen, root, verify.compressed);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], verify.expected);
  }
}

// Nodes of the kinds that are recorded by their status alone: verify
// compares that status (kind, permissions, owner, times), never a payload.
enum class SpecialKind { kFifo, kSocket, kDevice };

// One row for a node without payload. `change` gets the path of the node itself, not of the tree
// as in VerifyCase. Rows with `needsRoot` are left out and counted when the run is unprivileged.
struct SpecialCase {
  const char* what;
  SpecialKind kind;
  std::function<void(const std::string& path)> change;
  status_t expected;
  bool needsRoot;  // making a device node, giving a node away
};

void MakeSpecialNode(SpecialKind kind, const std::string& path) {
  switch (kind) {
    case SpecialKind::kFifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0640), 0);
      break;
    case SpecialKind::kSocket: {
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(fd, 0);
      sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      // Strictly less leaves room for the closing NUL that strcpy copies; with the 108 bytes Linux
      // gives sun_path, 107 characters still fit.
      ASSERT_LT(path.size(), sizeof(address.sun_path));
      strcpy(address.sun_path, path.c_str());
      ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
      close(fd);  // the socket file stays
      break;
    }
    case SpecialKind::kDevice:
      ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0640, makedev(1, 3)), 0);
      break;
  }
  SetTimes(path, 1000, 2000);
}

// Each row runs raw and compressed with the same expected status, since these records carry no
// payload that compression could touch.
TEST(FileBackerVerify, NodesWithoutPayloadAreComparedByTheirStatus) {
  const auto unchanged = [](const std::string&) {};
  const auto chmodded = [](const std::string& path) { chmod(path.c_str(), 0600); };
  const auto retimed = [](const std::string& path) { SetTimes(path, 1000, 2001); };
  // lchown acts on the node itself and -1 leaves the group alone, so the owner is the one thing
  // changed.
  const auto chowned = [](const std::string& path) { lchown(path.c_str(), kNobody, -1); };
  // Takes over the permissions and times the FIFO was made with, so that the kind is what must
  // give it away.
  const auto regular = [](const std::string& path) {
    unlink(path.c_str());
    WriteBytes(path, "", 0640);
    SetTimes(path, 1000, 2000);
  };
  const SpecialCase cases[] = {
      {"unchanged FIFO", SpecialKind::kFifo, unchanged, B_OK, false},
      {"unchanged socket", SpecialKind::kSocket, unchanged, B_OK, false},
      {"unchanged device", SpecialKind::kDevice, unchanged, B_OK, true},
      {"FIFO with other permissions", SpecialKind::kFifo, chmodded, B_ERROR, false},
      {"socket with other permissions", SpecialKind::kSocket, chmodded, B_ERROR, false},
      {"device with other permissions", SpecialKind::kDevice, chmodded, B_ERROR, true},
      {"FIFO with another modification time", SpecialKind::kFifo, retimed, B_ERROR, false},
      {"socket of another owner", SpecialKind::kSocket, chowned, B_ERROR, true},
      {"FIFO replaced by an empty file", SpecialKind::kFifo, regular, B_ERROR, false},
      {"FIFO gone", SpecialKind::kFifo, [](const std::string& path) { unlink(path.c_str()); },
       B_ENTRY_NOT_FOUND, false},
  };
  // Rows that need root are counted rather than ending the test, so the others still run without
  // it.
  int leftOut = 0;
  for (const SpecialCase& verify : cases) {
    SCOPED_TRACE(verify.what);
    if (verify.needsRoot && geteuid() != 0) {
      leftOut++;
      continue;
    }
    for (bool compressed : {false, true}) {
      ScratchDir scratch;
      std::string root = scratch.Child("tree");
      MakeDirectory(root);
      std::string node = root + "/node";
      MakeSpecialNode(verify.kind, node);
      std::string backupFile = scratch.Child("backup");
      std::vector<StoredRecord> records = BackupTree(backupFile, root, compressed);
      ASSERT_EQ(records.size(), 1u);
      verify.change(node);
      std::vector<status_t> results = VerifyRecords(backupFile, records, root, compressed);
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0], verify.expected) << (compressed ? "compressed" : "raw");
    }
  }
  // Skips only once the other rows have run; a failure among them still counts as a failure.
  if (leftOut > 0) GTEST_SKIP() << leftOut << " cases need root (device nodes, another owner)";
}

// A file whose status gives another size than its reading does (here a
// proc file, whose status says 0) is recorded with the size of the data
// stored, so that its restored copy verifies.
TEST(FileBackerVerify, ARestoredCopyOfAFileReadToAnotherSizeVerifies) {
  const char* source = "/proc/version";
  struct stat st;
  if (stat(source, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0)
    GTEST_SKIP() << source << " is no regular file that says it is empty";
  std::string contents = ReadBytes(source);
  // An empty reading would agree with the size of 0, and the test would prove nothing.
  ASSERT_FALSE(contents.empty());
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "raw");
    ScratchDir scratch;
    std::string backupFile = scratch.Child("backup");
    std::vector<StoredRecord> records;
    {
      // The block ends this backer's life before the restore opens the same file.
      FileBacker backer(BPath(backupFile.c_str()), true);
      ASSERT_EQ(backer.OpenForBackup(), B_OK);
      ASSERT_EQ(backer.SetCompression(compressed ? 1 : 0), B_OK);
      // The caller writes the magic and BackupFile adds the record behind it. No header block goes
      // in front, so the record begins at offset 0, as the StoredRecord below says.
      StreamUUID magic = fileMagicHeader;
      ByteSwapUUID(&magic);
      ASSERT_EQ(backer.Write(&magic, sizeof(magic)), static_cast<ssize_t>(sizeof(magic)));
      BEntry entry(source);
      ASSERT_EQ(backer.BackupFile(&entry), B_OK);
      ASSERT_EQ(backer.Flush(), B_OK);
      records.push_back(StoredRecord{"version", 0});
    }
    std::string restored = scratch.Child("restored");
    MakeDirectory(restored);
    ASSERT_EQ(RestoreRecords(backupFile, records, restored, compressed),
              std::vector<status_t>{B_OK});
    EXPECT_EQ(ReadBytes(restored + "/version"), contents);
    // A record that kept the status's size of 0 would fail here, as the rows with a record of
    // another size do above, because the copy has the size of its contents.
    EXPECT_EQ(VerifyRecords(backupFile, records, restored, compressed),
              std::vector<status_t>{B_OK});
  }
}

}  // namespace
