// WriteBehindIO: a stream that gathers writes in memory, in 64 KiB blocks,
// and hands them to the stream below in large pieces: when the gathered
// bytes pass a limit, on Flush, and when it is destroyed. A database that is
// written item after item (a run's file list) then costs a few system calls
// per megabyte instead of two per item.
//
// Reads see every write at once. The first failure of the stream below is
// kept: Flush, and every later write, return it.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/DataIO.h"

class WriteBehindIO : public BPositionIO {
 public:
  static constexpr size_t kBlockSize = 65536;
  static constexpr size_t kDefaultLimit = 8 * 1024 * 1024;

  // Takes over target.
  explicit WriteBehindIO(BPositionIO* target, size_t limit = kDefaultLimit);
  // Flushes; a failure then is lost, so callers that care call Flush first.
  ~WriteBehindIO() override;

  [[nodiscard]] ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
  [[nodiscard]] ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
  [[nodiscard]] status_t SetSize(off_t size) override;
  [[nodiscard]] status_t GetSize(off_t* size) const override;

  // Writes every gathered block to the stream below. B_OK, or the first
  // failure the stream below gave.
  [[nodiscard]] status_t Flush();

 private:
  struct Block {
    std::vector<uint8> bytes;  // kBlockSize bytes
    bool dirty = false;
  };

  Block* FindOrLoadBlock(int64 index, status_t* status);
  [[nodiscard]] status_t WriteBlock(int64 index, const Block& block);
  void CopyOut(off_t position, uint8* out, size_t count);

  std::unique_ptr<BPositionIO> target_;
  std::map<int64, Block> blocks_;
  size_t limit_;
  off_t size_ = 0;        // the stream's size as its readers see it
  off_t targetSize_ = 0;  // the size of the stream below
  status_t failure_ = B_OK;
};
