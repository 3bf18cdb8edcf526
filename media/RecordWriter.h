// RecordWriter: writes one file record body into a stream in the order the
// stream defines: nameLength and path, a 40-byte GFileInfo slot that is
// filled in last, the payload, the attribute block. With an extension the
// block ends in the `tandro:record` attribute, which carries the checksums
// of everything written of the record.
#pragma once

#include <string>

#include "media/AttributeSet.h"
#include "media/GFileInfo.h"
#include "media/RecordDigest.h"
#include "media/RecordExtension.h"
#include "media/StreamCompressor.h"
#include "platform/DataIO.h"

class RecordWriter {
 public:
  // `chunkBuffer` holds kStreamChunkSize bytes (raw copies go through it);
  // the compressor is used for compressed payloads.
  RecordWriter(BPositionIO* stream, StreamCompressor* compressor, uint8* chunkBuffer);

  // nameLength, the path with its NUL, and the unwritten GFileInfo slot.
  status_t BeginRecord(const char* path);

  // For a medium that writes a record's start and payload itself (a tape,
  // whose GFileInfo precedes the payload): starts the checksums of the
  // record of `path`, and adds payload bytes as they are written.
  void BeginChecksums(const char* path);
  void AddPayloadBytes(const void* data, size_t size) { digest_.AddPayload(data, size); }

  // A regular file's payload read from `source` to its end, raw or through
  // the compressor; *storedSize receives the payload bytes written. A failing
  // read of the source returns its status with *sourceFailed set.
  status_t WriteFileData(BDataIO* source, bool compress, int64* storedSize, bool* sourceFailed);

  // A link's payload: linkLength and the text with its NUL.
  status_t WriteLinkText(const char* text);

  status_t WriteAttributes(const AttributeSet& attributes);
  // The attribute block, each name as StoredAttributeName gives it, ending
  // in `extension` with the record's checksums filled in; `info` is the
  // GFileInfo that FinishRecord will write (it is part of the metadata).
  status_t WriteAttributes(const AttributeSet& attributes, const GFileInfo& info,
                           RecordExtension* extension);

  // Fills the slot with `info` (host order) and stays at the record's end.
  status_t FinishRecord(const GFileInfo& info);

 private:
  BPositionIO* stream_;
  StreamCompressor* compressor_;
  status_t WriteEntry(const char* name, uint32 type, const void* data, size_t size);

  uint8* chunkBuffer_;
  off_t slot_ = -1;
  std::string path_;
  RecordDigest digest_;
};
