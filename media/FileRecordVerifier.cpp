#include "media/FileRecordVerifier.h"

#include <cstring>

#include "media/ChunkedPayloadCheck.h"
#include "platform/Entry.h"

namespace {

// A record body to be read, and nothing written.
class BodyReader : public BPositionIO {
 public:
  BodyReader(const uint8* bytes, size_t size) : bytes_(bytes), size_(size) {}
  ssize_t ReadAt(off_t position, void* buffer, size_t size) override {
    if (position < 0) return B_BAD_VALUE;
    size_t at = static_cast<size_t>(position);
    if (at >= size_) return 0;
    size_t count = size_ - at < size ? size_ - at : size;
    memcpy(buffer, bytes_ + at, count);
    return static_cast<ssize_t>(count);
  }
  ssize_t WriteAt(off_t, const void*, size_t) override { return B_NOT_ALLOWED; }
  status_t SetSize(off_t) override { return B_NOT_ALLOWED; }
  status_t GetSize(off_t* size) const override {
    *size = static_cast<off_t>(size_);
    return B_OK;
  }

 private:
  const uint8* bytes_;
  size_t size_;
};

}  // namespace

// A file medium over one record body at a time.
class FileRecordVerifier::MemoryMedium : public FileBacker {
 public:
  MemoryMedium() : FileBacker(BPath(), false) {}
  ~MemoryMedium() override { stream_.SetTarget(nullptr); }

  status_t VerifyBody(const char* path, const uint8* body, size_t size) {
    BodyReader reader(body, size);
    stream_.SetTarget(&reader);
    body_ = body;
    bodySize_ = size;
    BPath named(path);
    status_t status = VerifyFile(&named);
    body_ = nullptr;
    off_t read = stream_.Position();
    bodyRead_ = read > 0 ? static_cast<int64>(read) : 0;
    stream_.SetTarget(nullptr);
    return status;
  }

  void ShareWorkers(CompressionPool* pool) { check_ = std::make_unique<ChunkedPayloadCheck>(pool); }

  // The files of one folder come one after the other: the folder is opened
  // by path once for them (the leaf as ever without following a link).
  void SetVerifiedEntry(const char* path, BEntry* entry) override {
    const char* slash = strrchr(path, '/');
    if (slash != nullptr && slash != path && lastFolder_.InitCheck() == B_OK &&
        folderText_.compare(0, std::string::npos, path, static_cast<size_t>(slash - path)) == 0 &&
        entry->SetToSibling(lastFolder_, slash + 1) == B_OK)
      return;
    entry->SetTo(path);
    lastFolder_.Unset();
    folderText_.clear();
    if (slash != nullptr && slash != path && entry->InitCheck() == B_OK) {
      lastFolder_ = *entry;
      folderText_.assign(path, static_cast<size_t>(slash - path));
    }
  }

  int64 bodyRead_ = 0;

 protected:
  // The payload lies in the body from the stream's position on.
  bool PayloadProven(BFile* node, const GFileInfo& info) override {
    off_t at = stream_.Position();
    if (check_ == nullptr || body_ == nullptr || at < 0 || info.storedSize < 0) return false;
    size_t offset = static_cast<size_t>(at);
    size_t length = static_cast<size_t>(info.storedSize);
    if (offset > bodySize_ || length > bodySize_ - offset) return false;
    if (!check_->Worthwhile(length, info.size)) return false;
    return check_->Matches(body_ + offset, length, node, info.size);
  }

 private:
  BEntry lastFolder_;            // an entry of the folder last opened by path
  std::string folderText_;       // that folder's path as the caller gave it
  const uint8* body_ = nullptr;  // while VerifyBody runs
  size_t bodySize_ = 0;
  std::unique_ptr<ChunkedPayloadCheck> check_;
};

FileRecordVerifier::FileRecordVerifier(int32 compression, bool swapOnRead, bool allAttributes,
                                       const std::string& restoreRoot)
    : medium_(std::make_unique<MemoryMedium>()) {
  (void)medium_->SetCompression(compression);
  medium_->swapOnRead = swapOnRead;
  medium_->allAttributes = allAttributes;
  medium_->SetRestoreRoot(restoreRoot.c_str());
}

FileRecordVerifier::~FileRecordVerifier() = default;

status_t FileRecordVerifier::Verify(const char* path, const uint8* body, size_t size) {
  return medium_->VerifyBody(path, body, size);
}

void FileRecordVerifier::ShareWorkers(CompressionPool* pool) { medium_->ShareWorkers(pool); }
int64 FileRecordVerifier::BodyRead() const { return medium_->bodyRead_; }
