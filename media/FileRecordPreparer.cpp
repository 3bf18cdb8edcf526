#include "media/FileRecordPreparer.h"

#include <cstring>

#include "media/ChunkedCompressor.h"
#include "media/PreparedRecord.h"

namespace {

// A growable buffer whose bytes can be handed over whole.
class BodyIO : public BPositionIO {
 public:
  ssize_t ReadAt(off_t position, void* buffer, size_t size) override {
    if (position < 0) return B_BAD_VALUE;
    size_t at = static_cast<size_t>(position);
    if (at >= bytes_.size()) return 0;
    size_t count = bytes_.size() - at < size ? bytes_.size() - at : size;
    memcpy(buffer, bytes_.data() + at, count);
    return static_cast<ssize_t>(count);
  }
  ssize_t WriteAt(off_t position, const void* buffer, size_t size) override {
    if (position < 0) return B_BAD_VALUE;
    size_t at = static_cast<size_t>(position);
    if (bytes_.size() < at + size) bytes_.resize(at + size);
    memcpy(bytes_.data() + at, buffer, size);
    return static_cast<ssize_t>(size);
  }
  status_t SetSize(off_t size) override {
    if (size < 0) return B_BAD_VALUE;
    bytes_.resize(static_cast<size_t>(size));
    return B_OK;
  }
  status_t GetSize(off_t* size) const override {
    *size = static_cast<off_t>(bytes_.size());
    return B_OK;
  }
  void Reserve(size_t size) { bytes_.reserve(size); }
  std::vector<uint8> Take() {
    std::vector<uint8> taken;
    taken.swap(bytes_);
    return taken;
  }

 private:
  std::vector<uint8> bytes_;
};

}  // namespace

// A file medium over a buffer: every record starts it over at offset 0.
class FileRecordPreparer::MemoryMedium : public FileBacker {
 public:
  MemoryMedium() : FileBacker(BPath(), false) { stream_.SetTarget(&body_); }
  ~MemoryMedium() override { (void)Close(); }

  // Room for a body of `size` bytes, made once.
  void ReserveBody(size_t size) { body_.Reserve(size); }
  // Whether files longer than a chunk are left to the medium.
  void LeaveLongFiles(bool leave) { leaveLong_ = leave; }
  // The length of the long file the last BackupFile left, else -1.
  int64 leftLength = -1;
  // The bytes written since the last call; the medium starts over.
  status_t TakeBody(std::vector<uint8>* body) {
    status_t status = stream_.Flush();
    *body = body_.Take();
    stream_.SetTarget(&body_);
    return status;
  }

 protected:
  bool StoresRegularFile(int64 size) override {
    if (!leaveLong_ || size <= static_cast<int64>(kParallelChunkSize)) return true;
    leftLength = size;
    return false;
  }

 private:
  BodyIO body_;
  bool leaveLong_ = true;
};

FileRecordPreparer::FileRecordPreparer(int32 compression, FileBacker::SourceWrapper sourceWrapper,
                                       bool longRecords)
    : medium_(std::make_unique<MemoryMedium>()), longRecords_(longRecords) {
  (void)medium_->SetCompression(compression);
  medium_->SetSourceWrapper(std::move(sourceWrapper));
}

FileRecordPreparer::~FileRecordPreparer() = default;

// A regular file longer than a chunk is learnt of once it is open (no
// status call of its own per file) and left to the medium.
void FileRecordPreparer::Prepare(PreparedRecord* record) {
  medium_->LeaveLongFiles(true);
  MakeRecord(record);
  if (medium_->leftLength < 0) return;
  record->inPlace = true;
  record->length = medium_->leftLength;
  record->status = B_OK;
  record->body.clear();
}

void FileRecordPreparer::PrepareWhole(PreparedRecord* record, CompressionPool* pool,
                                      size_t maxInFlight) {
  record->inPlace = false;
  medium_->LeaveLongFiles(false);
  medium_->ReserveBody(WholeRecordSize(record->length));
  medium_->SetCompressionPool(pool, maxInFlight);
  MakeRecord(record);
  medium_->SetCompressionPool(nullptr, 0);
}

void FileRecordPreparer::MakeRecord(PreparedRecord* record) {
  medium_->timesOutOfRange = 0;
  medium_->leftLength = -1;
  record->status = medium_->BackupFile(&record->entry);
  record->brokenLink = medium_->brokenLink;
  record->sourceFailed = medium_->sourceFailed;
  record->sourceReadFailed = medium_->sourceReadFailed;
  record->sourceChanged = medium_->sourceChanged;
  record->timesOutOfRange = medium_->timesOutOfRange > 0;
  status_t taken = medium_->TakeBody(&record->body);
  if (record->status == B_OK) record->status = taken;
  if (record->status != B_OK) record->body.clear();
}
