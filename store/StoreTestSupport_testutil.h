// Helpers for the store's tests: a temporary folder, whole-file reads, and a
// stream whose writes start failing after a set number of bytes.
#pragma once

#include <string>
#include <vector>

#include "platform/DataIO.h"

// A folder under /tmp made with mkdtemp, removed with its files afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<uint8> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8>& bytes);

// An in-memory stream that accepts `budget` more bytes of writes, then
// writes only what is left of the budget (a short write) and afterwards
// fails every write with B_IO_ERROR. A write of at most 12 bytes (one page
// entry: less than a disk sector, which a device never tears) either goes
// through whole or fails whole. Reads always work.
class FaultyPositionIO : public BPositionIO {
 public:
  explicit FaultyPositionIO(std::vector<uint8>* bytes, size_t budget = SIZE_MAX)
      : bytes_(bytes), budget_(budget) {}

  ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
  ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
  status_t SetSize(off_t size) override;
  status_t GetSize(off_t* size) const override;

  void SetBudget(size_t budget) { budget_ = budget; }
  size_t WritesSeen() const { return writes_; }

 private:
  std::vector<uint8>* bytes_;  // not owned: survives the stream, like a file
  size_t budget_;
  size_t writes_ = 0;
};
