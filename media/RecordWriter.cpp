#include "media/RecordWriter.h"

#include <cstring>

#include "media/StreamFormat.h"
#include "media/StreamIO.h"

RecordWriter::RecordWriter(BPositionIO* stream, StreamCompressor* compressor,
                           uint8* chunkBuffer)
    : stream_(stream), compressor_(compressor), chunkBuffer_(chunkBuffer) {}

status_t RecordWriter::BeginRecord(const char* path) {
  size_t length = strlen(path) + 1;
  if (length > static_cast<size_t>(kMaxPathLength)) return B_NAME_TOO_LONG;
  status_t status = WriteInt32(stream_, static_cast<int32>(length));
  if (status == B_OK) status = WriteExactly(stream_, path, length);
  if (status != B_OK) return status;
  slot_ = stream_->Position();
  if (slot_ < 0) return static_cast<status_t>(slot_);
  static const uint8 kEmptySlot[sizeof(GFileInfo)] = {};
  return WriteExactly(stream_, kEmptySlot, sizeof(kEmptySlot));
}

status_t RecordWriter::WriteFileData(BDataIO* source, bool compress, int64* storedSize,
                                     bool* sourceFailed) {
  *storedSize = 0;
  *sourceFailed = false;
  if (compress) return compressor_->Compress(source, stream_, storedSize, sourceFailed);
  for (;;) {
    ssize_t count = ReadUpTo(source, chunkBuffer_, kStreamChunkSize);
    if (count < 0) {
      *sourceFailed = true;
      return static_cast<status_t>(count);
    }
    if (count == 0) return B_OK;
    status_t status = WriteExactly(stream_, chunkBuffer_, static_cast<size_t>(count));
    if (status != B_OK) return status;
    *storedSize += count;
    if (static_cast<size_t>(count) < kStreamChunkSize) return B_OK;
  }
}

status_t RecordWriter::WriteLinkText(const char* text) {
  size_t length = strlen(text) + 1;
  if (length > static_cast<size_t>(kMaxLinkLength)) return B_NAME_TOO_LONG;
  status_t status = WriteInt32(stream_, static_cast<int32>(length));
  if (status != B_OK) return status;
  return WriteExactly(stream_, text, length);
}

status_t RecordWriter::WriteAttributes(const AttributeSet& attributes) {
  return attributes.WriteBlock(stream_);
}

status_t RecordWriter::FinishRecord(const GFileInfo& info) {
  if (slot_ < 0) return B_NO_INIT;
  GFileInfo stored = info;
  ByteSwapFileInfo(&stored);
  ssize_t written = stream_->WriteAt(slot_, &stored, sizeof(stored));
  if (written < 0) return static_cast<status_t>(written);
  if (written != static_cast<ssize_t>(sizeof(stored))) return B_IO_ERROR;
  slot_ = -1;
  return B_OK;
}
