// TapeBacker: the tape medium. The backup stream lies in 65536-byte blocks
// on the tapes of a drive that Tandrotape publishes; it is written and read
// through a one-block buffer, positioned with the driver's locate and
// rewind requests, and goes on on a further tape when the drive reports the
// end of one. Records carry their GFileInfo in front of the raw payload;
// restore and verify are those of the file medium, reading raw data.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/FileBacker.h"
#include "media/MediumPrompter.h"
#include "platform/DataIO.h"
#include "platform/Path.h"
#include "platform/TapeDevice.h"

class TapeBacker : public FileBacker {
 public:
  // The end of the scanned tapes: no further tape follows.
  static constexpr status_t kNoMoreSegments = ::kNoMoreSegments;

  TapeBacker(const BPath& location, bool startFresh);
  ~TapeBacker() override;

  [[nodiscard]] status_t OpenForBackup() override;
  // Tapes see each record front to back as it is written, one by one.
  std::unique_ptr<RecordPreparer> MakeRecordPreparer() override { return nullptr; }
  [[nodiscard]] status_t OpenForRestore() override;
  [[nodiscard]] status_t OpenForRebuild() override;
  [[nodiscard]] status_t Close() override;
  [[nodiscard]] ssize_t Read(void* buffer, size_t length) override;
  [[nodiscard]] ssize_t Write(const void* buffer, size_t length) override;
  [[nodiscard]] off_t Seek(off_t offset, int32 whence) override;
  [[nodiscard]] off_t Position() override;
  [[nodiscard]] status_t SetSize(off_t size) override;
  [[nodiscard]] status_t SetCompression(int32 mode) override;
  [[nodiscard]] status_t GetEntryRef(entry_ref* ref) override;
  [[nodiscard]] status_t RebuildDatabases(GMedia* media, RebuildListener* listener) override;
  [[nodiscard]] status_t AskForMediaNumber(uint32 number) override;
  [[nodiscard]] status_t Unmount() override;
  [[nodiscard]] status_t Flush() override;
  // A block goes to the tape whole: written now, the rest of it would be
  // zero padding in the middle of the stream. It goes with the next one.
  [[nodiscard]] status_t Sync() override { return B_OK; }
  // A tape holds one stream: a full run starts it fresh in place.
  bool StartsFreshBeside() const override { return false; }
  // The drive admits one opener at a time: holding the tape open is the
  // run's lock, and no lock file stands beside a drive.
  [[nodiscard]] status_t LockMedium(bool exclusive, bool makeMissing) override { return B_OK; }
  // A tape is read from its start: one set alone is not scanned again.
  [[nodiscard]] status_t RescanBackupSet(const GFileEntry& position, BackupSetSink* sink) override {
    return B_UNSUPPORTED;
  }

  // B_NOT_ALLOWED when closed; else 1 when every byte from the cursor to the
  // end of the block is zero, 0 otherwise.
  int32 RestIsZero() const;

  // The rebuild scan's primitives on tape. CheckForFileHeader passes over
  // the zero padding that ends a run's last block (asking for the next tape
  // at the end of one): 1 after a fileMagicHeader, 0 back where it was,
  // kNoMoreSegments when no tape follows, or a failing status.
  int32 CheckForFileHeader();

  // Number of blocks written on the current tape (its first free block);
  // stored in the media item after a run.
  uint32 lastBlock = 0;

  // The block layer's state, for those who look at the tape itself.
  uint32 CurrentBlock() const { return currentBlock; }
  uint32 BufferedBlock() const { return bufferedBlock; }
  bool Dirty() const { return dirty; }
  size_t CursorOffset() const { return cursor; }
  static constexpr uint32 kBlockSize = 65536;
  // How often the next tape is asked for while the previous one stays in
  // the drive, before the medium gives up.
  static constexpr int32 kTapeChangeAsks = 3;

 protected:
  bool IsOpen() const override { return openMode != 0; }
  [[nodiscard]] status_t WriteRecord(const char* path, GFileInfo info, SizedSource* data,
                                     const char* linkText) override;

 private:
  // The records' view of the block layer: a stream without a known end.
  class BlockStream : public BPositionIO {
   public:
    explicit BlockStream(TapeBacker* tape) : tape_(tape) {}
    [[nodiscard]] ssize_t Read(void* buffer, size_t size) override;
    [[nodiscard]] ssize_t Write(const void* buffer, size_t size) override;
    [[nodiscard]] ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
    [[nodiscard]] ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
    [[nodiscard]] off_t Seek(off_t position, uint32 whence) override;
    [[nodiscard]] off_t Position() const override;
    [[nodiscard]] status_t SetSize(off_t size) override;
    [[nodiscard]] status_t GetSize(off_t* size) const override;

   private:
    TapeBacker* tape_;
  };

  [[nodiscard]] status_t OpenDevice(uint32 flags, int32 mode);
  [[nodiscard]] status_t FailOpen(status_t status);
  [[nodiscard]] status_t OpenForReading(int32 mode);
  [[nodiscard]] status_t ReopenInMode(int32 mode);
  void CloseDevice();
  [[nodiscard]] status_t Rewind();
  [[nodiscard]] status_t Locate(uint32 target);
  [[nodiscard]] status_t ReadDrivePosition(uint32* position);

  // Writes the pending block (zero-padded), changing tapes when full.
  [[nodiscard]] status_t WritePending();
  [[nodiscard]] status_t WriteBlockToTape();
  [[nodiscard]] status_t ChangeTapeForWriting();
  [[nodiscard]] status_t ReadFirstBlockInto(std::vector<uint8>* start);
  // `block` holds what `start` holds (a whole block).
  bool SameStart(const std::vector<uint8>& start) const;

  // Reads the block under the head into `block`: the count (0 at the end of
  // the recorded data) or a negative status.
  [[nodiscard]] ssize_t ReadBlockFromDrive();
  // Reads the next block, going on on the next tape at the end of this one.
  [[nodiscard]] ssize_t ReadNextBlock();
  [[nodiscard]] ssize_t ReadFirstBlockOfNextTape();
  [[nodiscard]] off_t SeekAbsolute(off_t target);
  [[nodiscard]] off_t SeekToBlock(uint32 target, size_t offset);
  [[nodiscard]] off_t SeekFromEnd(off_t offset);
  [[nodiscard]] off_t SkipForward(off_t offset);
  [[nodiscard]] status_t WritePayload(SizedSource* data, int64 size);
  [[nodiscard]] status_t SkipTapeRecord(BPath* path);

  BPath location;
  TapeDevice device_;
  BlockStream stream_{this};
  int32 openMode = 0;  // 0 closed, 1 backup, 2 restore, 3 rebuild
  uint32 blockSize = kBlockSize;
  std::unique_ptr<uint8[]> dataBuffer;
  std::unique_ptr<uint8[]> block;
  size_t cursor = 0;  // index of the next byte in `block`
  bool dirty = false;
  uint32 currentBlock = 0;   // the block the head stands before
  uint32 bufferedBlock = 0;  // the block held in `block`
  // The rebuild scan: where the record whose magic was read last begins,
  // and the first free block of the last tape read to its end.
  uint32 recordPiece_ = 0;
  off_t recordAt_ = 0;
  uint32 endOfData_ = 0;
  [[nodiscard]] int32 AdvancePastPadding();
};
