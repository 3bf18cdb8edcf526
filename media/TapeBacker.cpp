#include "media/TapeBacker.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "media/BackupHeader.h"
#include "media/GFileInfo.h"
#include "media/MediumPrompter.h"
#include "media/RebuildRecorder.h"
#include "media/SizedSource.h"
#include "media/StreamIO.h"
#include "platform/Drivers.h"
#include "platform/Entry.h"
#include "platform/StorageDefs.h"
#include "store/GMedia.h"

namespace {

// A tape has no length the medium knows of: the records' own bounds check
// every length they read, and the drive ends the data.
constexpr off_t kUnknownEnd = std::numeric_limits<off_t>::max() / 4;

// A path that names its node without the file system's help.
bool IsCleanAbsolutePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  for (const std::string& component : split_path_components(path)) {
    if (component == "..") return false;
  }
  return true;
}

}  // namespace

// The block stream

ssize_t TapeBacker::BlockStream::Read(void* buffer, size_t size) {
  return tape_->Read(buffer, size);
}

ssize_t TapeBacker::BlockStream::Write(const void* buffer, size_t size) {
  return tape_->Write(buffer, size);
}

ssize_t TapeBacker::BlockStream::ReadAt(off_t position, void* buffer, size_t size) {
  off_t at = tape_->Seek(position, SEEK_SET);
  if (at < 0) return static_cast<ssize_t>(at);
  return tape_->Read(buffer, size);
}

// A tape is written front to back: nothing written is patched afterwards.
ssize_t TapeBacker::BlockStream::WriteAt(off_t position, const void* buffer, size_t size) {
  if (position != tape_->Position()) return B_NOT_ALLOWED;
  return tape_->Write(buffer, size);
}

off_t TapeBacker::BlockStream::Seek(off_t position, uint32 whence) {
  return tape_->Seek(position, static_cast<int32>(whence));
}

off_t TapeBacker::BlockStream::Position() const { return tape_->Position(); }

status_t TapeBacker::BlockStream::SetSize(off_t) { return B_UNSUPPORTED; }

status_t TapeBacker::BlockStream::GetSize(off_t* size) const {
  *size = kUnknownEnd;
  return B_OK;
}

// Making and opening

TapeBacker::TapeBacker(const BPath& location, bool startFresh)
    : FileBacker(location, startFresh, &stream_),
      location(location),
      dataBuffer(new uint8[kStreamChunkSize]),
      block(new uint8[kBlockSize]()) {
  rawOnly_ = true;
}

// An owner that wants to hear how the last block went calls Close first.
TapeBacker::~TapeBacker() { (void)Close(); }

status_t TapeBacker::AskForMediaNumber(uint32 number) {
  if (prompter == nullptr) return B_OK;
  int32 answer = prompter->AskMedium(MediumQuestion::kMountTape, number, location.Path());
  return answer == 0 ? B_OK : B_CANCELED;
}

void TapeBacker::CloseDevice() {
  // Closing the connection frees the drive whatever the driver answers.
  (void)device_.Close();
  openMode = 0;
}

status_t TapeBacker::FailOpen(status_t status) {
  CloseDevice();
  return status;
}

// Opens the drive and sets the block size: a drive that keeps another one
// (or none, 0) cannot hold this medium's blocks, so a refusal fails the open.
status_t TapeBacker::OpenDevice(uint32 flags, int32 mode) {
  if (location.InitCheck() != B_OK) return location.InitCheck();
  if (device_.IsOpen()) CloseDevice();
  status_t status = device_.Open(location.Path(), flags);
  if (status != B_OK) return status;
  openMode = mode;
  int32 size = static_cast<int32>(blockSize);
  status = device_.Control(kTapeSetBlockSize, &size, sizeof(size));
  return status == B_OK ? B_OK : FailOpen(status);
}

status_t TapeBacker::Rewind() { return device_.Control(kTapeRewind, nullptr, 0); }

status_t TapeBacker::Locate(uint32 target) {
  int32 number = static_cast<int32>(target);
  return device_.Control(kTapeLocate, &number, sizeof(number));
}

status_t TapeBacker::ReadDrivePosition(uint32* position) {
  int32 number = 0;
  status_t status = device_.Control(kTapeGetPosition, &number, sizeof(number));
  if (status == B_OK) *position = static_cast<uint32>(number);
  return status;
}

status_t TapeBacker::OpenForBackup() {
  if (skipFirstPrompt) {
    skipFirstPrompt = false;
  } else {
    status_t asked = AskForMediaNumber(mediaNumber);
    if (asked != B_OK) return asked;
  }
  status_t status = OpenDevice(O_RDWR, 1);
  if (status != B_OK) return status;
  if (startFresh) {
    status = Rewind();
    if (status != B_OK) return FailOpen(status);
    currentBlock = bufferedBlock = lastBlock = 0;
  } else {
    uint32 position = 0;
    if (ReadDrivePosition(&position) == B_OK) {
      currentBlock = position;
    } else {
      status = Rewind();
      if (status != B_OK) return FailOpen(status);
      currentBlock = bufferedBlock = 0;
    }
  }
  bufferedBlock = currentBlock;
  readingBack = false;
  return B_OK;
}

status_t TapeBacker::OpenForReading(int32 mode) {
  status_t status = AskForMediaNumber(mediaNumber);
  if (status != B_OK) return status;
  status = OpenDevice(O_RDONLY, mode);
  if (status != B_OK) return status;
  currentBlock = bufferedBlock = 0;
  cursor = 0;
  dirty = false;
  status = Rewind();
  return status == B_OK ? B_OK : FailOpen(status);
}

status_t TapeBacker::OpenForRestore() { return OpenForReading(2); }

status_t TapeBacker::OpenForRebuild() { return OpenForReading(3); }

status_t TapeBacker::ReopenInMode(int32 mode) {
  if (mode == 2) return OpenForRestore();
  if (mode == 3) return OpenForRebuild();
  status_t status = OpenForBackup();
  if (status == B_OK) status = Rewind();
  return status;
}

status_t TapeBacker::Close() {
  status_t status = openMode == 1 && device_.IsOpen() ? WritePending() : B_OK;
  CloseDevice();
  dirty = false;
  cursor = 0;
  return status;
}

status_t TapeBacker::Flush() { return openMode == 1 ? WritePending() : B_OK; }

status_t TapeBacker::SetSize(off_t) { return B_UNSUPPORTED; }

status_t TapeBacker::SetCompression(int32 mode) {
  compression = mode;
  return B_OK;
}

status_t TapeBacker::GetEntryRef(entry_ref* ref) {
  if (ref == nullptr) return B_BAD_VALUE;
  if (location.InitCheck() != B_OK) return location.InitCheck();
  return get_ref_for_path(location.Path(), ref);
}

status_t TapeBacker::Unmount() { return B_OK; }

int32 TapeBacker::RestIsZero() const {
  if (openMode == 0) return B_NOT_ALLOWED;
  for (size_t i = cursor; i < blockSize; i++) {
    if (block[i] != 0) return 0;
  }
  return 1;
}

off_t TapeBacker::Position() {
  return static_cast<off_t>(bufferedBlock) * blockSize + static_cast<off_t>(cursor);
}

// Writing

status_t TapeBacker::WritePending() {
  if (!dirty) return B_OK;
  memset(block.get() + cursor, 0, blockSize - cursor);
  return WriteBlockToTape();
}

status_t TapeBacker::WriteBlockToTape() {
  size_t length = blockSize;
  status_t status = device_.Write(block.get(), &length);
  // A block that does not fit any more is refused as a full device.
  if (status == B_DEVICE_FULL) {
    status = B_OK;
    length = 0;
  }
  if (status != B_OK) return status;
  if (length == 0) {
    // The tape is full. A block that ended in the early-warning zone is on
    // it all the same (the drive stands behind it), and the next tape
    // begins with the next block; one that did not fit becomes block 0 of
    // the next tape.
    uint32 position = 0;
    if (ReadDrivePosition(&position) == B_OK && position == currentBlock + 1) {
      currentBlock++;
      lastBlock = std::max(lastBlock, currentBlock);
      status = ChangeTapeForWriting();
      if (status != B_OK) return status;
      dirty = false;
      cursor = 0;
      return B_OK;
    }
    status = ChangeTapeForWriting();
    if (status != B_OK) return status;
    length = blockSize;
    status = device_.Write(block.get(), &length);
    if (status != B_OK) return status;
    if (length == 0) return B_DEVICE_FULL;
  }
  if (length != blockSize) return B_IO_ERROR;
  currentBlock++;
  dirty = false;
  bufferedBlock = currentBlock;
  lastBlock = std::max(lastBlock, currentBlock);
  cursor = 0;
  return B_OK;
}

// A change that is declined or fails leaves the medium closed and saying
// that the full tape holds the end of the data, so that what is recorded of
// the run points at the tapes that hold it and nothing on them is written
// over.
status_t TapeBacker::ChangeTapeForWriting() {
  uint32 fullTape = mediaNumber;
  uint32 fullTapeEnd = lastBlock;
  currentBlock = bufferedBlock = 0;
  status_t status = Rewind();
  // The full tape's first block tells it apart from the next one.
  std::vector<uint8> fullTapeStart;
  if (status == B_OK) status = ReadFirstBlockInto(&fullTapeStart);
  CloseDevice();
  if (status != B_OK) return status;
  mediaNumber++;
  for (int32 asked = 1;; asked++) {
    status = OpenForBackup();
    std::vector<uint8> start;
    if (status == B_OK) status = Rewind();
    if (status == B_OK) status = ReadFirstBlockInto(&start);
    if (status == B_OK) status = Rewind();
    // The full tape is still in the drive: writing would destroy it, so the
    // next tape is asked for again, a few times.
    bool fullTapeStays = status == B_OK && !fullTapeStart.empty() && start == fullTapeStart;
    if (status == B_OK && !fullTapeStays) break;
    if (fullTapeStays && asked == kTapeChangeAsks) status = B_DEVICE_FULL;
    if (status != B_OK) {
      CloseDevice();
      mediaNumber = fullTape;
      lastBlock = fullTapeEnd;
      return status;
    }
    CloseDevice();
  }
  currentBlock = bufferedBlock = lastBlock = 0;
  return B_OK;
}

// Block 0 of the tape under the head (rewound), into a buffer of its own:
// `block` holds the pending data. Empty for a blank tape.
status_t TapeBacker::ReadFirstBlockInto(std::vector<uint8>* start) {
  start->assign(blockSize, 0);
  size_t length = blockSize;
  status_t status = device_.Read(start->data(), &length);
  if (status == kTapeNotComplete) {
    status = B_OK;
    length = 0;
  }
  start->resize(status == B_OK ? length : 0);
  return status;
}

ssize_t TapeBacker::Write(const void* buffer, size_t length) {
  if (openMode != 1) return B_NOT_ALLOWED;
  if (length == 0) return 0;
  const uint8* bytes = static_cast<const uint8*>(buffer);
  size_t room = blockSize - cursor;
  if (length < room) {
    memcpy(block.get() + cursor, bytes, length);
    cursor += length;
    dirty = true;
    return static_cast<ssize_t>(length);
  }
  memcpy(block.get() + cursor, bytes, room);
  cursor = blockSize;
  dirty = true;
  status_t status = WritePending();
  if (status != B_OK) return status;
  size_t left = length - room;
  bytes += room;
  while (left > blockSize) {
    memcpy(block.get(), bytes, blockSize);
    cursor = blockSize;
    dirty = true;
    status = WritePending();
    if (status != B_OK) return status;
    bytes += blockSize;
    left -= blockSize;
  }
  if (left > 0) {
    memcpy(block.get(), bytes, left);
    cursor = left;
    dirty = true;
  }
  return static_cast<ssize_t>(length);
}

// Reading

ssize_t TapeBacker::ReadBlockFromDrive() {
  size_t length = blockSize;
  status_t status = device_.Read(block.get(), &length);
  if (status != B_OK) return status;
  if (length == 0) return 0;
  if (length < blockSize) memset(block.get() + length, 0, blockSize - length);
  bufferedBlock = currentBlock;
  currentBlock++;
  cursor = 0;
  return static_cast<ssize_t>(length);
}

// A tape change that is declined or fails leaves the medium closed, saying
// that the tape just read to its end is the last one and where its data ends.
// The tape just finished, still in the drive, is not taken for the next one.
ssize_t TapeBacker::ReadFirstBlockOfNextTape() {
  int32 mode = openMode;
  endOfData_ = currentBlock;
  currentBlock = bufferedBlock = 0;
  status_t status = Rewind();
  std::vector<uint8> finishedStart;
  if (status == B_OK) status = ReadFirstBlockInto(&finishedStart);
  CloseDevice();
  if (status != B_OK) return status;
  mediaNumber++;
  for (int32 asked = 1;; asked++) {
    status = ReopenInMode(mode);
    ssize_t got = status == B_OK ? ReadBlockFromDrive() : static_cast<ssize_t>(status);
    // A next tape without data ends the reading: it is never asked for again.
    if (got == 0) got = B_ERROR;
    if (got > 0 && !SameStart(finishedStart)) return got;
    CloseDevice();
    if (got < 0 || asked == kTapeChangeAsks) {
      mediaNumber--;
      return got < 0 ? got : static_cast<ssize_t>(B_ERROR);
    }
  }
}

bool TapeBacker::SameStart(const std::vector<uint8>& start) const {
  return start.size() == blockSize && memcmp(block.get(), start.data(), blockSize) == 0;
}

ssize_t TapeBacker::ReadNextBlock() {
  ssize_t got = ReadBlockFromDrive();
  if (got != 0) return got;
  return ReadFirstBlockOfNextTape();
}

ssize_t TapeBacker::Read(void* buffer, size_t length) {
  if (length == 0) return 0;
  if (openMode == 0) return B_NOT_ALLOWED;
  if (currentBlock == 0) {
    ssize_t got = ReadBlockFromDrive();
    if (got < 1) return got;
  }
  uint8* bytes = static_cast<uint8*>(buffer);
  size_t done = 0;
  for (;;) {
    size_t piece = std::min(length - done, static_cast<size_t>(blockSize) - cursor);
    memcpy(bytes + done, block.get() + cursor, piece);
    cursor += piece;
    done += piece;
    if (done == length) return static_cast<ssize_t>(done);
    ssize_t got = ReadNextBlock();
    if (got < 1) return got;
  }
}

// Positioning

off_t TapeBacker::SeekToBlock(uint32 target, size_t offset) {
  status_t status = target == 0 ? Rewind() : Locate(target);
  if (status != B_OK) return status;
  currentBlock = target;
  // Opened for reading, or reading back what a backup wrote.
  if (readingBack || openMode != 1) {
    ssize_t got = ReadBlockFromDrive();
    if (got < 0) return got;
    // Behind the recorded data of the tape.
    if (got == 0) return B_NOT_ALLOWED;
    cursor = offset;
    return Position();
  }
  // Writing goes on inside a block already on tape: its bytes before the
  // target are kept, and the block is written again from the target on.
  bufferedBlock = target;
  cursor = 0;
  if (offset > 0) {
    ssize_t got = ReadBlockFromDrive();
    if (got < 0) return got;
    if (got == 0) return B_NOT_ALLOWED;
    status = Locate(target);
    if (status != B_OK) return status;
    currentBlock = bufferedBlock = target;
    cursor = offset;
    dirty = true;
  }
  lastBlock = target;
  return Position();
}

off_t TapeBacker::SeekAbsolute(off_t target) {
  if (target < 0) return B_NOT_ALLOWED;
  if (target == Position() && (currentBlock != 0 || !readingBack)) return target;
  uint32 number = static_cast<uint32>(target / blockSize);
  size_t offset = static_cast<size_t>(target % blockSize);
  if (number == bufferedBlock && currentBlock == bufferedBlock + 1 &&
      (readingBack || openMode != 1)) {
    cursor = offset;
    return target;
  }
  return SeekToBlock(number, offset);
}

// The end of the recorded data is known only while writing (from the media
// item, then from what is written); a reader cannot say where a tape ends.
off_t TapeBacker::SeekFromEnd(off_t offset) {
  if (offset > 0) return B_NOT_ALLOWED;
  if (openMode != 1) return B_UNSUPPORTED;
  if (offset < 0) return SeekAbsolute(static_cast<off_t>(lastBlock) * blockSize + offset);
  if (lastBlock != currentBlock) {
    status_t status = Rewind();
    if (status == B_OK && lastBlock != 0) status = Locate(lastBlock);
    if (status != B_OK) return status;
    currentBlock = lastBlock;
  }
  bufferedBlock = currentBlock;
  dirty = false;
  cursor = 0;
  return Position();
}

// Passes over bytes by reading them: the data may go on on the next tape,
// which only reading finds.
off_t TapeBacker::SkipForward(off_t offset) {
  if (currentBlock == 0) {
    ssize_t got = ReadBlockFromDrive();
    if (got < 1) return got < 0 ? got : static_cast<off_t>(B_NOT_ALLOWED);
  }
  off_t left = offset;
  for (;;) {
    size_t piece =
        static_cast<size_t>(std::min<off_t>(left, static_cast<off_t>(blockSize - cursor)));
    cursor += piece;
    left -= static_cast<off_t>(piece);
    if (left == 0) return Position();
    ssize_t got = ReadNextBlock();
    if (got < 1) return got < 0 ? got : static_cast<off_t>(B_NOT_ALLOWED);
  }
}

off_t TapeBacker::Seek(off_t offset, int32 whence) {
  if (openMode == 0) return B_NOT_ALLOWED;
  status_t status = openMode == 1 ? WritePending() : B_OK;
  if (status != B_OK) return status;
  switch (whence) {
    case SEEK_SET:
      return SeekAbsolute(offset);
    case SEEK_CUR:
      if (offset > 0 && openMode != 1) return SkipForward(offset);
      return SeekAbsolute(Position() + offset);
    case SEEK_END:
      return SeekFromEnd(offset);
    default:
      return B_BAD_VALUE;
  }
}

// Records

status_t TapeBacker::WritePayload(SizedSource* data, int64 size) {
  int64 left = size;
  while (left > 0) {
    size_t chunk = static_cast<size_t>(std::min<int64>(left, kStreamChunkSize));
    ssize_t count = ReadUpTo(data, dataBuffer.get(), chunk);
    if (count < 0) {
      sourceFailed = true;
      return static_cast<status_t>(count);
    }
    // A file that shrank while it was read is filled up with zero bytes:
    // the record's size was written before its data.
    if (static_cast<size_t>(count) < chunk)
      memset(dataBuffer.get() + count, 0, chunk - static_cast<size_t>(count));
    status_t status = WriteExactly(&stream_, dataBuffer.get(), chunk);
    if (status != B_OK) return status;
    Writer().AddPayloadBytes(dataBuffer.get(), chunk);
    left -= static_cast<int64>(chunk);
  }
  return B_OK;
}

status_t TapeBacker::WriteRecord(const char* path, GFileInfo info, SizedSource* data,
                                 const char* linkText) {
  size_t length = strlen(path) + 1;
  if (length > static_cast<size_t>(kMaxPathLength)) return B_NAME_TOO_LONG;
  Writer().BeginChecksums(path);
  status_t status = WriteInt32(&stream_, static_cast<int32>(length));
  if (status == B_OK) status = WriteExactly(&stream_, path, length);
  if (status != B_OK) return status;
  uint32 kind = FileKind(info);
  info.storedSize = kind == kKindRegularFile ? info.size : 0;
  GFileInfo stored = info;
  ByteSwapFileInfo(&stored);
  status = WriteExactly(&stream_, &stored, sizeof(stored));
  if (status != B_OK) return status;
  if (kind == kKindRegularFile) {
    status = WritePayload(data, info.size);
  } else if (kind == kKindSymLink) {
    status = Writer().WriteLinkText(linkText);
  }
  // The attribute block ends in the record's extension, as on every medium.
  if (status == B_OK && KindHasAttributes(kind))
    status = Writer().WriteAttributes(GatheredAttributes(), info, WrittenExtension());
  if (status == B_OK) NoteTimesOutOfRange(path);
  return status;
}

// The rebuild scan

namespace {

// No further tape follows: the user said so, or declined to load one.
bool EndsTheTapes(status_t status) {
  return status == TapeBacker::kNoMoreSegments || status == B_CANCELED;
}

}  // namespace

// At a record boundary: when the rest of the block is padding (or the block
// is used up), the next block is read; at the end of a tape's data the user
// says whether another tape follows.
int32 TapeBacker::AdvancePastPadding() {
  if (currentBlock == 0) return 1;
  if (cursor < blockSize && RestIsZero() != 1) return 1;
  ssize_t got = ReadBlockFromDrive();
  if (got < 0) return kNoMoreSegments;
  if (got > 0) return 1;
  endOfData_ = currentBlock;
  currentBlock = bufferedBlock = 0;
  status_t status = Rewind();
  std::vector<uint8> finishedStart;
  if (status == B_OK) status = ReadFirstBlockInto(&finishedStart);
  CloseDevice();
  if (status != B_OK) return status;
  int32 answer = prompter ? prompter->AskMedium(MediumQuestion::kMoreSegments, mediaNumber + 1,
                                                location.Path())
                          : 1;
  if (answer != 0) return kNoMoreSegments;
  mediaNumber++;
  for (int32 asked = 1;; asked++) {
    status = OpenForRebuild();
    if (status != B_OK) {
      mediaNumber--;
      return status;
    }
    got = ReadBlockFromDrive();
    if (got > 0 && !SameStart(finishedStart)) return 1;
    // The tape just scanned is no further tape; a blank one ends the scan.
    CloseDevice();
    if (got <= 0 || asked == kTapeChangeAsks) {
      mediaNumber--;
      return kNoMoreSegments;
    }
  }
}

int32 TapeBacker::CheckForFileHeader() {
  if (!IsOpen()) return B_NO_INIT;
  int32 advanced = AdvancePastPadding();
  if (advanced != 1) return advanced;
  if (version < kStreamVersion) return 1;
  recordPiece_ = mediaNumber;
  recordAt_ = Position();
  StreamUUID bytes;
  ssize_t count = Read(&bytes, sizeof(bytes));
  if (count < 0) return static_cast<int32>(count);
  StreamUUID magic = fileMagicHeader;
  ByteSwapUUID(&magic);
  if (count == static_cast<ssize_t>(sizeof(bytes)) && memcmp(&bytes, &magic, sizeof(bytes)) == 0)
    return 1;
  if (mediaNumber != recordPiece_) return kNoMoreSegments;
  off_t back = Seek(recordAt_, SEEK_SET);
  return back < 0 ? static_cast<int32>(back) : 0;
}

status_t TapeBacker::SkipTapeRecord(BPath* path) {
  Reader().SetSwapOnRead(swapOnRead);
  std::string stored;
  status_t status = Reader().SkipRecord(&stored);
  if (status != B_OK) return status;
  if (!IsCleanAbsolutePath(stored) || path->SetTo(stored.c_str()) != B_OK) return B_BAD_VALUE;
  return B_OK;
}

status_t TapeBacker::RebuildDatabases(GMedia* media, RebuildListener* listener) {
  if (media == nullptr) return B_BAD_VALUE;
  mediaNumber = 0;
  endOfData_ = 0;
  status_t status = OpenForRebuild();
  if (status != B_OK) return status;
  RebuildRecorder recorder(listener, media->name);
  status_t result = B_OK;
  bool ended = false;
  while (!ended && !recorder.Cancelled()) {
    int32 advanced = AdvancePastPadding();
    if (advanced != 1) {
      if (advanced != kNoMoreSegments) result = advanced;
      break;
    }
    uint32 piece = mediaNumber;
    off_t position = Position();
    bool swap = swapOnRead;
    BackupHeaderInfo info;
    status = ReadBackupHeader(&stream_, kUnknownEnd, &swap, &info);
    if (status == kTapeNotComplete) {
      // Blank tape behind the data: the scan goes on on the next tape.
      CloseDevice();
      mediaNumber++;
      status = OpenForRebuild();
      if (status != B_OK) {
        result = status;
        break;
      }
      continue;
    }
    // Behind the last backup set: the end of the recorded data.
    if (status != B_OK) break;
    swapOnRead = swap;
    version = info.header.version;
    BackupSetFound set;
    set.catalogName = info.catalogName.c_str();
    set.selectorName = info.selectorName.c_str();
    set.predicate = info.predicate.c_str();
    set.backupTime = info.header.backupTime;
    set.compressed = info.header.compressed != 0;
    set.position = GFileEntry{piece, position};
    status = recorder.BeginBackupSet(set);
    if (status == -1) {
      result = -1;
      break;
    }
    for (;;) {
      int32 found = CheckForFileHeader();
      if (EndsTheTapes(found)) {
        ended = true;
        break;
      }
      if (found < 0) {
        result = found;
        ended = true;
        break;
      }
      if (found == 0) break;
      GFileEntry where{recordPiece_, recordAt_};
      BPath path;
      status = SkipTapeRecord(&path);
      if (status == B_OK) {
        recorder.AddFileEntry(path.Path(), where, false);
      } else if (Reader().ChecksumFailed()) {
        // Read whole, but not as it was written: left out as damage, and
        // the scan goes on behind it.
        result = B_BAD_DATA;
      } else if (status != B_BAD_VALUE) {
        // A record cut short at the end of the last tape is no failure.
        if (!EndsTheTapes(status)) result = status;
        ended = true;
        break;
      }
      if (recorder.Cancelled()) break;
    }
    recorder.EndBackupSet();
  }
  recorder.Finish(media, mediaNumber, endOfData_);
  CloseDevice();
  if (result != B_OK) return result;
  return recorder.WriteFailure();
}
