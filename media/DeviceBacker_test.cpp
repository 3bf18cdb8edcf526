#include "media/DeviceBacker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/BackupHeader.h"
#include "media/BackupSetSink.h"
#include "media/LoopDiskDrive_testutil.h"
#include "media/MediaTest_testutil.h"
#include "media/SegmentHeader.h"
#include "platform/Entry.h"
#include "platform/OS.h"
#include "platform/Path.h"

namespace {

struct DiskRecord {
  std::string relative;
  uint32 mediaNumber;
  off_t offset;
};

off_t FreeBytes(const std::string& path) {
  struct statvfs info;
  if (statvfs(path.c_str(), &info) != 0) return -1;
  return static_cast<off_t>(info.f_bavail) * static_cast<off_t>(info.f_frsize);
}

// Fills the disk in the drive with a file of its own until at most `room`
// bytes beyond the medium's reserve are free.
void FillDiskTo(LoopDiskDrive* drive, off_t room) {
  int fd = open(drive->OnDisk("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  off_t size = 0;
  for (;;) {
    off_t free = FreeBytes(drive->MountPoint());
    off_t over = free - DeviceBacker::kFreeSpaceReserve - room;
    if (over <= 0) break;
    size += std::max<off_t>(over - 8192, 1024);
    ASSERT_EQ(posix_fallocate(fd, 0, size), 0);
    fsync(fd);
  }
  close(fd);
}

class DeviceBackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_ = std::make_unique<LoopDiskDrive>(scratch_.Path(), 3, 6);
    if (!drive_->Ready()) GTEST_SKIP() << drive_->Reason();
    prompter_ = std::make_unique<DiskSwapPrompter>(drive_.get());
  }

  std::unique_ptr<DeviceBacker> MakeMedium(bool startFresh, uint32 mediaNumber = 0) {
    auto medium = std::make_unique<DeviceBacker>(BPath(drive_->Device().c_str()), startFresh);
    medium->prompter = prompter_.get();
    medium->mediaNumber = mediaNumber;
    medium->mountWait = 200000;
    return medium;
  }

  // How often the question was asked; piece -1 for any piece.
  int Questions(MediumQuestion question, int64 piece = -1) const {
    int count = 0;
    for (const DiskSwapPrompter::Asked& asked : prompter_->asked)
      count += asked.question == question && (piece < 0 || asked.piece == piece);
    return count;
  }

  // Backs up every node below root as one set, the way the backup run does.
  std::vector<DiskRecord> BackupTree(DeviceBacker* medium, const std::string& root, bool compress) {
    std::vector<DiskRecord> records;
    EXPECT_EQ(medium->OpenForBackup(), B_OK);
    EXPECT_EQ(medium->SetCompression(compress ? 1 : 0), B_OK);
    EXPECT_GE(medium->Seek(0, 2), 0);
    std::vector<uint8> header = MakeBackupHeaderBlock(1000, compress, "Home", "all files", "*");
    EXPECT_EQ(medium->Write(header.data(), header.size()), static_cast<ssize_t>(header.size()));
    for (const std::string& relative : WalkTree(root)) {
      off_t offset = medium->Position();
      uint32 number = medium->mediaNumber;
      StreamUUID magic = fileMagicHeader;
      ByteSwapUUID(&magic);
      BEntry entry((root + "/" + relative).c_str());
      EXPECT_EQ(medium->Write(&magic, sizeof(magic)), static_cast<ssize_t>(sizeof(magic)));
      EXPECT_EQ(medium->BackupFile(&entry), B_OK) << relative;
      records.push_back(DiskRecord{relative, number, offset});
    }
    EXPECT_EQ(medium->Close(), B_OK);
    return records;
  }

  // Restores (or verifies) each record, changing disks where a record lies
  // on another one, the way the restore run does.
  std::vector<status_t> RestoreRecords(const std::vector<DiskRecord>& records,
                                       const std::string& destination, bool compressed,
                                       bool verify) {
    std::vector<status_t> results;
    auto medium = MakeMedium(false, records.empty() ? 0 : records[0].mediaNumber);
    EXPECT_EQ(medium->OpenForRestore(), B_OK);
    EXPECT_EQ(medium->SetCompression(compressed ? 2 : 0), B_OK);
    medium->SetRestoreRoot(destination.c_str());
    for (const DiskRecord& record : records) {
      status_t status = B_OK;
      if (record.mediaNumber != medium->mediaNumber) {
        status = medium->Close();
        if (status == B_OK) status = medium->Unmount();
        medium->mediaNumber = record.mediaNumber;
        if (status == B_OK) status = medium->OpenForRestore();
      }
      if (status == B_OK) status = SeekToRecord(medium.get(), record.offset);
      BPath target((destination + "/" + record.relative).c_str());
      if (status == B_OK)
        status = verify ? medium->VerifyFile(&target) : medium->RestoreFile(&target);
      results.push_back(status);
    }
    EXPECT_EQ(medium->Close(), B_OK);
    return results;
  }

  ScratchDir scratch_;
  std::unique_ptr<LoopDiskDrive> drive_;
  std::unique_ptr<DiskSwapPrompter> prompter_;
};

SegmentHeader ReadSegmentHeader(const std::string& path) {
  std::string bytes = ReadBytes(path);
  SegmentHeader header{};
  if (bytes.size() >= sizeof(header)) memcpy(&header, bytes.data(), sizeof(header));
  UnByteSwapSegmentHeader(&header);
  return header;
}

// Writes that do not fit: what is left of the room goes at the end of the
// current segment, the rest behind the next segment's header.
TEST_F(DeviceBackerTest, WritesSplitAtTheRoomLeft) {
  struct Case {
    const char* name;
    off_t room;  // bytes free beyond the reserve before the write
    size_t write;
  } cases[] = {{"less than the reserve free", 0, 1000}, {"room for a block", 4096, 4096 + 900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(drive_->Insert(0));
    FillDiskTo(drive_.get(), c.room);
    auto medium = MakeMedium(true);
    ASSERT_EQ(medium->OpenForBackup(), B_OK);
    off_t room = FreeBytes(drive_->MountPoint()) - DeviceBacker::kFreeSpaceReserve;
    ASSERT_LE(room, c.room);
    room = std::max<off_t>(room, 0);
    std::string data = PatternBytes(c.write, false);
    ASSERT_EQ(medium->Write(data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ASSERT_EQ(medium->Close(), B_OK);
    EXPECT_EQ(medium->mediaNumber, 1u);
    ASSERT_EQ(drive_->Inserted(), 1);
    ASSERT_TRUE(drive_->Mount());
    std::string second = ReadBytes(drive_->OnDisk("catalog 1"));
    ASSERT_EQ(second.size(), sizeof(SegmentHeader) + data.size() - static_cast<size_t>(room));
    SegmentHeader header = ReadSegmentHeader(drive_->OnDisk("catalog 1"));
    EXPECT_EQ(header.segmentNumber, 1);
    EXPECT_EQ(header.version, kStreamVersion);
    EXPECT_EQ(second.substr(sizeof(SegmentHeader)), data.substr(static_cast<size_t>(room)));
    ASSERT_TRUE(drive_->Insert(0));
    EXPECT_EQ(ReadBytes(drive_->OnDisk("catalog 0")), data.substr(0, static_cast<size_t>(room)));
    unlink(drive_->OnDisk("filler").c_str());
    // Read back as one stream across the two disks.
    auto reader = MakeMedium(false);
    ASSERT_EQ(reader->OpenForRestore(), B_OK);
    std::string back(data.size(), '\0');
    ASSERT_EQ(reader->Read(back.data(), back.size()), static_cast<ssize_t>(back.size()));
    EXPECT_EQ(back, data);
    ASSERT_EQ(reader->Close(), B_OK);
    drive_->Insert(1);
    unlink(drive_->OnDisk("catalog 1").c_str());
  }
}

// Far from a disk's end, asking where the stream stands leaves the records
// gathered in memory, on the disks after the first as on the first; they
// reach the segment when the medium is closed.
TEST_F(DeviceBackerTest, PositionFarFromTheEndWritesNothingOut) {
  off_t perDisk = FreeBytes(drive_->MountPoint()) - DeviceBacker::kFreeSpaceReserve;
  auto medium = MakeMedium(true);
  ASSERT_EQ(medium->OpenForBackup(), B_OK);
  std::string spill = PatternBytes(static_cast<size_t>(perDisk) + 200000, false);
  ASSERT_EQ(medium->Write(spill.data(), spill.size()), static_cast<ssize_t>(spill.size()));
  ASSERT_EQ(medium->mediaNumber, 1u);
  std::string segment = medium->MountPoint() + "/catalog 1";
  off_t written = static_cast<off_t>(std::filesystem::file_size(segment));
  std::string record = PatternBytes(5000, false, 7);
  ASSERT_EQ(medium->Write(record.data(), record.size()), static_cast<ssize_t>(record.size()));
  EXPECT_EQ(medium->Position(), written + static_cast<off_t>(record.size()));
  EXPECT_EQ(static_cast<off_t>(std::filesystem::file_size(segment)), written)
      << "the record was written out when its position was asked";
  ASSERT_EQ(medium->Close(), B_OK);
  EXPECT_EQ(static_cast<off_t>(std::filesystem::file_size(segment)),
            written + static_cast<off_t>(record.size()));
}

// The first open finds its disk mounted with its segment and asks nothing;
// every later change asks; a disk never mounted is asked for again.
TEST_F(DeviceBackerTest, AsksOnlyWhenTheDiskIsNotThere) {
  WriteBytes(drive_->OnDisk("catalog 0"), "segment zero");
  auto medium = MakeMedium(false);
  ASSERT_EQ(medium->OpenForRestore(), B_OK);
  EXPECT_TRUE(prompter_->asked.empty());
  ASSERT_EQ(medium->Close(), B_OK);
  ASSERT_EQ(medium->Unmount(), B_OK);
  EXPECT_FALSE(drive_->IsMounted());
  // The person inserts the disk but forgets to mount it; then gives up.
  prompter_->mountOnInsert = false;
  ASSERT_EQ(medium->OpenForRestore(), -1);
  EXPECT_EQ(Questions(MediumQuestion::kMountDisk, 0), 1);
  ASSERT_EQ(Questions(MediumQuestion::kMountAgain), 1);
  EXPECT_EQ(prompter_->asked.back().device, drive_->Device()) << "the question names the drive";
  // Mounted while the medium waits on the mount notices.
  prompter_->asked.clear();
  // The notice ends the wait: far sooner than the wait's own end, after
  // which the medium would look once more and find the disk anyway.
  medium->mountWait = 120000000;
  std::thread mounter([this] {
    usleep(300000);
    drive_->Mount();
  });
  bigtime_t start = system_time();
  status_t opened = medium->OpenForRestore();
  bigtime_t waited = system_time() - start;
  mounter.join();
  ASSERT_EQ(opened, B_OK);
  EXPECT_LT(waited, 60000000) << "the mount notice did not end the wait";
  EXPECT_EQ(prompter_->asked.size(), 1u);
  char text[13] = {};
  ASSERT_EQ(medium->Read(text, 12), 12);
  EXPECT_STREQ(text, "segment zero");
  ASSERT_EQ(medium->Close(), B_OK);
}

// On disks large enough for the segment's blocks to be allocated ahead of
// the stream, the stream still fills each disk up to its room and goes on
// on the next, reads back whole, and no block allocated ahead is left
// unwritten on a disk once its segment is closed.
TEST(DeviceBackerRoomTest, BlocksAllocatedAheadKeepTheRoomAndGoBack) {
  ScratchDir scratch;
  LoopDiskDrive drive(scratch.Path(), 2, 40);
  if (!drive.Ready()) GTEST_SKIP() << drive.Reason();
  DiskSwapPrompter prompter(&drive);
  auto makeMedium = [&](bool startFresh) {
    auto medium = std::make_unique<DeviceBacker>(BPath(drive.Device().c_str()), startFresh);
    medium->prompter = &prompter;
    medium->mountWait = 200000;
    return medium;
  };
  off_t room = FreeBytes(drive.MountPoint()) - DeviceBacker::kFreeSpaceReserve;
  std::string data = PatternBytes(static_cast<size_t>(room + (8 << 20)), false);
  auto writer = makeMedium(true);
  ASSERT_EQ(writer->OpenForBackup(), B_OK);
  // Records of 100 KB, each asking for its position first, as the backup does.
  for (size_t at = 0; at < data.size(); at += 100000) {
    ASSERT_GE(writer->Position(), 0);
    size_t count = std::min<size_t>(100000, data.size() - at);
    ASSERT_EQ(writer->Write(data.data() + at, count), static_cast<ssize_t>(count));
  }
  ASSERT_EQ(writer->Close(), B_OK);
  EXPECT_EQ(writer->mediaNumber, 1u);
  for (int disk : {1, 0}) {
    SCOPED_TRACE(disk);
    ASSERT_TRUE(drive.Insert(disk));
    struct stat st;
    ASSERT_EQ(stat(drive.OnDisk("catalog " + std::to_string(disk)).c_str(), &st), 0);
    EXPECT_LE(static_cast<off_t>(st.st_blocks) * 512, st.st_size + (64 << 10))
        << "blocks allocated ahead were left behind";
    if (disk == 0) {
      EXPECT_GE(st.st_size, room - (2 << 20)) << "the first disk was not filled";
    }
  }
  auto reader = makeMedium(false);
  ASSERT_EQ(reader->OpenForRestore(), B_OK);
  std::string back(data.size(), '\0');
  size_t done = 0;
  while (done < back.size()) {
    ssize_t count = reader->Read(back.data() + done, back.size() - done);
    ASSERT_GT(count, 0);
    done += static_cast<size_t>(count);
  }
  EXPECT_TRUE(back == data);
  ASSERT_EQ(reader->Close(), B_OK);
}

// Descriptors of this process open on path.
int OpenDescriptorsOn(const std::string& path) {
  int count = 0;
  std::error_code error;
  for (const auto& link : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code readError;
    count += std::filesystem::read_symlink(link.path(), readError).string() == path;
  }
  return count;
}

// The run's lock sits on the segment file of the disk in the drive, never
// on the device: a second run is kept off while the first holds it, the
// disk can still be changed (the lock moves to the segment opened next),
// and the lock goes with UnlockMedium.
TEST_F(DeviceBackerTest, TheRunLockIsOnTheSegmentAndLetsTheDiskChange) {
  WriteBytes(drive_->OnDisk("catalog 0"), "segment zero");
  auto writer = MakeMedium(false);
  ASSERT_EQ(writer->LockMedium(true, true), B_OK);
  EXPECT_EQ(OpenDescriptorsOn(drive_->Device()), 0) << "the device itself is not held";
  EXPECT_EQ(OpenDescriptorsOn(drive_->OnDisk("catalog 0")), 1);
  auto reader = MakeMedium(false);
  EXPECT_EQ(reader->LockMedium(false, false), B_BUSY);

  // Open for writing, then asked for the second disk: the first one is let
  // go of, and the second disk's segment is the one locked now.
  ASSERT_EQ(writer->OpenForBackup(), B_OK);
  ASSERT_EQ(writer->Close(), B_OK);
  ASSERT_EQ(writer->Unmount(), B_OK);
  writer->mediaNumber = 1;
  ASSERT_EQ(writer->OpenForBackup(), B_OK);
  EXPECT_EQ(drive_->Inserted(), 1);
  std::string second = drive_->OnDisk("catalog 1");
  EXPECT_EQ(OpenDescriptorsOn(second), 2) << "the new segment, and its lock";
  EXPECT_EQ(MakeMedium(false, 1)->LockMedium(false, false), B_BUSY);
  // A run that found no segment of its own to lock is kept off when it
  // opens one that is held.
  auto other = MakeMedium(false, 0);
  ASSERT_EQ(other->LockMedium(false, false), B_OK);
  other->mediaNumber = 1;
  other->skipFirstPrompt = true;
  EXPECT_EQ(other->OpenForRestore(), B_BUSY);
  ASSERT_EQ(writer->Close(), B_OK);
  EXPECT_EQ(OpenDescriptorsOn(second), 1) << "the lock outlasts the close";

  writer->UnlockMedium();
  EXPECT_EQ(OpenDescriptorsOn(second), 0);
  other->skipFirstPrompt = true;
  ASSERT_EQ(other->OpenForRestore(), B_OK);
  ASSERT_EQ(other->Close(), B_OK);
}

// A segment that is no regular file is neither locked nor opened: the lock,
// the backup and the restore are refused with its kind named, and the node
// is left as it was.
TEST_F(DeviceBackerTest, ASegmentThatIsNoRegularFileIsRefusedByItsKind) {
  WriteBytes(drive_->OnDisk("elsewhere"), "not a segment");
  struct Case {
    const char* kind;
    std::function<int(const std::string&)> make;
    mode_t type;
  } cases[] = {
      {"a FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0600); }, S_IFIFO},
      {"a folder", [](const std::string& path) { return mkdir(path.c_str(), 0700); }, S_IFDIR},
      {"a symbolic link",
       [](const std::string& path) { return symlink("elsewhere", path.c_str()); }, S_IFLNK},
      {"a character device",
       [](const std::string& path) { return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)); },
       S_IFCHR},
  };
  std::string segment = drive_->OnDisk("catalog 0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(c.make(segment), 0) << strerror(errno);
    std::string refusal = "The segment " + segment + " is " + c.kind +
                          "; a segment of a removable-disk medium must be a regular file.";
    auto medium = MakeMedium(false);
    EXPECT_EQ(medium->LockMedium(true, true), B_BAD_TYPE);
    EXPECT_EQ(medium->OpenRefusal(), refusal);
    EXPECT_EQ(medium->OpenForBackup(), B_BAD_TYPE);
    EXPECT_EQ(medium->OpenRefusal(), refusal);
    EXPECT_EQ(medium->OpenForRestore(), B_BAD_TYPE);
    EXPECT_EQ(medium->OpenRefusal(), refusal);
    struct stat st;
    ASSERT_EQ(lstat(segment.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type) << "the node is left as it was";
    EXPECT_EQ(ReadBytes(drive_->OnDisk("elsewhere")), "not a segment");
    medium.reset();
    std::error_code error;
    std::filesystem::remove(segment, error);
  }
}

// Hands what a scan of one backup set finds to the test.
class PositionSink : public BackupSetSink {
 public:
  status_t BeginBackupSet(const BackupSetFound& set) override {
    catalogs.push_back(set.catalogName);
    return B_OK;
  }
  void AddFileEntry(const char*, const GFileEntry& position, bool) override {
    positions.emplace_back(position.mediaNumber, position.offset);
  }
  void EndBackupSet() override { ended++; }
  bool Cancelled() override { return false; }
  status_t WriteFailure() const override { return B_OK; }

  std::vector<std::string> catalogs;
  std::vector<std::pair<uint32, off_t>> positions;
  int ended = 0;
};

class DeviceBackerTreeTest : public DeviceBackerTest, public ::testing::WithParamInterface<bool> {};

// A tree three disks long, with records and metadata slots that cross the
// disks' ends, restored and verified byte for byte; the rebuild's read asks
// at each segment's end.
TEST_P(DeviceBackerTreeTest, ATreeThreeDisksLongRestoresAndVerifies) {
  bool compress = GetParam();
  off_t perDisk = FreeBytes(drive_->MountPoint()) - DeviceBacker::kFreeSpaceReserve;
  ASSERT_GT(perDisk, 1 << 20);
  std::string source = scratch_.Child("source");
  MakeDirectory(source);
  MakeDirectory(source + "/folder");
  size_t bigSize = static_cast<size_t>(perDisk * 2 / 5);
  for (int i = 0; i < 5; i++) {
    std::string path = source + "/folder/big" + std::to_string(i);
    WriteBytes(path, PatternBytes(bigSize, false, static_cast<uint32>(i + 1)), 0640);
    ASSERT_TRUE(SetRawXattr(path, "user.note", "note " + std::to_string(i)));
  }
  WriteBytes(source + "/small", PatternBytes(5000, true), 0600);
  SetTimes(source + "/small", 1000000, 2000000);

  auto medium = MakeMedium(true);
  std::vector<DiskRecord> records = BackupTree(medium.get(), source, compress);
  EXPECT_EQ(medium->mediaNumber, 2u) << "the backup ends on the third disk";
  // Compressed records go back to their slot on the disk before their end.
  if (compress) {
    EXPECT_GE(Questions(MediumQuestion::kMountDisk, 0), 2);
  }

  // The set alone, as the repair of a killed run reads it: from its header
  // on the first disk across the other two, every record where it lies.
  PositionSink sink;
  auto rescanner = MakeMedium(false);
  ASSERT_EQ(rescanner->RescanBackupSet(GFileEntry{0, 0}, &sink), B_OK);
  EXPECT_EQ(sink.catalogs, std::vector<std::string>{"Home"});
  EXPECT_EQ(sink.ended, 1);
  std::vector<std::pair<uint32, off_t>> written;
  for (const DiskRecord& record : records) written.emplace_back(record.mediaNumber, record.offset);
  EXPECT_EQ(sink.positions, written);
  rescanner.reset();

  std::string destination = scratch_.Child("restored");
  MakeDirectory(destination);
  for (status_t status : RestoreRecords(records, destination, compress, false))
    EXPECT_EQ(status, B_OK);
  std::vector<std::string> nodes = WalkTree(source);
  ASSERT_EQ(WalkTree(destination), nodes);
  for (const std::string& relative : nodes) {
    NodeView original = ViewNode(source + "/" + relative);
    NodeView restored = ViewNode(destination + "/" + relative);
    EXPECT_EQ(restored.data, original.data) << relative;
    EXPECT_EQ(restored.mode, original.mode) << relative;
    if (S_ISREG(original.mode)) {
      EXPECT_EQ(restored.mtime, original.mtime) << relative;
    }
    EXPECT_EQ(restored.xattrs, original.xattrs) << relative;
  }
  for (status_t status : RestoreRecords(records, source, compress, true)) EXPECT_EQ(status, B_OK);

  // The rebuild reads the chain to its end, asking at every segment's end.
  prompter_->asked.clear();
  auto scanner = MakeMedium(false);
  ASSERT_EQ(scanner->OpenForRebuild(), B_OK);
  std::vector<uint8> chunk(65536);
  ssize_t count = 0;
  while ((count = scanner->Read(chunk.data(), chunk.size())) > 0) {
  }
  EXPECT_EQ(count, kNoMoreSegments);
  EXPECT_EQ(Questions(MediumQuestion::kMoreSegments), 3);
  EXPECT_EQ(scanner->mediaNumber, 2u);
  ASSERT_EQ(scanner->Close(), B_OK);
}

INSTANTIATE_TEST_SUITE_P(Compression, DeviceBackerTreeTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Compressed" : "Raw"; });

}  // namespace
