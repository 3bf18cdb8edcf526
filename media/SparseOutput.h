// SparseOutput: writes a restored file's data front to back into a new (or
// emptied) file, leaving every whole file-system block of zero bytes as a
// hole, so that a sparse file takes about the room its source took.
#pragma once

#include <vector>

#include "platform/DataIO.h"

class SparseOutput : public BDataIO {
 public:
  // `blockSize`: the file system's block size (holes are whole blocks).
  // `size`: how many bytes will be written in all, when known (-1 if not):
  // the piece that ends the file then goes out at once, tail included.
  SparseOutput(BPositionIO* file, size_t blockSize, off_t size = -1);

  [[nodiscard]] ssize_t Read(void*, size_t) override { return B_NOT_ALLOWED; }
  [[nodiscard]] ssize_t Write(const void* data, size_t size) override;

  // Writes what is left of the last block and gives the file its full
  // length when it ends in a hole.
  [[nodiscard]] status_t Finish();

 private:
  status_t WriteRun(const uint8* data, size_t size);
  // Whole blocks: runs of data written, zero blocks passed over; a last
  // partial block goes out with the run before it.
  status_t WriteBlocks(const uint8* data, size_t size);

  BPositionIO* file_;
  size_t blockSize_;
  off_t size_;
  off_t position_ = 0;
  off_t written_ = 0;         // the file's length so far
  std::vector<uint8> block_;  // whole blocks gathered from smaller writes
  size_t fill_ = 0;
};
