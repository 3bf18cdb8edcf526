// DeviceBacker: the removable-disk medium. The backup stream lives in
// segment files, "catalog N" at the root of the volume on each disk in one
// drive; when a disk is nearly full the medium closes its segment, lets go
// of the disk, asks for the next one and goes on there behind a
// SegmentHeader. Nodes are written, restored, verified and scanned as by
// the file medium, whose code it shares: the chain of segments sits behind
// the same stream as one continuous run of bytes (docs/stream-format.md).
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "media/FileBacker.h"
#include "media/MediumPrompter.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "platform/WriteBehind.h"

class DeviceBacker : public FileBacker {
 public:
  DeviceBacker(const BPath& location, bool startFresh);
  ~DeviceBacker() override;

  [[nodiscard]] status_t OpenForBackup() override;
  [[nodiscard]] status_t OpenForRestore() override;
  [[nodiscard]] status_t OpenForRebuild() override;
  // Writes out what the stream holds and, open for backup, syncs the
  // segment in hand (the run counts as done after a Flush).
  [[nodiscard]] status_t Close() override;
  [[nodiscard]] status_t Flush() override;
  [[nodiscard]] ssize_t Read(void* buffer, size_t length) override;
  [[nodiscard]] ssize_t Write(const void* buffer, size_t length) override;
  [[nodiscard]] off_t Seek(off_t offset, int32 whence) override;
  [[nodiscard]] off_t Position() override;
  [[nodiscard]] status_t SetSize(off_t size) override;
  [[nodiscard]] status_t RebuildDatabases(GMedia* media, RebuildListener* listener) override;
  // Long files are written as they are read (BackupFile), which cuts a
  // record that fails on a later disk off on the disk it began on.
  bool PreparesLongRecords() const override { return false; }
  // The set is read from the disk it begins on, on across the disks after.
  [[nodiscard]] status_t RescanBackupSet(const GFileEntry& position, BackupSetSink* sink) override;
  // The lock is on the segment files, never the device: the disk mounted
  // now is locked at once when its segment is there, and every segment is
  // locked as it is opened. A disk is let go of (unmounted) unlocked.
  [[nodiscard]] status_t LockMedium(bool exclusive, bool makeMissing) override;
  void UnlockMedium() override;
  // Set when a segment on the disk is no regular file (a FIFO, a link, a
  // folder, a device, a socket): it is then neither opened nor locked.
  std::string OpenRefusal() const override { return refusal_; }
  [[nodiscard]] status_t AskForMediaNumber(uint32 number) override;
  // Syncs and closes a segment still open for backup, then lets go of the
  // disk: the sync's status, never the unmount's.
  [[nodiscard]] status_t Unmount() override;

  // Makes sure the disk is mounted and names its volume: 0, or -1 when the
  // person gives up.
  [[nodiscard]] status_t PreOpen();

  // The mount point of the disk in hand (empty without one).
  const std::string& MountPoint() const { return mountPoint_; }

  // The free-space reserve a segment leaves on its volume.
  static constexpr off_t kFreeSpaceReserve = 65536;
  // How long PreOpen waits for the disk to be mounted (a seam for tests).
  bigtime_t mountWait = 20000000;

 private:
  enum OpenMode { kClosed = 0, kBackup = 1, kRestore = 2, kRebuild = 3 };
  // Where a segment of this opening lies in the continuous stream: its file
  // offset f holds the stream byte base + f. Segments after the first one
  // opened begin their data behind the SegmentHeader.
  struct Piece {
    off_t base = 0;
    off_t length = 0;
  };

  // The chain of segments as the stream's target.
  class Segments : public BPositionIO {
   public:
    explicit Segments(DeviceBacker* owner) : owner_(owner) {}
    [[nodiscard]] ssize_t Read(void* buffer, size_t size) override;
    [[nodiscard]] ssize_t Write(const void* buffer, size_t size) override;
    [[nodiscard]] ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
    [[nodiscard]] ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
    [[nodiscard]] status_t SetSize(off_t size) override;
    [[nodiscard]] status_t GetSize(off_t* size) const override;

   private:
    DeviceBacker* owner_;
  };

  // A full disk never fails a write here (the stream goes on on the next
  // disk), so every pending byte counts as having its room. Blocks are
  // still allocated ahead in the segment, well inside the disk's room, as
  // the file medium does: writes into allocated blocks are far cheaper.
  class DiskChainRoom : public SpaceReserver {
   public:
    explicit DiskChainRoom(DeviceBacker* owner) : owner_(owner) {}
    [[nodiscard]] status_t Reserve(off_t offset, off_t length) override;

   private:
    DeviceBacker* owner_;
  };

  [[nodiscard]] status_t Open(OpenMode mode);
  // Near the end of the disk in hand, pending bytes are written out first,
  // so that a position names the disk its byte really lands on.
  [[nodiscard]] status_t SettleNearTheEnd();
  // Opens segment mediaNumber on the disk in hand; fresh empties it and
  // writes its SegmentHeader.
  [[nodiscard]] status_t OpenSegment(OpenMode mode, bool truncate, bool withHeader);
  void CloseSegment();
  // Open for backup, syncs the segment in hand: a write-back failure is
  // heard here, not lost in the unmount whose result is ignored.
  [[nodiscard]] status_t SyncSegment();
  // Close, Unmount, the new number, the Open of the same mode.
  [[nodiscard]] status_t ChangeTo(uint32 number, bool fresh);
  [[nodiscard]] status_t FindMountedDevice();
  // Takes the run's lock on the segment at path when one is wanted.
  [[nodiscard]] status_t LockSegment(const std::string& path);
  void ReleaseSegmentLock();
  // B_BAD_TYPE, with the refusal noted, when path (not followed through a
  // link) is there and no regular file; else B_OK.
  [[nodiscard]] status_t RefuseNoSegment(const std::string& path);
  // Puts a question to the prompter; without one, givingUp is the answer.
  int32 Ask(MediumQuestion question, uint32 number, int32 givingUp);
  off_t DataStart(uint32 number) const;
  // The stream may end on the disk in hand up to here (its segment's local
  // offset): what is written, what is allocated ahead, and the free room
  // above the reserve. Negative: a failing status.
  [[nodiscard]] off_t SegmentLimit();
  // Allocates the segment's blocks ahead for stream bytes [offset, end).
  void AllocateAhead(off_t offset, off_t end);
  // Sends what the segment in hand holds on to its disk every few MiB, off
  // the writer's thread, so that the sync before the disk is let go of
  // finds little left to write.
  void SendWrittenOn();
  off_t StreamEnd() const;
  // The segment of this opening holding stream byte `position`.
  uint32 SegmentOf(off_t position) const;

  [[nodiscard]] ssize_t ReadStream(off_t position, void* buffer, size_t size);
  [[nodiscard]] ssize_t WriteStream(off_t position, const void* buffer, size_t size);
  [[nodiscard]] ssize_t WriteInSegment(off_t position, const uint8* bytes, size_t size);
  [[nodiscard]] status_t StartNextSegment(off_t end);
  [[nodiscard]] status_t TruncateStream(off_t size);

  std::string devicePath_;
  BFile segment_;
  Segments segments_{this};
  DiskChainRoom room_{this};
  std::string mountPoint_;
  dev_t deviceId_ = static_cast<dev_t>(-1);
  OpenMode openMode_ = kClosed;
  bool checkMountedFirst_ = true;
  bool patching_ = false;
  bool noMoreSegments_ = false;  // the rebuild was told no more follow
  uint32 firstNumber_ = 0;
  std::map<uint32, Piece> pieces_;
  bool lockWanted_ = false;  // between LockMedium and UnlockMedium
  bool lockExclusive_ = false;
  std::string lockedSegment_;  // the segment file mediumLock_ holds
  std::string refusal_;
  off_t allocatedTo_ = 0;    // the segment in hand has blocks up to here
  off_t limitSeen_ = -1;     // its SegmentLimit as last asked, -1 when not yet
  WriteBehind writeBehind_;  // follows the segment open for backup
  off_t sentTo_ = 0;         // its bytes up to here were sent on to the disk
};
