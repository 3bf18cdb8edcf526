// Entries handed out by a directory walk carry the kind the walk saw; the
// file medium opens one seen as a regular file at once. A node that took its
// place after the walk saw it is stored as what it now is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "media/BackupHeader.h"
#include "media/FileBacker.h"
#include "media/GFileInfo.h"
#include "media/MediaTest_testutil.h"
#include "media/StreamFormat.h"
#include "platform/Entry.h"
#include "platform/Path.h"
#include "platform/VolumeWalk.h"

namespace {

// `replace` runs between the walk and the backup and gets the node's path; `storedKind` is the
// S_IFMT part of the mode the record must then hold.
struct Replacement {
  const char* what;
  std::function<void(const std::string& path)> replace;
  mode_t storedKind;
};

TEST(FileBackerWalkedEntry, NodeThatReplacedAWalkedFileIsStoredAsWhatItIs) {
  const Replacement replacements[] = {
      {"unchanged", [](const std::string&) {}, S_IFREG},
      {"dangling link",
       [](const std::string& path) {
         ASSERT_EQ(unlink(path.c_str()), 0);
         ASSERT_EQ(symlink("missing", path.c_str()), 0);
       },
       S_IFLNK},
      {"FIFO",
       [](const std::string& path) {
         ASSERT_EQ(unlink(path.c_str()), 0);
         ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
       },
       S_IFIFO},
      {"folder",
       [](const std::string& path) {
         ASSERT_EQ(unlink(path.c_str()), 0);
         ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
       },
       S_IFDIR},
  };
  for (const Replacement& c : replacements) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    MakeDirectory(scratch.Child("tree"));
    WriteBytes(scratch.Child("tree/node"), "regular");
    struct stat st;
    ASSERT_EQ(stat(scratch.Child("tree").c_str(), &st), 0);
    VolumeWalk walk;
    ASSERT_EQ(walk.StartAt(st.st_dev, {scratch.Child("tree")}), B_OK);
    ASSERT_EQ(walk.Next(), B_OK);
    BEntry entry;
    ASSERT_EQ(walk.GetEntry(&entry), B_OK);
    // Makes sure the entry carries what the walk found; without that the replacement below would
    // contradict nothing.
    ASSERT_EQ(entry.FoundKind(), static_cast<mode_t>(S_IFREG));
    // The entry is filled already, so it goes on saying regular file while the path may hold
    // something else.
    c.replace(scratch.Child("tree/node"));

    std::string backupFile = scratch.Child("backup");
    FileBacker backer(BPath(backupFile.c_str()), true);
    ASSERT_EQ(backer.OpenForBackup(), B_OK);
    ASSERT_EQ(backer.SetCompression(0), B_OK);
    std::vector<uint8> header =
        MakeBackupHeaderBlock(1000, false, "Home", "all files", "name == *");
    ASSERT_EQ(backer.Write(header.data(), header.size()), static_cast<ssize_t>(header.size()));
    // Taken before the magic, since a record's offset points at its magic; the header block in
    // front makes it nonzero.
    off_t offset = backer.Position();
    StreamUUID magic = fileMagicHeader;
    ByteSwapUUID(&magic);
    ASSERT_EQ(backer.Write(&magic, sizeof(magic)), static_cast<ssize_t>(sizeof(magic)));
    ASSERT_EQ(backer.BackupFile(&entry), B_OK);
    // A node that changed its kind is no failure of the source: it is stored, not passed over.
    EXPECT_FALSE(backer.sourceFailed);
    // `backer` is still open when a second FileBacker reads the same file, so its bytes have to be
    // out first.
    ASSERT_EQ(backer.Flush(), B_OK);

    FileBacker reader(BPath(backupFile.c_str()), false);
    ASSERT_EQ(reader.OpenForRestore(), B_OK);
    ASSERT_EQ(reader.SetCompression(0), B_OK);
    ASSERT_EQ(SeekToRecord(&reader, offset), B_OK);
    GFileInfo info;
    ASSERT_EQ(reader.ReadRecordStart(&info), B_OK);
    EXPECT_EQ(info.mode & S_IFMT, c.storedKind);
    // The content "regular" is 7 bytes long. For the other kinds the size is compared with itself,
    // so their check holds whatever was stored.
    EXPECT_EQ(info.size, c.storedKind == S_IFREG ? 7 : info.size);
  }
}

}  // namespace
