// RecordWriter: writes one file record body into a stream in the order the
// stream defines: nameLength and path, a 40-byte GFileInfo slot that is
// filled in last, the payload, the attribute block.
#pragma once

#include "media/AttributeSet.h"
#include "media/GFileInfo.h"
#include "media/StreamCompressor.h"
#include "platform/DataIO.h"

class RecordWriter {
 public:
  // `chunkBuffer` holds kStreamChunkSize bytes (raw copies go through it);
  // the compressor is used for compressed payloads.
  RecordWriter(BPositionIO* stream, StreamCompressor* compressor, uint8* chunkBuffer);

  // nameLength, the path with its NUL, and the unwritten GFileInfo slot.
  status_t BeginRecord(const char* path);

  // A regular file's payload read from `source` to its end, raw or through
  // the compressor; *storedSize receives the payload bytes written. A failing
  // read of the source returns its status with *sourceFailed set.
  status_t WriteFileData(BDataIO* source, bool compress, int64* storedSize,
                         bool* sourceFailed);

  // A link's payload: linkLength and the text with its NUL.
  status_t WriteLinkText(const char* text);

  status_t WriteAttributes(const AttributeSet& attributes);

  // Fills the slot with `info` (host order) and stays at the record's end.
  status_t FinishRecord(const GFileInfo& info);

 private:
  BPositionIO* stream_;
  StreamCompressor* compressor_;
  uint8* chunkBuffer_;
  off_t slot_ = -1;
};
