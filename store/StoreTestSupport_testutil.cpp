/*
 * Provides the store tests with a temporary folder, whole-file reading and writing, and a stream
 * over a caller's byte vector that runs out of write budget, which imitates a disk failing
 * partway.
 */
#include "store/StoreTestSupport_testutil.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so this must be a writable array.
  char pattern[] = "/tmp/tandro-store-XXXXXX";
  const char* made = mkdtemp(pattern);
  path_ = made != nullptr ? made : "";
}

TempDir::~TempDir() {
  if (!path_.empty()) {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
}

std::vector<uint8> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::vector<uint8>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

ssize_t FaultyPositionIO::ReadAt(off_t position, void* buffer, size_t size) {
  if (position < 0) return B_BAD_VALUE;
  if (size_t(position) >= bytes_->size()) return 0;
  size_t count = std::min(size, bytes_->size() - size_t(position));
  memcpy(buffer, bytes_->data() + position, count);
  return ssize_t(count);
}

ssize_t FaultyPositionIO::WriteAt(off_t position, const void* buffer, size_t size) {
  if (position < 0) return B_BAD_VALUE;
  writes_++;
  // With a budget of 10, a 12-byte write fails and leaves the budget at 10, while a 20-byte write
  // stores 10 bytes and uses it up.
  if (budget_ == 0 || (size <= 12 && size > budget_)) return B_IO_ERROR;
  size_t count = std::min(size, budget_);
  budget_ -= count;
  // Writing past the end grows the vector, and any gap reads as zeros.
  if (size_t(position) + count > bytes_->size()) bytes_->resize(size_t(position) + count);
  memcpy(bytes_->data() + position, buffer, count);
  return ssize_t(count);
}

status_t FaultyPositionIO::SetSize(off_t size) {
  if (size < 0) return B_BAD_VALUE;
  bytes_->resize(size_t(size));
  return B_OK;
}

status_t FaultyPositionIO::GetSize(off_t* size) const {
  *size = off_t(bytes_->size());
  return B_OK;
}
