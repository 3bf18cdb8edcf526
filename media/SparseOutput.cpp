#include "media/SparseOutput.h"

#include <algorithm>
#include <cstring>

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

SparseOutput::SparseOutput(BPositionIO* file, size_t blockSize, off_t size)
    : file_(file), blockSize_(blockSize > 0 ? blockSize : 4096), size_(size) {}

status_t SparseOutput::WriteRun(const uint8* data, size_t size) {
  if (size == 0) return B_OK;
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

status_t SparseOutput::WriteBlocks(const uint8* data, size_t size) {
  const uint8* runStart = data;  // bytes not yet written
  const uint8* end = data + size;
  for (; static_cast<size_t>(end - data) >= blockSize_; data += blockSize_) {
    if (!IsAllZero(data, blockSize_)) continue;
    status_t status = WriteRun(runStart, static_cast<size_t>(data - runStart));
    if (status != B_OK) return status;
    position_ += static_cast<off_t>(blockSize_);
    runStart = data + blockSize_;
  }
  return WriteRun(runStart, static_cast<size_t>(end - runStart));
}

ssize_t SparseOutput::Write(const void* buffer, size_t size) {
  const uint8* data = static_cast<const uint8*>(buffer);
  size_t left = size;
  // Pieces gather into whole blocks, a run of them at a time, so that data
  // that comes in odd sizes (as it inflates) still goes out in few writes.
  // The gathering buffer is made only for such pieces: a file written in
  // one piece (most small files) costs no buffer.
  size_t gather = blockSize_ * std::max<size_t>(1, 65536 / blockSize_);
  while (left > 0) {
    // The piece that ends the file goes out whole, without a copy.
    bool last = size_ >= 0 && position_ + static_cast<off_t>(left) == size_;
    if (fill_ == 0 && (left >= gather || last)) {
      size_t whole = last ? left : left - left % blockSize_;
      status_t status = WriteBlocks(data, whole);
      if (status != B_OK) return status;
      data += whole;
      left -= whole;
      continue;
    }
    // The buffer is made only for data that must be gathered: a small file
    // written at once needs none.
    if (block_.size() != gather) block_.resize(gather);
    size_t piece = std::min(left, gather - fill_);
    memcpy(block_.data() + fill_, data, piece);
    fill_ += piece;
    data += piece;
    left -= piece;
    if (fill_ == gather) {
      fill_ = 0;
      status_t status = WriteBlocks(block_.data(), gather);
      if (status != B_OK) return status;
    }
  }
  return static_cast<ssize_t>(size);
}

status_t SparseOutput::Finish() {
  if (fill_ > 0) {
    status_t status = WriteBlocks(block_.data(), fill_);
    fill_ = 0;
    if (status != B_OK) return status;
  }
  if (position_ <= written_) return B_OK;
  status_t status = file_->SetSize(position_);
  if (status == B_OK) written_ = position_;
  return status;
}
