// FileBacker: a record body read off the medium whole, for the verify pass's
// workers (FileRecordVerifier) to compare with its node: by the job's thread
// in stream order, or by a worker where the file list says it lies.
#include <cstring>

#include "media/FileBacker.h"
#include "media/FileRecordVerifier.h"
#include "media/GFileInfo.h"
#include "media/StreamIO.h"

namespace {

// Room kept after a payload for the attribute block that follows it.
const size_t kAttributeRoom = 4 << 10;

// Reads through to the medium's stream and keeps every byte read.
class CapturingIO : public BPositionIO {
 public:
  CapturingIO(BPositionIO* inner, std::vector<uint8>* kept) : inner_(inner), kept_(kept) {}

  ssize_t Read(void* buffer, size_t size) override {
    ssize_t count = inner_->Read(buffer, size);
    if (count > 0) {
      const uint8* bytes = static_cast<const uint8*>(buffer);
      kept_->insert(kept_->end(), bytes, bytes + count);
    }
    return count;
  }
  ssize_t ReadAt(off_t, void*, size_t) override { return B_NOT_ALLOWED; }
  ssize_t Write(const void*, size_t) override { return B_NOT_ALLOWED; }
  ssize_t WriteAt(off_t, const void*, size_t) override { return B_NOT_ALLOWED; }
  off_t Seek(off_t, uint32) override { return B_NOT_ALLOWED; }
  off_t Position() const override { return inner_->Position(); }
  status_t SetSize(off_t) override { return B_NOT_ALLOWED; }
  status_t GetSize(off_t* size) const override { return inner_->GetSize(size); }

  // `length` bytes read straight into what is kept.
  status_t Pass(int64 length) {
    size_t at = kept_->size();
    // The attribute block comes next: room for it too, so that a long
    // payload is not moved to grow the body by a few bytes.
    kept_->reserve(at + static_cast<size_t>(length) + kAttributeRoom);
    kept_->resize(at + static_cast<size_t>(length));
    status_t status = ReadExactly(inner_, kept_->data() + at, static_cast<size_t>(length));
    if (status != B_OK) kept_->resize(at);
    return status;
  }

 private:
  BPositionIO* inner_;
  std::vector<uint8>* kept_;
};

// A payload stored as it lies costs more to copy into memory than to
// compare where it is read: one longer than this is verified in place.
const int64 kLargestRawHeld = 1 << 20;

}  // namespace

std::unique_ptr<RecordVerifier> FileBacker::MakeRecordVerifier() {
  if (rawOnly_) return nullptr;
  return std::make_unique<FileRecordVerifier>(compression, swapOnRead, allAttributes, restoreRoot_);
}

status_t FileBacker::ReadRecordBody(int64 largest, std::vector<uint8>* body, bool* tooLarge) {
  body->clear();
  *tooLarge = false;
  if (!IsOpen()) return B_NO_INIT;
  if (rawOnly_) return B_UNSUPPORTED;
  CapturingIO capture(&stream_, body);
  RecordReader reader(&capture);
  reader.SetSwapOnRead(swapOnRead);
  // The checksums are the verifier's to check, over the same bytes.
  reader.SetChecksums(false);
  GFileInfo info;
  bool storedRaw = false;
  status_t status = reader.ReadRecordStart(nullptr, &info, &storedRaw);
  if (status != B_OK) return status;
  uint32 kind = FileKind(info);
  if (kind == kKindRegularFile) {
    bool inflated = (compression == 1 || compression == 2) && !storedRaw;
    if (!inflated && largest > kLargestRawHeld) largest = kLargestRawHeld;
    if (info.storedSize > largest) {
      *tooLarge = true;
      body->clear();
      return B_OK;
    }
    // ReadRecordStart has checked that the payload fits the medium.
    status = capture.Pass(info.storedSize);
  } else if (kind == kKindSymLink) {
    char text[kMaxLinkLength];
    status = reader.ReadLinkText(text);
  }
  if (status == B_OK && KindHasAttributes(kind)) status = reader.SkipAttributes();
  return status;
}

bool FileBacker::ReadsRecordSpans() const { return IsOpen() && ReadsOwnFile(); }

status_t FileBacker::ReadRecordSpan(off_t offset, size_t length, std::vector<uint8>* bytes) {
  // Called on the pass's workers: only the open file is used, which stays
  // as it is while they read.
  bytes->clear();
  if (offset < 0) return B_BAD_VALUE;
  bytes->resize(length);
  size_t got = 0;
  while (got < length) {
    ssize_t count =
        file.ReadAt(offset + static_cast<off_t>(got), bytes->data() + got, length - got);
    if (count < 0) {
      bytes->clear();
      return static_cast<status_t>(count);
    }
    if (count == 0) break;  // the medium ends here
    got += static_cast<size_t>(count);
  }
  bytes->resize(got);
  return B_OK;
}
