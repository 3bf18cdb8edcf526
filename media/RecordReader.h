// RecordReader: reads the parts of a file record body from a stream and
// checks every length it finds against sane bounds and against the bytes
// left in the medium, so that damaged or hostile data gives a status and
// never a huge allocation or a read past a buffer.
#pragma once

#include <string>

#include "media/GAttributeInfo.h"
#include "media/GFileInfo.h"
#include "media/StreamExpander.h"
#include "platform/DataIO.h"

class RecordReader {
 public:
  explicit RecordReader(BPositionIO* stream);

  // Records are converted from stream order only while this is set.
  void SetSwapOnRead(bool swap) { swap_ = swap; }

  // nameLength, the path (which must end in its only NUL) and GFileInfo;
  // kStoredRawFlag is cleared from storedSize and reported in *storedRaw.
  // `path` may be null to skip it. B_ERROR when the stream ends before
  // nameLength; B_BAD_DATA for a length that does not fit.
  status_t ReadRecordStart(std::string* path, GFileInfo* info, bool* storedRaw);

  // linkLength and the link text into `text` (kMaxLinkLength bytes).
  status_t ReadLinkText(char* text);

  // The attribute count; it must fit the bytes left (268 bytes per entry).
  status_t ReadAttributeCount(uint32* count);
  // One GAttributeInfo; its name must be valid and its size must fit.
  status_t ReadAttributeInfo(GAttributeInfo* info);

  // Exactly `length` bytes; B_BAD_DATA when fewer are left in the medium.
  status_t ReadData(void* buffer, size_t length);
  status_t Skip(int64 length);

  // A regular file's `storedSize` payload bytes, read in chunks of at most
  // kStreamChunkSize through `chunkBuffer`, written to `out` as they are or,
  // with `expander`, inflated with `flush`. The data must come to exactly
  // `size` bytes (the record's size): no byte past it reaches `out`, and more
  // data or less gives B_BAD_DATA, as damage. A failing write to `out`
  // returns its status with *outputFailed set.
  status_t CopyPayload(int64 storedSize, int64 size, StreamExpander* expander, int flush,
                       uint8* chunkBuffer, BDataIO* out, bool* outputFailed);

  // Skips a whole record body and returns its stored path.
  status_t SkipRecord(std::string* path);
  status_t SkipAttributes();

  // Bytes left between the current position and the end of the medium.
  int64 Remaining();

 private:
  status_t ReadLength(int32* value);
  status_t RefreshEnd();

  BPositionIO* stream_;
  bool swap_ = true;
  off_t end_ = 0;
};
