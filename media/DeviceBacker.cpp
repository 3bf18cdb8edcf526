#include "media/DeviceBacker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "media/MediumPrompter.h"
#include "media/PreOpenLooper.h"
#include "media/RebuildRecorder.h"
#include "media/RebuildScan.h"
#include "media/SegmentHeader.h"
#include "platform/Entry.h"
#include "platform/FileSpace.h"
#include "platform/FsInfo.h"
#include "platform/NodeInfo.h"
#include "platform/PathStatus.h"
#include "platform/RemovableDisk.h"
#include "platform/Volume.h"
#include "platform/VolumeRoster.h"
#include "store/GMedia.h"

namespace {

std::string SegmentName(uint32 number) { return "catalog " + std::to_string(number); }

// Records collect in memory up to this much before they go to the segment:
// fewer, larger writes, each of which asks the volume for its room.
const size_t kSegmentBufferSize = 1 << 20;

// What a node that is no segment is, for the refusal.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

}  // namespace

DeviceBacker::DeviceBacker(const BPath& location, bool startFresh)
    : FileBacker(location, startFresh),
      devicePath_(location.Path() != nullptr ? location.Path() : "") {
  stream_.SetCapacity(kSegmentBufferSize);
}

DeviceBacker::~DeviceBacker() { (void)Close(); }

// Asking

int32 DeviceBacker::Ask(MediumQuestion question, uint32 number, int32 givingUp) {
  if (prompter == nullptr) return givingUp;
  // The person may take the disk out: an open lock would keep its volume
  // busy. The segment opened next is locked again.
  ReleaseSegmentLock();
  return prompter->AskMedium(question, number, devicePath_.c_str());
}

status_t DeviceBacker::FindMountedDevice() {
  dev_t volume = 0;
  status_t status = mounted_volume_of(devicePath_.c_str(), &volume);
  if (status == B_OK) deviceId_ = volume;
  return status;
}

status_t DeviceBacker::AskForMediaNumber(uint32 number) {
  if (checkMountedFirst_) {
    checkMountedFirst_ = false;
    if (FindMountedDevice() == B_OK) {
      BVolume volume(deviceId_);
      char name[B_PATH_NAME_LENGTH];
      struct stat st;
      if (volume.GetName(name, sizeof(name)) == B_OK &&
          get_path_status((std::string(name) + "/" + SegmentName(number)).c_str(), &st) == B_OK)
        return B_OK;
    }
  }
  // The one answer is OK: the disk in the drive is looked at next.
  (void)Ask(MediumQuestion::kMountDisk, number, 0);
  return B_OK;
}

status_t DeviceBacker::PreOpen() {
  if (skipFirstPrompt) {
    skipFirstPrompt = false;
    checkMountedFirst_ = false;
  } else {
    status_t asked = AskForMediaNumber(mediaNumber);
    if (asked != B_OK) return asked;
  }
  for (;;) {
    if (FindMountedDevice() != B_OK) {
      dev_t wanted = 0;
      if (device_number_of(devicePath_.c_str(), &wanted) == B_OK) {
        // Wait for the mount notices; the looper and the semaphore go
        // whatever the wait's outcome.
        std::atomic<int64> found{-1};
        sem_id semaphore = create_sem(0, "pre open sem");
        if (semaphore >= 0) {
          {
            PreOpenLooper looper(semaphore, wanted, &found);
            BVolumeRoster roster;
            if (roster.StartWatching(&looper) == B_OK) {
              // A mount between the first look and the watch is seen here.
              if (FindMountedDevice() != B_OK)
                (void)acquire_sem_etc(semaphore, 1, B_RELATIVE_TIMEOUT, mountWait);
              roster.StopWatching();
            }
          }
          delete_sem(semaphore);
        }
      }
    }
    if (FindMountedDevice() == B_OK) break;
    if (Ask(MediumQuestion::kMountAgain, mediaNumber, 0) != 1) return -1;
  }
  BVolume volume(deviceId_);
  char name[B_PATH_NAME_LENGTH];
  status_t status = volume.GetName(name, sizeof(name));
  if (status != B_OK) return status;
  mountPoint_ = name;
  return B_OK;
}

status_t DeviceBacker::Unmount() {
  // What was written on the disk in hand is on it before it is let go of;
  // a failing sync fails, whatever becomes of the unmount.
  status_t synced = SyncSegment();
  CloseSegment();
  // An open lock would keep the volume busy.
  ReleaseSegmentLock();
  if (mountPoint_.empty()) return synced;
  std::string mountPoint = mountPoint_;
  mountPoint_.clear();
  deviceId_ = static_cast<dev_t>(-1);
  // The next disk prompt comes whatever became of the unmount.
  (void)unmount_removable(mountPoint.c_str(), devicePath_.c_str());
  return synced;
}

// Opening and closing

status_t DeviceBacker::OpenSegment(OpenMode mode, bool truncate, bool withHeader) {
  status_t status = PreOpen();
  if (status != B_OK) return status;
  std::string path = mountPoint_ + "/" + SegmentName(mediaNumber);
  // A node that is no segment is not even opened (opening a FIFO or a
  // device can act on it).
  status = RefuseNoSegment(path);
  if (status != B_OK) return status;
  if (mode == kBackup) {
    status = segment_.SetTo(path.c_str(), B_READ_WRITE);
    if (status == B_ENTRY_NOT_FOUND) {
      status = segment_.SetTo(path.c_str(), B_READ_WRITE | B_CREATE_FILE);
      if (status == B_OK) status = segment_.SetPermissions(S_IRUSR | S_IWUSR);
      if (status == B_OK) {
        BNodeInfo nodeInfo(&segment_);
        if (nodeInfo.InitCheck() == B_OK) (void)nodeInfo.SetType(kBackupFileType);
      }
    }
    if (status == B_OK && truncate) status = segment_.SetSize(0);
    if (status == B_OK && withHeader) {
      SegmentHeader header = MakeSegmentHeader(static_cast<int32>(mediaNumber));
      ssize_t written = segment_.WriteAt(0, &header, sizeof(header));
      if (written != static_cast<ssize_t>(sizeof(header)))
        status = written < 0 ? static_cast<status_t>(written) : B_IO_ERROR;
    }
  } else {
    status = segment_.SetTo(path.c_str(), B_READ_ONLY);
  }
  if (status == B_OK) {
    // Judged again on the opened descriptor itself.
    struct stat st;
    status = segment_.GetStat(&st);
    if (status == B_OK && !S_ISREG(st.st_mode)) status = RefuseNoSegment(path);
    if (status == B_OK && !S_ISREG(st.st_mode)) status = B_BAD_TYPE;
  }
  if (status == B_OK) status = LockSegment(path);
  off_t length = 0;
  if (status == B_OK) status = segment_.GetSize(&length);
  if (status != B_OK) {
    segment_.Unset();
    return status;
  }
  pieces_[mediaNumber].length = length;
  sentTo_ = length;
  if (mode == kBackup) writeBehind_.Follow(&segment_);
  return B_OK;
}

// Locking

status_t DeviceBacker::LockSegment(const std::string& path) {
  if (!lockWanted_ || lockedSegment_ == path) return B_OK;
  lockedSegment_.clear();
  status_t status = mediumLock_.TryLock(path.c_str(), lockExclusive_, false);
  if (status == B_OK) lockedSegment_ = path;
  return status;
}

status_t DeviceBacker::LockMedium(bool exclusive, bool) {
  lockWanted_ = true;
  lockExclusive_ = exclusive;
  // Without its disk mounted (or its segment made yet) the segment is
  // locked when it is opened; another run's lock then fails that open.
  dev_t volume = 0;
  if (mounted_volume_of(devicePath_.c_str(), &volume) != B_OK) return B_OK;
  char name[B_PATH_NAME_LENGTH];
  if (BVolume(volume).GetName(name, sizeof(name)) != B_OK) return B_OK;
  std::string path = std::string(name) + "/" + SegmentName(mediaNumber);
  refusal_.clear();
  status_t status = RefuseNoSegment(path);
  if (status == B_OK) status = LockSegment(path);
  return status == B_ENTRY_NOT_FOUND ? B_OK : status;
}

void DeviceBacker::UnlockMedium() {
  lockWanted_ = false;
  ReleaseSegmentLock();
}

status_t DeviceBacker::RefuseNoSegment(const std::string& path) {
  struct stat st;
  if (get_link_status(path.c_str(), &st) != B_OK || S_ISREG(st.st_mode)) return B_OK;
  refusal_ = "The segment " + path + " is " + KindOf(st.st_mode) +
             "; a segment of a removable-disk medium must be a regular file.";
  return B_BAD_TYPE;
}

void DeviceBacker::ReleaseSegmentLock() {
  lockedSegment_.clear();
  mediumLock_.Unlock();
}

void DeviceBacker::CloseSegment() {
  writeBehind_.Stop();
  // Blocks allocated ahead and never written go back to the disk.
  if (allocatedTo_ > 0 && segment_.InitCheck() == B_OK && segment_.IsWritable())
    (void)release_file_space(&segment_);
  allocatedTo_ = 0;
  limitSeen_ = -1;
  segment_.Unset();
}

// Room

off_t DeviceBacker::SegmentLimit() {
  off_t free = free_bytes_at(mountPoint_.c_str());
  if (free < 0) return free;
  const Piece& piece = pieces_[mediaNumber];
  // Blocks allocated ahead are no longer free, but are this segment's.
  off_t ahead = std::max<off_t>(0, allocatedTo_ - piece.length);
  limitSeen_ = piece.length + ahead + std::max<off_t>(0, free - kFreeSpaceReserve);
  return limitSeen_;
}

void DeviceBacker::SendWrittenOn() {
  const off_t step = 8 << 20;
  off_t length = pieces_[mediaNumber].length;
  if (length - sentTo_ < step) return;
  writeBehind_.Send(sentTo_, length - sentTo_);
  sentTo_ = length;
}

void DeviceBacker::AllocateAhead(off_t offset, off_t end) {
  if (openMode_ != kBackup || patching_ || segment_.InitCheck() != B_OK) return;
  if (mediaNumber != pieces_.rbegin()->first) return;
  const Piece& piece = pieces_[mediaNumber];
  off_t localEnd = end - piece.base;
  off_t from = std::max({offset - piece.base, allocatedTo_, piece.length});
  if (localEnd <= from) return;
  // Only well inside the room: near the disk's end nothing is allocated, so
  // that the room left is always what the volume says.
  off_t limit = SegmentLimit();
  const off_t margin = 4 << 20;
  if (limit < 0 || localEnd + margin > limit) return;
  if (reserve_file_space(&segment_, from, localEnd - from) == B_OK) allocatedTo_ = localEnd;
}

status_t DeviceBacker::DiskChainRoom::Reserve(off_t offset, off_t length) {
  owner_->AllocateAhead(offset, offset + length);
  return B_OK;
}

status_t DeviceBacker::Open(OpenMode mode) {
  status_t closed = Close();
  if (closed != B_OK) return closed;
  pieces_.clear();
  refusal_.clear();
  noMoreSegments_ = false;
  firstNumber_ = mediaNumber;
  pieces_[mediaNumber] = Piece();
  bool truncate = mode == kBackup && startFresh && !patching_;
  status_t status = OpenSegment(mode, truncate, false);
  if (status != B_OK) {
    pieces_.clear();
    return status;
  }
  openMode_ = mode;
  stream_.SetTarget(&segments_);
  if (mode == kBackup) {
    readingBack = false;
    stream_.SetReserver(&room_);
  }
  return B_OK;
}

status_t DeviceBacker::OpenForBackup() { return Open(kBackup); }

status_t DeviceBacker::OpenForRestore() { return Open(kRestore); }

status_t DeviceBacker::OpenForRebuild() { return Open(kRebuild); }

status_t DeviceBacker::Close() {
  status_t status = IsOpen() ? stream_.Flush() : B_OK;
  if (status == B_OK) status = SyncSegment();
  stream_.SetTarget(nullptr);
  stream_.SetReserver(nullptr);
  openMode_ = kClosed;
  CloseSegment();
  return status;
}

status_t DeviceBacker::Flush() {
  status_t status = IsOpen() ? stream_.Flush() : B_OK;
  return status == B_OK ? SyncSegment() : status;
}

status_t DeviceBacker::SyncSegment() {
  if (openMode_ != kBackup || segment_.InitCheck() != B_OK) return B_OK;
  return segment_.Sync();
}

status_t DeviceBacker::ChangeTo(uint32 number, bool fresh) {
  status_t status = Unmount();
  if (status != B_OK) return status;
  uint32 previous = mediaNumber;
  mediaNumber = number;
  patching_ = openMode_ == kBackup && number < previous && !fresh;
  bool isFirst = number == firstNumber_;
  status = OpenSegment(openMode_, fresh, fresh && !isFirst);
  patching_ = false;
  if (status != B_OK) return status;
  if (openMode_ != kBackup && !isFirst) {
    // The SegmentHeader is read and passed over.
    SegmentHeader header;
    ssize_t count = segment_.ReadAt(0, &header, sizeof(header));
    if (count < 0) return static_cast<status_t>(count);
    if (count != static_cast<ssize_t>(sizeof(header))) return B_BAD_DATA;
  }
  return B_OK;
}

// Where the stream lies

off_t DeviceBacker::DataStart(uint32 number) const {
  return number == firstNumber_ ? 0 : static_cast<off_t>(sizeof(SegmentHeader));
}

off_t DeviceBacker::StreamEnd() const {
  auto last = pieces_.rbegin();
  if (last == pieces_.rend()) return 0;
  return last->second.base + last->second.length;
}

uint32 DeviceBacker::SegmentOf(off_t position) const {
  uint32 number = firstNumber_;
  for (const auto& [segment, piece] : pieces_) {
    if (position >= piece.base + DataStart(segment)) number = segment;
  }
  // A byte at the very end of a segment begins the next one, when known.
  auto found = pieces_.find(number);
  auto next = std::next(found);
  if (next != pieces_.end() && position >= found->second.base + found->second.length)
    number = next->first;
  return number;
}

// The chain as the stream's target

ssize_t DeviceBacker::Segments::Read(void* buffer, size_t size) {
  ssize_t count = ReadAt(Position(), buffer, size);
  if (count > 0) (void)Seek(count, SEEK_CUR);
  return count;
}

ssize_t DeviceBacker::Segments::Write(const void* buffer, size_t size) {
  ssize_t count = WriteAt(Position(), buffer, size);
  if (count > 0) (void)Seek(count, SEEK_CUR);
  return count;
}

ssize_t DeviceBacker::Segments::ReadAt(off_t position, void* buffer, size_t size) {
  return owner_->ReadStream(position, buffer, size);
}

ssize_t DeviceBacker::Segments::WriteAt(off_t position, const void* buffer, size_t size) {
  return owner_->WriteStream(position, buffer, size);
}

status_t DeviceBacker::Segments::SetSize(off_t size) { return owner_->TruncateStream(size); }

status_t DeviceBacker::Segments::GetSize(off_t* size) const {
  // Reading goes on over the later disks, which are not known yet: a
  // record's lengths are bounded by what the reads then deliver.
  *size =
      owner_->openMode_ == kBackup ? owner_->StreamEnd() : std::numeric_limits<off_t>::max() / 4;
  return B_OK;
}

ssize_t DeviceBacker::ReadStream(off_t position, void* buffer, size_t size) {
  if (openMode_ == kClosed) return B_NO_INIT;
  if (size == 0) return 0;
  for (;;) {
    uint32 number = SegmentOf(position);
    if (number != mediaNumber) {
      status_t status = ChangeTo(number, false);
      if (status != B_OK) return status;
    }
    const Piece& piece = pieces_[mediaNumber];
    off_t local = position - piece.base;
    if (local < piece.length) {
      size_t count =
          static_cast<size_t>(std::min<off_t>(static_cast<off_t>(size), piece.length - local));
      return segment_.ReadAt(local, buffer, count);
    }
    // At the end of the last segment known.
    if (openMode_ == kBackup) return 0;
    if (openMode_ == kRebuild) {
      if (noMoreSegments_) return kNoMoreSegments;
      if (Ask(MediumQuestion::kMoreSegments, mediaNumber + 1, 1) != 0) {
        noMoreSegments_ = true;
        return kNoMoreSegments;
      }
    }
    uint32 next = mediaNumber + 1;
    pieces_[next].base = piece.base + piece.length - DataStart(next);
    status_t status = ChangeTo(next, false);
    if (status != B_OK) {
      pieces_.erase(next);
      return status;
    }
  }
}

ssize_t DeviceBacker::WriteStream(off_t position, const void* buffer, size_t size) {
  if (openMode_ == kClosed) return B_NO_INIT;
  if (openMode_ != kBackup) return B_NOT_ALLOWED;
  const uint8* bytes = static_cast<const uint8*>(buffer);
  size_t done = 0;
  status_t failure = B_OK;
  while (done < size) {
    ssize_t count = WriteInSegment(position + static_cast<off_t>(done), bytes + done, size - done);
    if (count < 0) {
      failure = static_cast<status_t>(count);
      break;
    }
    done += static_cast<size_t>(count);
  }
  // A slot filled in on an earlier disk: back to the disk the stream ends on.
  uint32 home = pieces_.rbegin()->first;
  if (failure == B_OK && mediaNumber != home) failure = ChangeTo(home, false);
  if (failure != B_OK)
    return done > 0 && mediaNumber == home ? static_cast<ssize_t>(done) : failure;
  return static_cast<ssize_t>(done);
}

ssize_t DeviceBacker::WriteInSegment(off_t position, const uint8* bytes, size_t size) {
  uint32 number = SegmentOf(position);
  if (number != mediaNumber) {
    status_t status = ChangeTo(number, false);
    if (status != B_OK) return status;
  }
  Piece& piece = pieces_[mediaNumber];
  off_t local = position - piece.base;
  bool last = mediaNumber == pieces_.rbegin()->first;
  off_t wanted = static_cast<off_t>(size);
  if (!last) {
    // Over bytes already written (a metadata slot): no new space.
    off_t count = std::min(wanted, piece.length - local);
    return segment_.WriteAt(local, bytes, static_cast<size_t>(count));
  }
  off_t newBytes = local + wanted - piece.length;
  if (newBytes <= 0) return segment_.WriteAt(local, bytes, size);
  off_t limit = SegmentLimit();
  if (limit < 0) return static_cast<ssize_t>(limit);
  if (local + wanted <= limit) {
    ssize_t count = segment_.WriteAt(local, bytes, size);
    if (count > 0) piece.length = std::max(piece.length, local + count);
    SendWrittenOn();
    return count;
  }
  off_t fit = limit - local;
  if (fit > 0) {
    ssize_t count = segment_.WriteAt(local, bytes, static_cast<size_t>(fit));
    if (count < 0) return count;
    piece.length = std::max(piece.length, local + count);
    if (count < fit) return count;
  }
  status_t status = StartNextSegment(std::max(limit, piece.length));
  if (status != B_OK) return status;
  return fit > 0 ? static_cast<ssize_t>(fit) : 0;
}

status_t DeviceBacker::StartNextSegment(off_t end) {
  Piece& piece = pieces_[mediaNumber];
  if (end > piece.length) {
    status_t status = segment_.SetSize(end);
    if (status != B_OK) return status;
    piece.length = end;
  }
  uint32 next = mediaNumber + 1;
  off_t base = piece.base + piece.length - static_cast<off_t>(sizeof(SegmentHeader));
  pieces_[next].base = base;
  status_t status = ChangeTo(next, true);
  if (status != B_OK) pieces_.erase(next);
  return status;
}

status_t DeviceBacker::TruncateStream(off_t size) {
  if (openMode_ != kBackup) return B_NOT_ALLOWED;
  uint32 number = SegmentOf(size);
  // Segments past the new end are left alone on their disks; the stream
  // ends in the segment that holds `size`.
  if (number != mediaNumber) {
    status_t status = ChangeTo(number, false);
    if (status != B_OK) return status;
  }
  while (pieces_.rbegin()->first > number) pieces_.erase(std::prev(pieces_.end()));
  Piece& piece = pieces_[number];
  off_t local = std::max(size - piece.base, DataStart(number));
  status_t status = segment_.SetSize(local);
  if (status == B_OK) piece.length = local;
  return status;
}

// Stream access of the Backer interface: positions are offsets in the
// segment file of the current mediaNumber.

ssize_t DeviceBacker::Read(void* buffer, size_t length) {
  if (!IsOpen()) return B_NO_INIT;
  return stream_.Read(buffer, length);
}

ssize_t DeviceBacker::Write(const void* buffer, size_t length) {
  if (!IsOpen()) return B_NO_INIT;
  if (openMode_ != kBackup) return B_NOT_ALLOWED;
  return stream_.Write(buffer, length);
}

off_t DeviceBacker::Seek(off_t offset, int32 whence) {
  if (!IsOpen()) return B_NO_INIT;
  off_t base = pieces_[mediaNumber].base;
  off_t position = B_BAD_VALUE;
  switch (whence) {
    case SEEK_SET:
      position = stream_.Seek(base + offset, SEEK_SET);
      break;
    case SEEK_CUR:
      position = stream_.Seek(offset, SEEK_CUR);
      break;
    case SEEK_END:
      position =
          stream_.Seek(pieces_[mediaNumber].base + pieces_[mediaNumber].length + offset, SEEK_SET);
      break;
    default:
      return B_BAD_VALUE;
  }
  return position < 0 ? position : position - base;
}

status_t DeviceBacker::SettleNearTheEnd() {
  if (openMode_ != kBackup || mediaNumber != pieces_.rbegin()->first) return B_OK;
  off_t local = stream_.Position() - pieces_[mediaNumber].base;
  // The limit moves only as the file system adds blocks of its own, and is
  // asked again at every write-out: far below it, it is not asked per record.
  const off_t farFromTheEnd = 16 << 20;
  if (limitSeen_ >= 0 && local + farFromTheEnd < limitSeen_) return B_OK;
  off_t limit = SegmentLimit();
  if (limit < 0) return static_cast<status_t>(limit);
  // The room shrinks a little as the file system adds its own blocks.
  const off_t margin = 1 << 20;
  return local + margin < limit ? B_OK : stream_.Flush();
}

off_t DeviceBacker::Position() {
  if (!IsOpen()) return B_NO_INIT;
  status_t settled = SettleNearTheEnd();
  if (settled != B_OK) return settled;
  return stream_.Position() - pieces_[mediaNumber].base;
}

status_t DeviceBacker::SetSize(off_t size) {
  if (!IsOpen()) return B_NO_INIT;
  return stream_.SetSize(pieces_[mediaNumber].base + size);
}

// Rebuild

status_t DeviceBacker::RebuildDatabases(GMedia* media, RebuildListener* listener) {
  if (media == nullptr) return B_BAD_VALUE;
  mediaNumber = 0;
  status_t status = OpenForRebuild();
  if (status != B_OK) return status;
  RebuildRecorder recorder(listener, media->name);
  RebuildScan scan(this, &stream_, std::numeric_limits<off_t>::max() / 4, &recorder);
  status = scan.Run(media);
  status_t closed = Close();
  // "No" to the question of more segments ends the scan with all found.
  if (status == kNoMoreSegments) status = B_OK;
  return status != B_OK ? status : closed;
}

status_t DeviceBacker::RescanBackupSet(const GFileEntry& position, BackupSetSink* sink) {
  if (sink == nullptr) return B_BAD_VALUE;
  mediaNumber = position.mediaNumber;
  status_t status = OpenForRebuild();
  if (status != B_OK) return status;
  RebuildScan scan(this, &stream_, std::numeric_limits<off_t>::max() / 4, sink);
  status = scan.RunSet(position.offset);
  status_t closed = Close();
  if (status == kNoMoreSegments) status = B_OK;
  return status != B_OK ? status : closed;
}
