#include "media/FileBacker.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "media/DataSyncer.h"
#include "media/FileRecordPreparer.h"
#include "media/GAttributeInfo.h"
#include "media/GFileInfo.h"
#include "media/PreparedRecord.h"
#include "media/RestoreWriter.h"
#include "media/RestoredFile.h"
#include "media/SizedSource.h"
#include "media/SparseOutput.h"
#include "media/StreamIO.h"
#include "platform/Directory.h"
#include "platform/Entry.h"
#include "platform/FileSpace.h"
#include "platform/NodeAttributes.h"
#include "platform/NodeCopy.h"
#include "platform/NodeInfo.h"
#include "platform/NodeMetadata.h"
#include "platform/NodeStatus.h"
#include "platform/SourceFile.h"
#include "platform/SymLink.h"
#include "platform/TargetDirectory.h"
#include "platform/TargetFile.h"

namespace {

// Records collect in memory and reach the backup file in pieces of this
// size; their room in the file is reserved first, so a full disk fails the
// record that does not fit, never one reported written before.
const size_t kStreamBufferSize = 256 << 10;
// The most of a prepared record's body handed to the medium in one write.
const size_t kBodyWritePiece = 1 << 20;

// File types whose data is already compressed and is stored raw.
const char* const kStoredRawTypes[] = {"application/x-zip", "application/x-zip-compressed",
                                       "application/zip", "application/x-gzip"};

// A sink for data read back from the medium: compares every piece with the
// next bytes of the node; any difference or short read fails with B_ERROR.
class NodeComparer : public BDataIO {
 public:
  NodeComparer(BDataIO* node, uint8* buffer) : node_(node), buffer_(buffer) {}
  ssize_t Read(void*, size_t) override { return B_NOT_ALLOWED; }
  ssize_t Write(const void* data, size_t size) override {
    const uint8* bytes = static_cast<const uint8*>(data);
    size_t left = size;
    while (left > 0) {
      size_t piece = left < kStreamChunkSize ? left : kStreamChunkSize;
      ssize_t count = ReadUpTo(node_, buffer_, piece);
      if (count != static_cast<ssize_t>(piece) || memcmp(buffer_, bytes, piece) != 0)
        return B_ERROR;
      bytes += piece;
      left -= piece;
    }
    return static_cast<ssize_t>(size);
  }

 private:
  BDataIO* node_;
  uint8* buffer_;
};

// A time as the record's 32-bit field holds it: clamped to the field's
// range (the exact value goes into the extension); *clamped is set when
// it did not fit.
int32 FieldTime(int64 seconds, bool* clamped) {
  if (seconds > INT32_MAX || seconds < INT32_MIN) {
    *clamped = true;
    return seconds > INT32_MAX ? INT32_MAX : INT32_MIN;
  }
  return static_cast<int32>(seconds);
}

RecordTime TimeOf(const struct timespec& time) {
  return RecordTime{static_cast<int64>(time.tv_sec), static_cast<uint32>(time.tv_nsec)};
}

// Attributes that can grant privileges or carry a security label: file
// capabilities, SELinux and SMACK labels, IMA and EVM data (security.*) and
// the trusted.* namespace, stored under the reserved "linux:" prefix.
bool IsGuardedAttribute(const char* name) {
  return strncmp(name, "linux:security.", 15) == 0 || strncmp(name, "linux:trusted.", 14) == 0;
}

// A file capability goes when the owner is set (the kernel drops it on
// every change of owner): it is written after the metadata.
bool IsWrittenAfterOwner(const char* name) {
  return strcmp(name, "linux:security.capability") == 0;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether an open file changed while it was read: its size, modification or
// change time (to the nanosecond) moved between the looks before and after
// the read. Bytes read that differ from a size that did not move are no
// change: such a file system (/proc) gives no true size. A file whose status
// cannot be had again cannot be vouched for.
bool ChangedWhileRead(const BNode* node, const struct stat& before) {
  struct stat after;
  time_t creationTime = 0;
  if (get_node_status(node, &after, &creationTime) != B_OK) return true;
  return after.st_size != before.st_size || !SameTime(after.st_mtim, before.st_mtim) ||
         !SameTime(after.st_ctim, before.st_ctim);
}

// What a node that is no medium is, for the refusal.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  return nullptr;
}

}  // namespace

FileBacker::FileBacker(const BPath& location, bool startFresh)
    : FileBacker(location, startFresh, nullptr) {}

FileBacker::FileBacker(const BPath& location, bool startFresh, BPositionIO* recordStream)
    : Backer(startFresh),
      location(location),
      inBuffer(new uint8[kStreamChunkSize]),
      outBuffer(new uint8[kStreamChunkSize]),
      compareBuffer(new uint8[kStreamChunkSize]),
      stream_(kStreamBufferSize),
      compressor_(inBuffer.get(), outBuffer.get()),
      expander_(inBuffer.get()),
      writer_(recordStream ? recordStream : &stream_, &compressor_, inBuffer.get()),
      reader_(recordStream ? recordStream : &stream_),
      ownRecordStream_(recordStream == nullptr) {}

// An owner that wants to hear how the last output went calls Close first;
// by now nothing is left to tell.
FileBacker::~FileBacker() {
  DropFresh();
  (void)Close();
}

// Opening and closing

status_t FileBacker::RefuseNoMedium() {
  struct stat seen;
  if (BEntry(location.Path()).GetStat(&seen) != B_OK || KindOf(seen.st_mode) == nullptr)
    return B_OK;
  NoteRefusal();
  return S_ISDIR(seen.st_mode) ? B_IS_A_DIRECTORY : B_BAD_TYPE;
}

status_t FileBacker::OpenMediumFile(uint32 mode) {
  // A node seen to be no medium is not even opened (opening a device can
  // act on it); the descriptor's own status below is what counts.
  status_t status = RefuseNoMedium();
  if (status != B_OK) return status;
  status = file.SetTo(location.Path(), mode);
  if (status == B_OK) {
    struct stat st;
    status = file.GetStat(&st);
    if (status == B_OK && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) status = B_BAD_TYPE;
  }
  if (status != B_OK) {
    file.Unset();
    NoteRefusal();
  }
  return status;
}

// Names what the location is when it is no medium at all; any other failure
// (a missing file, one the user may not open) keeps only its status.
void FileBacker::NoteRefusal() {
  struct stat st;
  if (BEntry(location.Path()).GetStat(&st) != B_OK) return;
  const char* kind = KindOf(st.st_mode);
  if (kind == nullptr) return;
  openRefusal_ = std::string("The backup medium ") + location.Path() + " is " + kind +
                 "; a medium must be a regular file or a block device.";
}

status_t FileBacker::OpenForBackup() {
  // Records of an earlier open still held in memory must reach the file.
  status_t closed = Close();
  if (closed != B_OK) return closed;
  openRefusal_.clear();
  timesOutOfRange = 0;
  timeOutOfRangeExample.clear();
  if (location.InitCheck() != B_OK) return location.InitCheck();
  readingBack = false;
  if (startFresh && freshBeside) {
    status_t status = OpenFreshFile();
    if (status != B_OK) return status;
    AttachFile();
    stream_.SetReserver(Reserver());
    FollowWrites();
    return B_OK;
  }
  RemoveLeftoverFresh();
  status_t status = OpenMediumFile(B_READ_WRITE);
  if (status == B_ENTRY_NOT_FOUND) {
    status = CreateBackupFile(false);
    if (status != B_OK) return status;
    AttachFile();
    stream_.SetReserver(Reserver());
    FollowWrites();
    return B_OK;
  }
  if (status == B_OK && startFresh) status = file.SetSize(0);
  if (status != B_OK) {
    file.Unset();
    return status;
  }
  AttachFile();
  stream_.SetReserver(Reserver());
  FollowWrites();
  return B_OK;
}

bool FileBacker::StartsFreshBeside() const {
  if (location.InitCheck() != B_OK) return false;
  BFile old(location.Path(), B_READ_ONLY);
  off_t size = 0;
  return old.InitCheck() == B_OK && old.GetSize(&size) == B_OK && size > 0;
}

std::string FileBacker::FreshPathOf(const char* location) {
  return std::string(location != nullptr ? location : "") + ".fresh";
}

status_t FileBacker::OpenFreshFile() {
  if (freshOpen_) {
    status_t status = file.SetTo(freshPath_.c_str(), B_READ_WRITE);
    if (status != B_OK) file.Unset();
    return status;
  }
  freshPath_ = FreshPathOf(location.Path());
  // What a run that did not finish left there is no backup of anything.
  BEntry leftover(freshPath_.c_str());
  if (leftover.Exists()) {
    status_t removed = leftover.Remove();
    if (removed != B_OK) return removed;
  }
  status_t status = CreateBackupFileAt(freshPath_.c_str(), true);
  if (status != B_OK) return status;
  status = freshLock_.TryLock(freshPath_.c_str(), true, false);
  if (status != B_OK) {
    file.Unset();
    (void)BEntry(freshPath_.c_str()).Remove();
    return status;
  }
  freshOpen_ = true;
  return B_OK;
}

void FileBacker::RemoveLeftoverFresh() {
  if (freshOpen_) return;
  // A fresh set that a running run holds is being written; one nobody
  // holds was left behind.
  std::string path = FreshPathOf(location.Path());
  if (!BEntry(path.c_str()).Exists()) return;
  FileLock probe;
  if (probe.TryLock(path.c_str(), true, false) == B_OK) (void)BEntry(path.c_str()).Remove();
}

status_t FileBacker::FinishFresh() {
  if (!freshOpen_) return B_OK;
  status_t status = FileOpen() ? stream_.Flush() : B_OK;
  if (status == B_OK && FileOpen()) status = SyncFile();
  status_t closed = Close();
  if (status == B_OK) status = closed;
  if (status != B_OK) return status;
  BEntry fresh(freshPath_.c_str());
  status = fresh.InitCheck();
  if (status == B_OK) status = fresh.Rename(location.Path(), true);
  if (status != B_OK) return status;
  freshOpen_ = false;
  startFresh = false;
  return B_OK;
}

void FileBacker::DropFresh() {
  if (!freshOpen_) return;
  // The set is thrown away: how its last output went does not matter, and
  // it is not synced.
  (void)CloseFile(false);
  (void)BEntry(freshPath_.c_str()).Remove();
  freshLock_.Unlock();
  freshOpen_ = false;
}

void FileBacker::UnlockMedium() {
  mediumLock_.Unlock();
  freshLock_.Unlock();
}

status_t FileBacker::SyncFile() {
  DataSyncer* own = dynamic_cast<DataSyncer*>(wrappedFile_.get());
  return own != nullptr ? own->SyncData() : file.Sync();
}

// A medium wrapper that stands for a whole disk reserves its own room.
SpaceReserver* FileBacker::Reserver() {
  SpaceReserver* own = dynamic_cast<SpaceReserver*>(wrappedFile_.get());
  return own != nullptr ? own : &reserver_;
}

void FileBacker::FollowWrites() {
  off_t size = 0;
  sentTo_ = file.GetSize(&size) == B_OK ? size : 0;
  writeBehind_.Follow(&file);
}

void FileBacker::SendWritten() {
  const off_t step = 8 << 20;
  off_t written = stream_.Position();
  if (written - sentTo_ < step) return;
  writeBehind_.Send(sentTo_, written - sentTo_);
  sentTo_ = written;
}

void FileBacker::AttachFile() {
  wrappedFile_ = mediumWrapper_ ? mediumWrapper_(&file) : nullptr;
  stream_.SetTarget(wrappedFile_ ? wrappedFile_.get() : static_cast<BPositionIO*>(&file));
}

status_t FileBacker::CreateBackupFile(bool failIfExists) {
  return CreateBackupFileAt(location.Path(), failIfExists);
}

status_t FileBacker::CreateBackupFileAt(const char* path, bool failIfExists) {
  uint32 mode = B_READ_WRITE | B_CREATE_FILE;
  if (failIfExists) mode |= B_FAIL_IF_EXISTS;
  // The backup file itself is checked for what it is; the fresh set's file
  // is always made new, which no link or device can stand in for.
  status_t status =
      strcmp(path, location.Path()) == 0 ? OpenMediumFile(mode) : file.SetTo(path, mode);
  if (status != B_OK) return status;
  // A backup holds other people's files: only its owner may read it. A
  // new file that cannot be made private is not used.
  status = file.SetPermissions(S_IRUSR | S_IWUSR);
  if (status != B_OK) {
    file.Unset();
    // The file was made a moment ago and holds nothing; the failed mode
    // is what the caller hears of.
    (void)BEntry(path).Remove();
    return status;
  }
  BNodeInfo nodeInfo(&file);
  if (nodeInfo.InitCheck() == B_OK) nodeInfo.SetType(kBackupFileType);
  return B_OK;
}

status_t FileBacker::LockMedium(bool exclusive, bool makeMissing) {
  if (location.InitCheck() != B_OK) return location.InitCheck();
  // A location that is no medium is refused by its kind, as an open would
  // refuse it, before the lock opens it (opening a device can act on it).
  openRefusal_.clear();
  status_t refused = RefuseNoMedium();
  if (refused != B_OK) return refused;
  // Two writers may both find no file; one makes it, the other then locks
  // the file the first made. A few tries cover a file removed in between.
  status_t status = B_ENTRY_NOT_FOUND;
  for (int tries = 0; tries < 3 && status == B_ENTRY_NOT_FOUND; tries++) {
    status = mediumLock_.TryLock(location.Path(), exclusive, false);
    if (status != B_ENTRY_NOT_FOUND || !makeMissing || FileOpen()) return status;
    status = CreateBackupFile(true);
    file.Unset();
    if (status != B_OK && status != B_FILE_EXISTS) return status;
    status = B_ENTRY_NOT_FOUND;
  }
  return mediumLock_.TryLock(location.Path(), exclusive, false);
}

status_t FileBacker::FileSpaceReserver::Reserve(off_t offset, off_t length) {
  return reserve_file_space(file_, offset, length);
}

status_t FileBacker::OpenForReading() {
  // Records of an earlier open still held in memory must reach the file.
  status_t closed = Close();
  if (closed != B_OK) return closed;
  openRefusal_.clear();
  if (location.InitCheck() != B_OK) return location.InitCheck();
  status_t status = OpenMediumFile(B_READ_ONLY);
  if (status == B_OK) AttachFile();
  return status;
}

status_t FileBacker::OpenForRestore() {
  restoredLinks_.clear();
  holeBlockSize_ = 0;
  return OpenForReading();
}

status_t FileBacker::OpenForRebuild() { return OpenForReading(); }

status_t FileBacker::Close() { return CloseFile(true); }

status_t FileBacker::CloseFile(bool sync) {
  writeBehind_.Stop();
  status_t status = FileOpen() ? stream_.Flush() : B_OK;
  bool writing = FileOpen() && file.IsWritable();
  if (writing) release_file_space(&file);
  if (status == B_OK && writing && sync) status = SyncFile();
  stream_.SetTarget(nullptr);
  stream_.SetReserver(nullptr);
  wrappedFile_.reset();
  readAhead_.reset();
  file.Unset();
  return status;
}

// Stream access

ssize_t FileBacker::Read(void* buffer, size_t length) {
  if (!FileOpen()) return B_NO_INIT;
  return stream_.Read(buffer, length);
}

ssize_t FileBacker::Write(const void* buffer, size_t length) {
  if (!FileOpen()) return B_NO_INIT;
  if (!file.IsWritable()) return B_NOT_ALLOWED;
  return stream_.Write(buffer, length);
}

off_t FileBacker::Seek(off_t offset, int32 whence) {
  if (!FileOpen()) return B_NO_INIT;
  if (whence < 0 || whence > 2) return B_BAD_VALUE;
  return stream_.Seek(offset, static_cast<uint32>(whence));
}

off_t FileBacker::Position() {
  if (!FileOpen()) return B_NO_INIT;
  return stream_.Position();
}

status_t FileBacker::SetSize(off_t size) {
  if (!FileOpen()) return B_NO_INIT;
  return stream_.SetSize(size);
}

status_t FileBacker::Flush() {
  if (!FileOpen()) return B_OK;
  status_t status = stream_.Flush();
  if (status == B_OK && file.IsWritable()) status = SyncFile();
  return status;
}

status_t FileBacker::Sync() { return FileOpen() ? stream_.Flush() : B_OK; }

status_t FileBacker::SetCompression(int32 mode) {
  compression = mode;
  return B_OK;
}

status_t FileBacker::GetEntryRef(entry_ref* ref) {
  if (ref == nullptr) return B_BAD_VALUE;
  if (location.InitCheck() != B_OK) return location.InitCheck();
  return get_ref_for_path(freshOpen_ ? freshPath_.c_str() : location.Path(), ref);
}

status_t FileBacker::AskForMediaNumber(uint32) { return B_ERROR; }

status_t FileBacker::Unmount() { return B_OK; }

status_t FileBacker::ReadRecordStart(GFileInfo* info) {
  if (!FileOpen()) return B_NO_INIT;
  reader_.SetSwapOnRead(swapOnRead);
  bool storedRaw = false;
  return reader_.ReadRecordStart(nullptr, info, &storedRaw);
}

// Backup

status_t FileBacker::GatherAttributes(BNode* node) { return attributes_.ReadFrom(node); }

bool FileBacker::IsStoredRawType() const {
  for (int32 i = 0; i < attributes_.CountAttributes(); i++) {
    if (strcmp(attributes_.NameAt(i), BNodeInfo::kTypeAttribute) != 0) continue;
    size_t size = attributes_.SizeAt(i);
    if (size > B_MIME_TYPE_LENGTH) return false;
    std::string type(reinterpret_cast<const char*>(attributes_.DataAt(i)), size);
    type = type.c_str();  // up to its NUL
    for (const char* rawType : kStoredRawTypes) {
      if (type == rawType) return true;
    }
    return false;
  }
  return false;
}

status_t FileBacker::BackupAttributes(BNode* node) {
  status_t status = GatherAttributes(node);
  if (status != B_OK) return status;
  return writer_.WriteAttributes(attributes_);
}

status_t FileBacker::DropRecordFrom(off_t bodyStart) {
  status_t status = stream_.SetSize(bodyStart);
  if (status != B_OK) return status;
  off_t position = stream_.Seek(bodyStart, SEEK_SET);
  if (position < 0) return static_cast<status_t>(position);
  return position == bodyStart ? B_OK : B_IO_ERROR;
}

GFileInfo FileBacker::InfoFromStat(const struct stat& st, time_t creationTime) {
  bool clamped = false;
  GFileInfo info;
  info.mode = static_cast<uint32>(st.st_mode);
  info.uid = static_cast<uint32>(st.st_uid);
  info.gid = static_cast<uint32>(st.st_gid);
  info.size = static_cast<int64>(st.st_size);
  info.storedSize = 0;
  info.atime = FieldTime(st.st_atim.tv_sec, &clamped);
  info.mtime = FieldTime(st.st_mtim.tv_sec, &clamped);
  info.crtime = FieldTime(creationTime, &clamped);
  extension_ = RecordExtension();
  extension_.modified = TimeOf(st.st_mtim);
  extension_.accessed = TimeOf(st.st_atim);
  extension_.changed = TimeOf(st.st_ctim);
  if (st.st_nlink > 1 && !S_ISDIR(st.st_mode)) {
    extension_.flags |= kRecordHasLinkIdentity;
    extension_.device = static_cast<uint64>(st.st_dev);
    extension_.inode = static_cast<uint64>(st.st_ino);
    extension_.linkCount = static_cast<uint32>(st.st_nlink);
  }
  timeClamped_ = clamped;
  return info;
}

void FileBacker::NoteTimesOutOfRange(const char* path) {
  if (!timeClamped_) return;
  if (timesOutOfRange == 0) timeOutOfRangeExample = path;
  timesOutOfRange++;
}

status_t FileBacker::WriteRecord(const char* path, GFileInfo info, SizedSource* data,
                                 const char* linkText) {
  off_t bodyStart = stream_.Position();
  status_t status = writer_.BeginRecord(path);
  if (status != B_OK) return status;
  uint32 kind = FileKind(info);
  if (kind == kKindRegularFile) {
    bool storedRaw = compression == 1 && IsStoredRawType();
    bool compress = compression == 1 && !storedRaw;
    int64 storedSize = 0;
    bool readFailed = false;
    status = writer_.WriteFileData(data, compress, &storedSize, &readFailed);
    if (status != B_OK) {
      if (readFailed) {
        // The node could not be read to its end: leave nothing of it behind.
        // When that fails too, the medium's fault is the one that counts.
        status_t dropped = DropRecordFrom(bodyStart);
        if (dropped != B_OK) return dropped;
        sourceFailed = true;
        sourceReadFailed = true;
      }
      return status;
    }
    info.storedSize = storedSize | (storedRaw ? kStoredRawFlag : 0);
    // The size is that of the data stored, also for a file that changed
    // while it was read (which the caller is told of).
    info.size = data->Delivered();
  } else if (kind == kKindSymLink) {
    status = writer_.WriteLinkText(linkText);
    if (status != B_OK) return status;
  }
  if (KindHasAttributes(kind)) {
    status = writer_.WriteAttributes(attributes_, info, &extension_);
    if (status != B_OK) return status;
  }
  status = writer_.FinishRecord(info);
  if (status != B_OK) return status;
  NoteTimesOutOfRange(path);
  // A record whose room is reserved may stay in memory for now; without
  // reservation it is written out before success is reported.
  return stream_.PendingIsReserved() ? B_OK : stream_.Flush();
}

// The file is read to its end through its open descriptor, whose status is
// looked at before and after: a file that changed meanwhile is stored as
// read and said to have changed, never passed off as a faithful copy.
status_t FileBacker::BackupRegularFile(BEntry* entry, const BPath& path, struct stat* st) {
  SourceFile data;
  time_t creationTime = 0;
  status_t status = data.Open(entry);
  if (status == B_OK) status = get_node_status(&data, st, &creationTime);
  // Something else took the file's place between the look and the open.
  if (status == B_OK && !S_ISREG(st->st_mode)) status = B_BUSY;
  if (status == B_OK && !StoresRegularFile(static_cast<int64>(st->st_size))) return B_OK;
  if (status == B_OK) status = GatherAttributes(&data);
  if (status != B_OK) {
    sourceFailed = true;
    return status;
  }
  std::unique_ptr<BDataIO> wrapped = sourceWrapper_ ? sourceWrapper_(&data, path.Path()) : nullptr;
  SizedSource source(wrapped ? wrapped.get() : &data, static_cast<int64>(st->st_size));
  status = WriteRecord(path.Path(), InfoFromStat(*st, creationTime), &source, nullptr);
  if (status == B_OK) sourceChanged = ChangedWhileRead(&data, *st);
  return status;
}

status_t FileBacker::BackupFile(BEntry* entry) {
  brokenLink = false;
  sourceFailed = false;
  sourceReadFailed = false;
  sourceChanged = false;
  if (!IsOpen()) return B_NO_INIT;
  if (entry == nullptr) return B_BAD_VALUE;

  // Everything that can fail on the source side happens before anything
  // is written: the path, the node's status, opening it, its attributes.
  BPath path;
  struct stat st;
  status_t status = entry->GetPath(&path);
  if (status != B_OK) {
    sourceFailed = true;
    return status;
  }
  // A node the walk saw as a regular file is opened at once: its status is
  // read through the open descriptor. One that is no regular file any more
  // (a link, which the open refuses, or another kind) is looked at again and
  // stored as what it now is.
  if (entry->FoundKind() == S_IFREG) {
    status = BackupRegularFile(entry, path, &st);
    bool otherKind = status == B_LINK_LIMIT || status == B_BUSY;
    if (!otherKind || !sourceFailed || sourceReadFailed) return status;
    sourceFailed = false;
  }
  // The status the walk read where it read one, else the entry's own.
  if (entry->FoundKind() == S_IFREG || !entry->GetFoundStat(&st)) status = entry->GetStat(&st);
  if (status != B_OK) {
    sourceFailed = true;
    return status;
  }

  time_t creationTime = 0;
  if (S_ISREG(st.st_mode)) return BackupRegularFile(entry, path, &st);
  if (S_ISDIR(st.st_mode)) {
    BDirectory directory(entry);
    status = directory.InitCheck();
    if (status == B_OK) status = get_node_status(&directory, &st, &creationTime);
    if (status == B_OK) status = GatherAttributes(&directory);
    if (status != B_OK) {
      sourceFailed = true;
      return status;
    }
    return WriteRecord(path.Path(), InfoFromStat(st, creationTime), nullptr, nullptr);
  }
  if (S_ISLNK(st.st_mode)) {
    char text[kMaxLinkLength];
    BSymLink link(entry);
    status = link.InitCheck();
    // The status comes before the text: reading a link moves its access time.
    if (status == B_OK) status = get_node_status(&link, &st, &creationTime);
    if (status == B_OK && st.st_size >= static_cast<off_t>(kMaxLinkLength))
      status = B_NAME_TOO_LONG;
    if (status == B_OK) {
      ssize_t length = link.ReadLink(text, sizeof(text));
      if (length < 0) status = static_cast<status_t>(length);
    }
    // A link is data whether or not its target exists; only a link that
    // went away or cannot be read fails, like any other source node.
    if (status != B_OK) {
      sourceFailed = true;
      return status;
    }
    attributes_.Clear();  // Linux keeps no attributes on links
    return WriteRecord(path.Path(), InfoFromStat(st, creationTime), nullptr, text);
  }
  entry->GetCreationTime(&creationTime);
  return WriteRecord(path.Path(), InfoFromStat(st, creationTime), nullptr, nullptr);
}

std::unique_ptr<RecordPreparer> FileBacker::MakeRecordPreparer() {
  if (compression != 0 && compression != 1) return nullptr;
  // A long file stored as it lies gains nothing from being held whole in
  // memory: the medium copies it as it reads it.
  return std::make_unique<FileRecordPreparer>(compression, sourceWrapper_,
                                              compression == 1 && PreparesLongRecords());
}

status_t FileBacker::WritePreparedRecord(PreparedRecord* record) {
  if (record->inPlace) {
    status_t status = BackupFile(&record->entry);
    SendWritten();
    return status;
  }
  brokenLink = record->brokenLink;
  sourceFailed = record->sourceFailed;
  sourceReadFailed = record->sourceReadFailed;
  sourceChanged = record->sourceChanged;
  if (!IsOpen()) return B_NO_INIT;
  if (record->status != B_OK) return record->status;
  // A long body goes in pieces: one write of tens of megabytes costs the
  // kernel several times what the same bytes cost in pieces of a megabyte.
  status_t status = B_OK;
  for (size_t at = 0; at < record->body.size() && status == B_OK; at += kBodyWritePiece) {
    size_t piece = std::min(record->body.size() - at, kBodyWritePiece);
    status = WriteExactly(&stream_, record->body.data() + at, piece);
  }
  if (status != B_OK) return status;
  if (record->timesOutOfRange) {
    if (timesOutOfRange == 0) timeOutOfRangeExample = record->entry.PathName();
    timesOutOfRange++;
  }
  status = stream_.PendingIsReserved() ? B_OK : stream_.Flush();
  SendWritten();
  return status;
}

// Restore

status_t FileBacker::ReadAttributeData(const GAttributeInfo& info, std::vector<uint8>* buffer) {
  if (info.size > kMaxAttributeSize) return B_BAD_DATA;
  size_t size = static_cast<size_t>(info.size);
  if (buffer->size() < size) buffer->resize(size);
  return reader_.ReadData(buffer->data(), size);
}

// The whole block is read first: the extension at its end says whether the
// record is sound and how the names were stored.
status_t FileBacker::ReadRestoredAttributes(AttributeSet* beforeOwner, AttributeSet* afterOwner) {
  reader_.SetSwapOnRead(swapOnRead);
  beforeOwner->Clear();
  afterOwner->Clear();
  restoredAttributes_.Clear();
  uint32 count = 0;
  status_t status = reader_.ReadAttributeCount(&count);
  if (status != B_OK) return MediumFailure(status);
  bool keepGuarded = KeepsGuardedAttributes();
  for (uint32 i = 0; i < count; i++) {
    GAttributeInfo info;
    status = reader_.ReadAttributeInfo(&info);
    if (status == B_OK && RecordReader::IsExtensionEntry(info, i, count)) {
      status = reader_.ReadExtension(info);
      if (status == B_BAD_DATA) recordDamaged_ = true;
      if (status != B_OK) return MediumFailure(status);
      continue;
    }
    if (status == B_OK && !keepGuarded && IsGuardedAttribute(info.name)) {
      status = reader_.Skip(info.size);
      if (status != B_OK) return MediumFailure(status);
      attributesLeftOut++;
      continue;
    }
    if (status == B_OK && info.size > kMaxAttributeSize) status = B_BAD_DATA;
    size_t size = static_cast<size_t>(info.size);
    // Read straight into the set.
    if (status == B_OK) status = reader_.ReadData(restoredAttributes_.Reserve(size), size);
    if (status != B_OK) return MediumFailure(status);
    status = restoredAttributes_.AddReserved(info.name, info.type, size);
    if (status != B_OK) return status;
  }
  bool escaped = reader_.HasExtension();
  for (int32 i = 0; i < restoredAttributes_.CountAttributes(); i++) {
    const char* stored = restoredAttributes_.NameAt(i);
    std::string name = escaped ? RestoredAttributeName(stored) : stored;
    AttributeSet* set = IsWrittenAfterOwner(name.c_str()) ? afterOwner : beforeOwner;
    status = set->Add(name.c_str(), restoredAttributes_.TypeAt(i), restoredAttributes_.DataAt(i),
                      restoredAttributes_.SizeAt(i));
    if (status != B_OK) return status;
  }
  return B_OK;
}

status_t FileBacker::RestoreAttributes(BNode* node) {
  status_t status = ReadRestoredAttributes(&beforeOwner_, &afterOwner_);
  if (status != B_OK) return status;
  return WriteRecordAttributes(node, beforeOwner_);
}

status_t FileBacker::MediumFailure(status_t status) {
  mediumFailed = true;
  return status;
}

status_t FileBacker::RestoreRegularFile(BDirectory* parent, const std::string& leaf,
                                        const GFileInfo& info, bool storedRaw) {
  if (HandsOver(info)) return RestoreThroughWriter(parent, leaf, info, storedRaw);
  TargetFile out;
  bool madeNew = false;
  status_t status = destination_.CreateFile(parent, leaf, &out, &madeNew);
  if (status != B_OK) return status;
  // A file made here has the owner and group the folder gives new nodes.
  NodeMetadata made{};
  if (madeNew) made.ownerKnown = destination_.NewNodeOwner(&made.currentOwner, &made.currentGroup);

  status = FillRestoredFile(&out, info, storedRaw);
  if (status != B_OK) {
    RemovePartialFile(parent, leaf, &out);
    return status;
  }
  // The data is whole: the file stays, whatever else cannot be given it,
  // unless the record's checksums say that what was read is not what was
  // written.
  status = FinishNode(&out, info, &made);
  if (recordDamaged_) {
    attributesMissing = false;
    RemovePartialFile(parent, leaf, &out);
    return status;
  }
  if (status != B_OK || !reader_.HasExtension() || !reader_.Extension().HasLinkIdentity())
    return status;
  out.Unset();
  return LinkToEarlierName(parent, leaf);
}

// Only the backup file read straight hands files over: a tape or a chain of
// disks may stop in a record to ask for the next one, which must come after
// what became of the files before it.
bool FileBacker::HandsOver(const GFileInfo& info) const {
  return restoreWriter_ != nullptr && ReadsOwnFile() && info.size >= 0 &&
         info.size <= RestoreWriter::kLargestFile && restoreWriter_->HasRoom();
}

// The record is read whole (data, attributes, checksums) before anything of
// it is written: a sound one goes to the writer's workers, whose outcome the
// restore takes back in stream order; a damaged one is removed here, as
// ever. A file whose attributes cannot be read, and a name of a hard-linked
// node, are written here: what follows them depends on their outcome.
status_t FileBacker::RestoreThroughWriter(BDirectory* parent, const std::string& leaf,
                                          const GFileInfo& info, bool storedRaw) {
  std::unique_ptr<RestoredFile> file = restoreWriter_->Spare();
  bool madeNew = false;
  status_t status = destination_.CreateFile(parent, leaf, &file->out, &madeNew);
  if (status != B_OK) return status;
  if (madeNew)
    file->made.ownerKnown =
        destination_.NewNodeOwner(&file->made.currentOwner, &file->made.currentGroup);
  status = ReadRestoredData(file.get(), info, storedRaw);
  if (status != B_OK) {
    RemovePartialFile(parent, leaf, &file->out);
    return status;
  }
  status = ReadRestoredAttributes(&file->attributes, &file->afterOwner);
  if (recordDamaged_) {
    RemovePartialFile(parent, leaf, &file->out);
    return status;
  }
  file->attributesRead = status;
  file->info = info;
  file->holeBlockSize = holeBlockSize_;
  file->hasExtension = reader_.HasExtension();
  if (file->hasExtension) file->extension = reader_.Extension();
  file->parent = destination_.LastParent();
  file->leaf = leaf;
  file->destination = restoring_;
  bool linked = status == B_OK && file->hasExtension && file->extension.HasLinkIdentity();
  if (status == B_OK && !linked && file->parent.get() == parent) {
    restoreWriter_->Add(std::move(file));
    restoreHandedOver = true;
    return B_OK;
  }
  RestoredFile::Outcome outcome = file->Write();
  attributesMissing = outcome.attributesMissing;
  partialFile = outcome.partialFile;
  if (partialFile != kNoPartial) destination_.Forget(leaf);
  if (outcome.status != B_OK || !linked) return outcome.status;
  return LinkToEarlierName(parent, leaf);
}

namespace {

// Takes exactly the bytes of a buffer of known size.
class ArraySink : public BDataIO {
 public:
  ArraySink(uint8* data, size_t size) : data_(data), size_(size) {}
  ssize_t Read(void*, size_t) override { return B_NOT_ALLOWED; }
  ssize_t Write(const void* data, size_t size) override {
    if (size > size_ - filled_) return B_BAD_DATA;
    memcpy(data_ + filled_, data, size);
    filled_ += size;
    return static_cast<ssize_t>(size);
  }

 private:
  uint8* data_;
  size_t size_;
  size_t filled_ = 0;
};

}  // namespace

// The payload into the file's memory, as FillRestoredFile reads it into a
// file.
status_t FileBacker::ReadRestoredData(RestoredFile* file, const GFileInfo& info, bool storedRaw) {
  StreamExpander* expander = nullptr;
  status_t status = BeginPayload(storedRaw, &expander);
  if (status == B_OK) status = LearnHoleBlockSize(&file->out);
  if (status != B_OK) return status;
  file->data.resize(static_cast<size_t>(info.size));
  ArraySink sink(file->data.data(), file->data.size());
  bool outputFailed = false;
  status = CopyRestoredPayload(&sink, info, expander, &outputFailed);
  return status == B_OK || outputFailed ? status : MediumFailure(status);
}

// Whole blocks of zeros become holes (blocks of the size the restore's first
// file showed: one file system holds the whole restore).
status_t FileBacker::LearnHoleBlockSize(TargetFile* out) {
  if (holeBlockSize_ != 0) return B_OK;
  struct stat st;
  status_t status = out->GetStat(&st);
  if (status != B_OK) return status;
  holeBlockSize_ = st.st_blksize > 0 ? static_cast<size_t>(st.st_blksize) : 4096;
  return B_OK;
}

// A later name of a hard-linked node becomes a link to the first name this
// restore wrote; the first name is kept for the others.
status_t FileBacker::LinkToEarlierName(BDirectory* parent, const std::string& leaf) {
  const RecordExtension& extension = reader_.Extension();
  auto key = std::make_pair(extension.device, extension.inode);
  auto found = restoredLinks_.find(key);
  if (found == restoredLinks_.end()) {
    restoredLinks_.emplace(key, RestoredLink{restoring_, 1, extension.linkCount});
    return B_OK;
  }
  RestoredLink& first = found->second;
  linkSource_.SetRoot(restoreRoot_);
  BDirectory* firstParent = nullptr;
  std::string firstLeaf;
  status_t status = linkSource_.OpenParent(first.firstName.c_str(), &firstParent, &firstLeaf);
  if (status == B_OK) status = destination_.RemoveLeaf(parent, leaf);
  if (status == B_OK)
    status = create_hard_link(firstParent, firstLeaf.c_str(), parent, leaf.c_str());
  first.namesSeen++;
  first.linkCount = std::max(first.linkCount, extension.linkCount);
  // A record that counts no links keeps its node to the end.
  if (first.linkCount > 1 && first.namesSeen >= first.linkCount) restoredLinks_.erase(found);
  return status;
}

// The attributes, then the metadata even when an attribute failed, then
// the attributes that a change of owner would drop; the first failure is
// returned.
status_t FileBacker::FinishNode(BNode* node, const GFileInfo& info, const NodeMetadata* made) {
  status_t status = RestoreAttributes(node);
  if (recordDamaged_) return status;
  status_t metadata = ApplyRecordMetadata(
      node, info, reader_.HasExtension() ? &reader_.Extension() : nullptr, made);
  if (status == B_OK) status = WriteRecordAttributes(node, afterOwner_);
  attributesMissing = status != B_OK;
  return status != B_OK ? status : metadata;
}

status_t FileBacker::FillRestoredFile(TargetFile* out, const GFileInfo& info, bool storedRaw) {
  StreamExpander* expander = nullptr;
  status_t status = BeginPayload(storedRaw, &expander);
  if (status == B_OK) status = LearnHoleBlockSize(out);
  if (status != B_OK) return status;
  SparseOutput sparse(out, holeBlockSize_, static_cast<off_t>(info.size));
  bool outputFailed = false;
  status = CopyRestoredPayload(&sparse, info, expander, &outputFailed);
  if (status == B_OK) {
    status = sparse.Finish();
    outputFailed = status != B_OK;
  }
  return status == B_OK || outputFailed ? status : MediumFailure(status);
}

// The stored payload is inflated unless it lies as it is.
status_t FileBacker::BeginPayload(bool storedRaw, StreamExpander** expander) {
  *expander = compression == 2 && !storedRaw && !rawOnly_ ? &expander_ : nullptr;
  return *expander != nullptr ? (*expander)->Begin() : B_OK;
}

// No byte past the record's size is written: data that inflates to more
// (or comes to less) is damage on the medium, like data that does not
// inflate or a failed read.
status_t FileBacker::CopyRestoredPayload(BDataIO* out, const GFileInfo& info,
                                         StreamExpander* expander, bool* outputFailed) {
  *outputFailed = false;
  bool taken = false;
  status_t status = B_OK;
  if (expander != nullptr && ReadsAhead())
    status = FillFromReadAhead(out, info, &taken, outputFailed);
  if (taken) return status;
  return reader_.CopyPayload(info.storedSize, info.size, expander, Z_NO_FLUSH, outBuffer.get(), out,
                             outputFailed);
}

void FileBacker::SetRestorePool(CompressionPool* pool, size_t budget) {
  readAhead_.reset();
  restorePoolSet_ = true;
  restorePool_ = pool;
  restoreBudget_ = budget;
}

bool FileBacker::ReadsOwnFile() const {
  return ownRecordStream_ && !rawOnly_ && wrappedFile_ == nullptr &&
         stream_.Target() == static_cast<const BPositionIO*>(&file);
}

bool FileBacker::ReadsAhead() const {
  return ReadsOwnFile() && (!restorePoolSet_ || restorePool_ != nullptr);
}

// The payload as the read-ahead inflated it, when it did: the stored bytes
// are still read through, for the record's checksums.
status_t FileBacker::FillFromReadAhead(BDataIO* out, const GFileInfo& info, bool* taken,
                                       bool* outputFailed) {
  *taken = false;
  if (!readAhead_) {
    readAhead_ = restorePoolSet_ ? std::make_unique<RestoreReadAhead>(restorePool_, restoreBudget_)
                                 : std::make_unique<RestoreReadAhead>();
    readAhead_->Start(&file, swapOnRead, version);
    // The files being written hold their part of the budget.
    if (restoreWriter_ != nullptr) readAhead_->SetReserved(restoreWriter_->Budget());
  }
  const uint8* data = nullptr;
  if (!readAhead_->Take(recordStart_, stream_.Position(), info.storedSize, info.size, &data))
    return B_OK;
  *taken = true;
  status_t status = reader_.PassPayload(info.storedSize);
  if (status != B_OK) return status;
  for (int64 done = 0; done < info.size;) {
    size_t piece = static_cast<size_t>(std::min<int64>(info.size - done, kStreamChunkSize));
    status = WriteExactly(out, data + done, piece);
    if (status != B_OK) {
      *outputFailed = true;
      return status;
    }
    done += static_cast<int64>(piece);
  }
  return B_OK;
}

// The file was made (or an earlier one of its name emptied) and then not
// filled: it goes, rather than stay behind looking restored. An earlier
// file's data was given up when it was emptied.
void FileBacker::RemovePartialFile(BDirectory* parent, const std::string& leaf, TargetFile* out) {
  partialFile = RemoveMadeFile(parent, leaf, out);
  destination_.Forget(leaf);
}

status_t FileBacker::RestoreDirectory(BDirectory* parent, const std::string& leaf,
                                      const GFileInfo& info) {
  auto directory = std::make_unique<TargetDirectory>();
  // An existing directory is kept; a file or a link there is refused.
  status_t status = directory->Create(parent, leaf.c_str(), nullptr);
  if (status != B_OK) return status;
  restoredDirectory_ = destination_.Adopt(leaf, std::move(directory));
  return FinishNode(restoredDirectory_, info);
}

status_t FileBacker::RestoreSymLink(BDirectory* parent, const std::string& leaf,
                                    const GFileInfo& info) {
  const char* name = leaf.c_str();
  char text[kMaxLinkLength];
  status_t status = reader_.ReadLinkText(text);
  if (status != B_OK) return MediumFailure(status);
  BSymLink link;
  status = parent->CreateSymLink(name, text, &link);
  if (status == B_FILE_EXISTS) {
    // Whatever is there gives way to the link.
    status = destination_.RemoveLeaf(parent, leaf);
    if (status != B_OK) return status;
    status = parent->CreateSymLink(name, text, &link);
  }
  if (status != B_OK) return status;
  // Linux keeps no attributes on links: the stored block is passed over
  // (its extension is checked).
  status = reader_.SkipAttributes();
  if (status != B_OK) {
    if (status == B_BAD_DATA) {
      link.Unset();
      // The link goes rather than stay looking restored; the damage is
      // what the caller hears of.
      (void)destination_.RemoveLeaf(parent, leaf);
    }
    return MediumFailure(status);
  }
  return ApplyRecordMetadata(&link, info, reader_.HasExtension() ? &reader_.Extension() : nullptr);
}

status_t FileBacker::RestoreFile(BPath* destination) {
  restoreHandedOver = false;
  restoredDirectory_ = nullptr;
  recordDamaged_ = false;
  mediumFailed = false;
  partialFile = kNoPartial;
  attributesMissing = false;
  attributesLeftOut = 0;
  if (!IsOpen()) return MediumFailure(B_NO_INIT);
  if (destination == nullptr || destination->Path() == nullptr) return B_BAD_VALUE;
  destination_.SetRoot(restoreRoot_);
  restoring_ = destination->Path();
  // A node of the name of a file still being written waits for it: what
  // comes later replaces what came earlier, as on one thread.
  if (restoreWriter_ != nullptr && restoreWriter_->Holds(restoring_)) restoreWriter_->Settle();
  BDirectory* parent = nullptr;
  std::string leaf;
  status_t status = destination_.OpenParent(destination->Path(), &parent, &leaf);
  if (status != B_OK) return status;

  reader_.SetSwapOnRead(swapOnRead);
  GFileInfo info;
  bool storedRaw = false;
  recordStart_ = stream_.Position();
  status = reader_.ReadRecordStart(nullptr, &info, &storedRaw);
  if (status != B_OK) return MediumFailure(status);
  switch (FileKind(info)) {
    case kKindRegularFile:
      return RestoreRegularFile(parent, leaf, info, storedRaw);
    case kKindDirectory:
      return RestoreDirectory(parent, leaf, info);
    case kKindSymLink:
      return RestoreSymLink(parent, leaf, info);
    default:
      return B_ERROR;
  }
}

// Check

namespace {

// Takes whatever is written and keeps nothing.
class DiscardingSink : public BDataIO {
 public:
  ssize_t Read(void*, size_t) override { return B_NOT_ALLOWED; }
  ssize_t Write(const void*, size_t size) override { return static_cast<ssize_t>(size); }
};

}  // namespace

status_t FileBacker::CheckRecord(bool readData, int64* storedBytes) {
  *storedBytes = 0;
  if (!IsOpen()) return B_NO_INIT;
  reader_.SetSwapOnRead(swapOnRead);
  reader_.SetChecksums(readData);
  status_t status = CheckRecordBody(readData, storedBytes);
  reader_.SetChecksums(true);
  return status;
}

status_t FileBacker::CheckRecordBody(bool readData, int64* storedBytes) {
  GFileInfo info;
  bool storedRaw = false;
  status_t status = reader_.ReadRecordStart(nullptr, &info, &storedRaw);
  if (status != B_OK) return status;
  uint32 kind = FileKind(info);
  if (kind == kKindRegularFile) {
    *storedBytes = info.storedSize;
    if (!readData) {
      status = reader_.SkipPayload(info.storedSize);
    } else {
      StreamExpander* expander = compression == 2 && !storedRaw && !rawOnly_ ? &expander_ : nullptr;
      if (expander != nullptr) status = expander->Begin();
      DiscardingSink sink;
      bool outputFailed = false;
      if (status == B_OK)
        status = reader_.CopyPayload(info.storedSize, info.size, expander, Z_NO_FLUSH,
                                     outBuffer.get(), &sink, &outputFailed);
    }
  } else if (kind == kKindSymLink) {
    char text[kMaxLinkLength];
    status = reader_.ReadLinkText(text);
  }
  if (status == B_OK && KindHasAttributes(kind)) status = reader_.SkipAttributes();
  return status;
}

// Verify

status_t FileBacker::VerifyAttributes(BNode* node) {
  reader_.SetSwapOnRead(swapOnRead);
  uint32 count = 0;
  status_t status = reader_.ReadAttributeCount(&count);
  if (status != B_OK || count == 0) return status;
  status = nodeAttributes_.ReadFrom(node);
  if (status != B_OK) return status;
  bool keepGuarded = KeepsGuardedAttributes();
  for (uint32 i = 0; i < count; i++) {
    GAttributeInfo info;
    status = reader_.ReadAttributeInfo(&info);
    if (status != B_OK) return status;
    // The extension is checked against what was read, not looked for.
    if (RecordReader::IsExtensionEntry(info, i, count)) return reader_.ReadExtension(info);
    // What a restore here leaves out is not looked for.
    if (!keepGuarded && IsGuardedAttribute(info.name)) {
      status = reader_.Skip(info.size);
      if (status != B_OK) return status;
      continue;
    }
    int32 index = FindNodeAttribute(info.name);
    if (index < 0) index = FindNodeAttribute(RestoredAttributeName(info.name).c_str());
    if (index < 0) return B_ENTRY_NOT_FOUND;
    if (nodeAttributes_.TypeAt(index) != info.type ||
        nodeAttributes_.SizeAt(index) != static_cast<size_t>(info.size))
      return B_ERROR;
    status = ReadAttributeData(info, &attributeData_);
    if (status != B_OK) return status;
    // An empty attribute has no data to compare (and may have no buffer).
    size_t size = nodeAttributes_.SizeAt(index);
    if (size > 0 && memcmp(attributeData_.data(), nodeAttributes_.DataAt(index), size) != 0)
      return B_ERROR;
  }
  return B_OK;
}

int32 FileBacker::FindNodeAttribute(const char* name) const {
  for (int32 index = 0; index < nodeAttributes_.CountAttributes(); index++)
    if (strcmp(nodeAttributes_.NameAt(index), name) == 0) return index;
  return -1;
}

status_t FileBacker::VerifyMetadata(BStatable* node, const GFileInfo& info) {
  struct stat st;
  status_t status = node->GetStat(&st);
  if (status != B_OK) return status;
  if ((st.st_mode & 0xFFFF) != (info.mode & 0xFFFF)) return B_ERROR;
  if (st.st_uid != info.uid || st.st_gid != info.gid) return B_ERROR;
  if (!S_ISDIR(st.st_mode)) {
    // The extension holds the exact time; the 32-bit field only its seconds.
    if (reader_.HasExtension()) {
      const RecordTime& modified = reader_.Extension().modified;
      if (st.st_mtim.tv_sec != modified.seconds || st.st_mtim.tv_nsec != modified.nanoseconds)
        return B_ERROR;
    } else if (static_cast<int32>(st.st_mtim.tv_sec) != info.mtime) {
      return B_ERROR;
    }
  }
  // Creation time is left out: Linux cannot give a restored node its old one.
  return B_OK;
}

status_t FileBacker::VerifyRegularFile(BEntry* entry, const GFileInfo& info, bool storedRaw) {
  BFile node(entry, B_READ_ONLY);
  status_t status = node.InitCheck();
  if (status != B_OK) return status;
  // A node of another kind or size cannot hold the stored data: it differs
  // before a byte is read.
  struct stat st;
  status = node.GetStat(&st);
  if (status != B_OK) return status;
  if (!S_ISREG(st.st_mode) || st.st_size != info.size) return B_ERROR;
  StreamExpander* expander =
      (compression == 1 || compression == 2) && !storedRaw && !rawOnly_ ? &expander_ : nullptr;
  if (expander != nullptr) {
    status = expander->Begin();
    if (status != B_OK) return status;
  }
  if (expander != nullptr && PayloadProven(&node, info)) {
    // Read through for the record's checksums alone; the node is where
    // comparing it would have left it.
    status = reader_.PassPayload(info.storedSize);
    if (status == B_OK) status = SeekNodeTo(&node, info.size);
  } else {
    NodeComparer comparer(&node, compareBuffer.get());
    bool differs = false;
    // Data that does not come to the record's size is damage (B_BAD_DATA).
    status = reader_.CopyPayload(info.storedSize, info.size, expander, Z_SYNC_FLUSH,
                                 outBuffer.get(), &comparer, &differs);
    if (differs) return B_ERROR;
  }
  if (status == B_OK) status = VerifyNodeEnds(&node);
  if (status != B_OK) return status;
  status = VerifyAttributes(&node);
  if (status != B_OK) return status;
  return VerifyMetadata(&node, info);
}

bool FileBacker::PayloadProven(BFile*, const GFileInfo&) { return false; }

status_t FileBacker::SeekNodeTo(BFile* node, int64 offset) {
  off_t at = node->Seek(offset, SEEK_SET);
  if (at < 0) return static_cast<status_t>(at);
  return at == offset ? B_OK : B_ERROR;
}

// The node has no bytes past the stored data (it may have grown since its
// size was looked at).
status_t FileBacker::VerifyNodeEnds(BFile* node) {
  ssize_t count = node->Read(compareBuffer.get(), 1);
  if (count < 0) return static_cast<status_t>(count);
  return count == 0 ? B_OK : B_ERROR;
}

status_t FileBacker::VerifyDirectory(BEntry* entry, const GFileInfo& info) {
  BDirectory node(entry);
  status_t status = node.InitCheck();
  if (status == B_OK) status = VerifyAttributes(&node);
  if (status != B_OK) return status;
  return VerifyMetadata(&node, info);
}

status_t FileBacker::VerifySymLink(BEntry* entry, const GFileInfo& info) {
  BSymLink node(entry);
  status_t status = node.InitCheck();
  if (status != B_OK) return status;
  char stored[kMaxLinkLength];
  char current[kMaxLinkLength];
  status = reader_.ReadLinkText(stored);
  if (status != B_OK) return status;
  ssize_t length = node.ReadLink(current, sizeof(current));
  if (length < 0) return static_cast<status_t>(length);
  if (strcmp(stored, current) != 0) return B_ERROR;
  // A link carries no attributes on Linux: the stored block is passed over.
  status = reader_.SkipAttributes();
  if (status != B_OK) return status;
  return VerifyMetadata(&node, info);
}

void FileBacker::SetVerifiedEntry(const char* path, BEntry* entry) { entry->SetTo(path); }

status_t FileBacker::VerifyFile(BPath* path) {
  if (!IsOpen()) return B_NO_INIT;
  if (path == nullptr || path->Path() == nullptr) return B_BAD_VALUE;
  BEntry entry;
  SetVerifiedEntry(path->Path(), &entry);
  status_t status = entry.InitCheck();
  if (status != B_OK) return status;
  reader_.SetSwapOnRead(swapOnRead);
  GFileInfo info;
  bool storedRaw = false;
  status = reader_.ReadRecordStart(nullptr, &info, &storedRaw);
  if (status != B_OK) return status;
  switch (FileKind(info)) {
    case kKindRegularFile:
      return VerifyRegularFile(&entry, info, storedRaw);
    case kKindDirectory:
      return VerifyDirectory(&entry, info);
    case kKindSymLink:
      return VerifySymLink(&entry, info);
    default:
      // FIFOs, sockets and device nodes are stored as their status alone.
      return VerifyMetadata(&entry, info);
  }
}
