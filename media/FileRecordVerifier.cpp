#include "media/FileRecordVerifier.h"

#include <cstring>

#include "media/ChunkedPayloadCheck.h"

namespace {

// A record body to be read, and nothing written.
class BodyReader : public BPositionIO {
 public:
  explicit BodyReader(const std::vector<uint8>& bytes) : bytes_(bytes) {}
  ssize_t ReadAt(off_t position, void* buffer, size_t size) override {
    if (position < 0) return B_BAD_VALUE;
    size_t at = static_cast<size_t>(position);
    if (at >= bytes_.size()) return 0;
    size_t count = bytes_.size() - at < size ? bytes_.size() - at : size;
    memcpy(buffer, bytes_.data() + at, count);
    return static_cast<ssize_t>(count);
  }
  ssize_t WriteAt(off_t, const void*, size_t) override { return B_NOT_ALLOWED; }
  status_t SetSize(off_t) override { return B_NOT_ALLOWED; }
  status_t GetSize(off_t* size) const override {
    *size = static_cast<off_t>(bytes_.size());
    return B_OK;
  }

 private:
  const std::vector<uint8>& bytes_;
};

}  // namespace

// A file medium over one record body at a time.
class FileRecordVerifier::MemoryMedium : public FileBacker {
 public:
  MemoryMedium() : FileBacker(BPath(), false) {}
  ~MemoryMedium() override { stream_.SetTarget(nullptr); }

  status_t VerifyBody(const char* path, const std::vector<uint8>& body) {
    BodyReader reader(body);
    stream_.SetTarget(&reader);
    body_ = &body;
    BPath named(path);
    status_t status = VerifyFile(&named);
    body_ = nullptr;
    off_t read = stream_.Position();
    bodyRead_ = read > 0 ? static_cast<int64>(read) : 0;
    stream_.SetTarget(nullptr);
    return status;
  }

  void ShareWorkers(CompressionPool* pool) { check_ = std::make_unique<ChunkedPayloadCheck>(pool); }

  int64 bodyRead_ = 0;

 protected:
  // The payload lies in the body from the stream's position on.
  bool PayloadProven(BFile* node, const GFileInfo& info) override {
    off_t at = stream_.Position();
    if (check_ == nullptr || body_ == nullptr || at < 0 || info.storedSize < 0) return false;
    size_t offset = static_cast<size_t>(at);
    size_t length = static_cast<size_t>(info.storedSize);
    if (offset > body_->size() || length > body_->size() - offset) return false;
    if (!check_->Worthwhile(length, info.size)) return false;
    return check_->Matches(body_->data() + offset, length, node, info.size);
  }

 private:
  const std::vector<uint8>* body_ = nullptr;  // while VerifyBody runs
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

status_t FileRecordVerifier::Verify(const char* path, const std::vector<uint8>& body) {
  return medium_->VerifyBody(path, body);
}

void FileRecordVerifier::ShareWorkers(CompressionPool* pool) { medium_->ShareWorkers(pool); }
int64 FileRecordVerifier::BodyRead() const { return medium_->bodyRead_; }
