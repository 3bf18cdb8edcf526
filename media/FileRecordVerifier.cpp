#include "media/FileRecordVerifier.h"

#include <cstring>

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
    BPath named(path);
    status_t status = VerifyFile(&named);
    off_t read = stream_.Position();
    bodyRead_ = read > 0 ? static_cast<int64>(read) : 0;
    stream_.SetTarget(nullptr);
    return status;
  }

  int64 bodyRead_ = 0;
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

int64 FileRecordVerifier::BodyRead() const { return medium_->bodyRead_; }
