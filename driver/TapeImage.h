// The recorded content of one simulated cartridge, kept in an image file so
// that a tape keeps its data across restarts of the driver: a sequence of
// records (data blocks, filemarks, setmarks) whose end is the end of
// recorded data, and the cartridge's write-protect tab. Only an index of the
// records is held in memory; block data stay in the file. Layout in
// docs/tape-image.md.
#pragma once

#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/SupportDefs.h"

enum tape_record_kind : uint32 {
  kTapeDataBlock = 1,
  kTapeFilemark = 2,
  kTapeSetmark = 3,
};

class TapeImage {
 public:
  static constexpr size_t kHeaderSize = 32;
  static constexpr size_t kRecordHeaderSize = 8;
  static constexpr uint32 kMaxBlockLength = 0xFFFFFF;

  TapeImage() = default;
  TapeImage(const TapeImage&) = delete;
  TapeImage& operator=(const TapeImage&) = delete;

  // Opens the image, creating a blank tape when the file does not exist. A
  // record cut short at the end (the driver stopped while writing) is dropped.
  status_t Open(const std::string& path);
  void Close();
  bool IsOpen() const { return file_.InitCheck() == B_OK; }
  const std::string& Path() const { return path_; }

  bool WriteProtected() const { return writeProtected_; }
  status_t SetWriteProtected(bool writeProtected);

  // Records on the tape; the end of recorded data follows the last one.
  size_t RecordCount() const { return records_.size(); }
  tape_record_kind KindOf(size_t index) const { return records_[index].kind; }
  uint32 LengthOf(size_t index) const { return records_[index].length; }
  // Bytes of block data recorded before the record at index (or the end).
  uint64 DataBytesBefore(size_t index) const;

  // Reads up to size bytes of data block index.
  status_t ReadBlock(size_t index, void* buffer, size_t size) const;
  // Forgets every record from index on (a write there ends the recorded data).
  status_t TruncateAt(size_t index);
  status_t AppendBlock(const void* data, uint32 length);
  status_t AppendMark(tape_record_kind kind);

 private:
  struct record_entry {
    tape_record_kind kind;
    uint32 length;
    uint64 fileOffset;  // of the record header
    uint64 dataBytesBefore;
  };

  status_t WriteHeader();
  status_t ReadIndex(off_t fileSize);
  status_t AppendRecord(tape_record_kind kind, const void* data, uint32 length);
  uint64 EndOffset() const;

  std::string path_;
  BFile file_;
  bool writeProtected_ = false;
  std::vector<record_entry> records_;
};
