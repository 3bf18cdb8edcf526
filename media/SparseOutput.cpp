#include "media/SparseOutput.h"

#include <algorithm>

namespace {

bool IsAllZero(const uint8* data, size_t size) {
  // Word by word where the data allows, the tail byte by byte.
  size_t index = 0;
  for (; index + sizeof(uint64) <= size; index += sizeof(uint64)) {
    uint64 word;
    __builtin_memcpy(&word, data + index, sizeof(word));
    if (word != 0) return false;
  }
  for (; index < size; index++)
    if (data[index] != 0) return false;
  return true;
}

}  // namespace

SparseOutput::SparseOutput(BPositionIO* file, size_t blockSize)
    : file_(file), blockSize_(blockSize > 0 ? blockSize : 4096) {}

status_t SparseOutput::WriteRun(const uint8* data, size_t size) {
  while (size > 0) {
    ssize_t written = file_->WriteAt(position_, data, size);
    if (written < 0) return static_cast<status_t>(written);
    if (written == 0) return B_IO_ERROR;
    position_ += written;
    data += written;
    size -= static_cast<size_t>(written);
  }
  written_ = std::max(written_, position_);
  return B_OK;
}

ssize_t SparseOutput::Write(const void* buffer, size_t size) {
  const uint8* data = static_cast<const uint8*>(buffer);
  size_t left = size;
  const uint8* runStart = data;  // bytes not yet written
  while (left > 0) {
    // The piece up to the next block boundary of the file.
    off_t at = position_ + (data - runStart);
    size_t intoBlock = static_cast<size_t>(at % static_cast<off_t>(blockSize_));
    size_t piece = std::min(left, blockSize_ - intoBlock);
    if (intoBlock == 0 && piece == blockSize_ && IsAllZero(data, piece)) {
      status_t status = WriteRun(runStart, static_cast<size_t>(data - runStart));
      if (status != B_OK) return status;
      position_ += static_cast<off_t>(piece);
      runStart = data + piece;
    }
    data += piece;
    left -= piece;
  }
  status_t status = WriteRun(runStart, static_cast<size_t>(data - runStart));
  if (status != B_OK) return status;
  return static_cast<ssize_t>(size);
}

status_t SparseOutput::Finish() {
  if (position_ <= written_) return B_OK;
  status_t status = file_->SetSize(position_);
  if (status == B_OK) written_ = position_;
  return status;
}
