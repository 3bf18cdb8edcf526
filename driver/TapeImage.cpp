/*
 * Stores a tape as a chain of records in a file: a 32-byte header, then per record an 8-byte
 * header with kind and length, followed by its data. Open writes the header of an empty file or
 * walks the chain to fill records_, the index that answers later questions about position and
 * length. New records go at the end, so writing in the middle of a tape takes TruncateAt first and
 * then an append.
 */
#include "driver/TapeImage.h"

#include <algorithm>
#include <cstring>

namespace {

const char kImageMagic[8] = {'T', 'A', 'N', 'D', 'T', 'A', 'P', 'E'};
constexpr uint32 kImageVersion = 1;
constexpr uint32 kWriteProtectFlag = 1;

// Low byte first on every host: 0x01020304 is stored as 04 03 02 01.
void PutUint32(uint8* to, uint32 value) {
  for (int i = 0; i < 4; i++) to[i] = (uint8)(value >> (8 * i));
}

uint32 GetUint32(const uint8* from) {
  return (uint32)from[0] | (uint32)from[1] << 8 | (uint32)from[2] << 16 | (uint32)from[3] << 24;
}

status_t WriteExactly(BFile& file, off_t position, const void* data, size_t size) {
  ssize_t written = file.WriteAt(position, data, size);
  if (written < 0) return (status_t)written;
  return (size_t)written == size ? B_OK : B_IO_ERROR;
}

// A short read means the file ends before the expected data, hence B_BAD_DATA. The cast lets the
// const ReadBlock use ReadAt.
status_t ReadExactly(const BFile& file, off_t position, void* data, size_t size) {
  ssize_t got = const_cast<BFile&>(file).ReadAt(position, data, size);
  if (got < 0) return (status_t)got;
  return (size_t)got == size ? B_OK : B_BAD_DATA;
}

}  // namespace

status_t TapeImage::Open(const std::string& path) {
  Close();
  path_ = path;
  status_t status = file_.SetTo(path.c_str(), B_READ_WRITE | B_CREATE_FILE);
  if (status != B_OK) return status;
  off_t size = 0;
  status = file_.GetSize(&size);
  // size keeps its value from before the header was written, so a new file skips ReadIndex and
  // starts with no records.
  if (status == B_OK && size == 0) status = WriteHeader();
  if (status == B_OK && size > 0) status = ReadIndex(size);
  // Leaves no half-built index behind; IsOpen is then false, though Path still gives the path that
  // was tried.
  if (status != B_OK) Close();
  return status;
}

void TapeImage::Close() {
  file_.Unset();
  records_.clear();
  writeProtected_ = false;
}

status_t TapeImage::WriteHeader() {
  uint8 header[kHeaderSize] = {};
  memcpy(header, kImageMagic, sizeof(kImageMagic));
  PutUint32(header + 8, kImageVersion);
  PutUint32(header + 12, writeProtected_ ? kWriteProtectFlag : 0);
  return WriteExactly(file_, 0, header, sizeof(header));
}

status_t TapeImage::ReadIndex(off_t fileSize) {
  uint8 header[kHeaderSize];
  if ((uint64)fileSize < kHeaderSize) return B_BAD_DATA;
  status_t status = ReadExactly(file_, 0, header, sizeof(header));
  if (status != B_OK) return status;
  if (memcmp(header, kImageMagic, sizeof(kImageMagic)) != 0 ||
      GetUint32(header + 8) != kImageVersion)
    return B_BAD_DATA;
  writeProtected_ = (GetUint32(header + 12) & kWriteProtectFlag) != 0;

  // Always the start of the next record header. With a 512-byte block and a filemark, the headers
  // are at 32 and 552 and the walk ends at 560.
  uint64 offset = kHeaderSize;
  uint64 dataBytes = 0;
  while (offset + kRecordHeaderSize <= (uint64)fileSize) {
    uint8 recordHeader[kRecordHeaderSize];
    status = ReadExactly(file_, (off_t)offset, recordHeader, sizeof(recordHeader));
    if (status != B_OK) return status;
    uint32 kind = GetUint32(recordHeader);
    uint32 length = GetUint32(recordHeader + 4);
    bool known =
        kind == kTapeDataBlock || ((kind == kTapeFilemark || kind == kTapeSetmark) && length == 0);
    // An unknown kind, a mark with a length or an oversized block fails the whole open instead of
    // cutting the tape there.
    if (!known || length > kMaxBlockLength) return B_BAD_DATA;
    // Leaves offset at the incomplete record, where the file is then cut, unless the tape is
    // write-protected and its file has to stay unchanged.
    if (offset + kRecordHeaderSize + length > (uint64)fileSize) break;
    records_.push_back({(tape_record_kind)kind, length, offset, dataBytes});
    dataBytes += length;
    offset += kRecordHeaderSize + length;
  }
  // Whatever follows the last whole record was cut short.
  if (offset != (uint64)fileSize && !writeProtected_) return file_.SetSize((off_t)offset);
  return B_OK;
}

status_t TapeImage::SetWriteProtected(bool writeProtected) {
  // The append and truncate methods do not consult this flag; refusing writes to a protected tape
  // is up to the caller.
  writeProtected_ = writeProtected;
  return WriteHeader();
}

// Marks add nothing: after a 512-byte block and a filemark, index 0 gives 0, and index 1 and the
// end both give 512.
uint64 TapeImage::DataBytesBefore(size_t index) const {
  if (index < records_.size()) return records_[index].dataBytesBefore;
  if (records_.empty()) return 0;
  return records_.back().dataBytesBefore + records_.back().length;
}

uint64 TapeImage::EndOffset() const {
  if (records_.empty()) return kHeaderSize;
  return records_.back().fileOffset + kRecordHeaderSize + records_.back().length;
}

status_t TapeImage::ReadBlock(size_t index, void* buffer, size_t size) const {
  if (index >= records_.size()) return B_BAD_VALUE;
  // A smaller buffer gets the start of the block with B_OK, so the caller has to compare LengthOf
  // to notice the rest.
  size_t count = std::min<size_t>(size, records_[index].length);
  return ReadExactly(file_, (off_t)(records_[index].fileOffset + kRecordHeaderSize), buffer, count);
}

status_t TapeImage::TruncateAt(size_t index) {
  // Nothing follows the end of the data, so a caller may truncate at its position before any
  // append.
  if (index >= records_.size()) return B_OK;
  uint64 offset = records_[index].fileOffset;
  records_.resize(index);
  return file_.SetSize((off_t)offset);
}

status_t TapeImage::AppendRecord(tape_record_kind kind, const void* data, uint32 length) {
  if (length > kMaxBlockLength) return B_BAD_VALUE;
  uint64 offset = EndOffset();
  uint64 dataBytes = DataBytesBefore(records_.size());
  uint8 recordHeader[kRecordHeaderSize];
  PutUint32(recordHeader, kind);
  PutUint32(recordHeader + 4, length);
  // The header goes first: if the data do not follow in full, the next Open sees a record reaching
  // past the end of the file and drops it.
  status_t status = WriteExactly(file_, (off_t)offset, recordHeader, sizeof(recordHeader));
  if (status == B_OK && length > 0)
    status = WriteExactly(file_, (off_t)(offset + kRecordHeaderSize), data, length);
  // The index is unchanged after a failure, so the next append starts at the same offset and
  // writes over the partial record.
  if (status != B_OK) return status;
  records_.push_back({kind, length, offset, dataBytes});
  return B_OK;
}

status_t TapeImage::AppendBlock(const void* data, uint32 length) {
  return AppendRecord(kTapeDataBlock, data, length);
}

status_t TapeImage::AppendMark(tape_record_kind kind) { return AppendRecord(kind, nullptr, 0); }
