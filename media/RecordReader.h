// RecordReader: reads the parts of a file record body from a stream and
// checks every length it finds against sane bounds and against the bytes
// left in the medium, so that damaged or hostile data gives a status and
// never a huge allocation or a read past a buffer. It checksums what it
// reads of a record, so that the record's `tandro:record` extension, when
// it has one, can be checked against the bytes read.
#pragma once

#include <string>
#include <vector>

#include "media/GAttributeInfo.h"
#include "media/GFileInfo.h"
#include "media/RecordDigest.h"
#include "media/RecordExtension.h"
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

  // Exactly `length` bytes of attribute data; B_BAD_DATA when fewer are
  // left in the medium.
  status_t ReadData(void* buffer, size_t length);
  // Passes over attribute data (read through, for the checksum).
  status_t Skip(int64 length);
  // Passes over a regular file's payload without reading it; the record's
  // checksums can then not be checked (see SetChecksums).
  status_t SkipPayload(int64 length);
  // Reads a regular file's payload through for the checksums only, where
  // its data was had otherwise.
  status_t PassPayload(int64 length) { return ReadThrough(length, true); }
  // While off, an extension is read but its checksums are not compared.
  void SetChecksums(bool check) { checkSums_ = check; }

  // True for the entry that is the record's extension: the last one, with
  // the extension's name and type.
  static bool IsExtensionEntry(const GAttributeInfo& info, uint32 index, uint32 count);
  // Reads the extension's value and checks the record's checksums against
  // what was read of the record: B_BAD_DATA when they differ or the value
  // is malformed. A value of an unknown version is passed over (B_OK, and
  // HasExtension() stays false).
  status_t ReadExtension(const GAttributeInfo& info);
  bool HasExtension() const { return hasExtension_; }
  // The record was read whole, but its checksums do not match it.
  bool ChecksumFailed() const { return checksumFailed_; }
  const RecordExtension& Extension() const { return extension_; }

  // A regular file's `storedSize` payload bytes, read in chunks of at most
  // kStreamChunkSize through `chunkBuffer`, written to `out` as they are or,
  // with `expander`, inflated with `flush`. The data must come to exactly
  // `size` bytes (the record's size): no byte past it reaches `out`, and more
  // data or less gives B_BAD_DATA, as damage. A failing write to `out`
  // returns its status with *outputFailed set.
  status_t CopyPayload(int64 storedSize, int64 size, StreamExpander* expander, int flush,
                       uint8* chunkBuffer, BDataIO* out, bool* outputFailed);

  // Skips a whole record body and returns its stored path; a record whose
  // checksums fail is damage (B_BAD_DATA).
  status_t SkipRecord(std::string* path);
  // Passes over an attribute block, checking the extension at its end.
  status_t SkipAttributes();

  // Bytes left between the current position and the end of the medium.
  int64 Remaining();

 private:
  status_t ReadLength(int32* value);
  status_t RefreshEnd();
  // Reads `length` bytes through a buffer, adding them to the checksums.
  status_t ReadThrough(int64 length, bool payload);

  BPositionIO* stream_;
  bool swap_ = true;
  off_t end_ = 0;
  RecordDigest digest_;
  bool hasExtension_ = false;
  bool checksumFailed_ = false;
  bool checkSums_ = true;
  RecordExtension extension_;
  std::vector<uint8> skipBuffer_;
};
