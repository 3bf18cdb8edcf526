// StreamCompressor: stores one regular file's data as a zlib stream the way
// the backup stream frames it: 65536-byte chunks, Z_NO_FLUSH for a full chunk,
// Z_FULL_FLUSH for the short last one, one extra Z_FULL_FLUSH after a file
// whose length is a non-zero multiple of 65536, never Z_FINISH.
// One zlib state serves every file of a medium (reset between files).
// With the run's worker threads handed to it, a file longer than
// kParallelChunkSize is compressed on them in chunks (ChunkedCompressor);
// shorter files come out the same either way.
#pragma once

#include <zlib.h>

#include "platform/DataIO.h"

class CompressionPool;

class StreamCompressor {
 public:
  // The buffers hold kStreamChunkSize bytes each and belong to the caller.
  StreamCompressor(uint8* inBuffer, uint8* outBuffer);
  ~StreamCompressor();

  // Reads `source` to its end and writes the compressed stream to `sink`,
  // adding the bytes written to *storedSize. A failing read of the source
  // returns its status with *sourceFailed set; a failing write returns its
  // status.
  status_t Compress(BDataIO* source, BDataIO* sink, int64* storedSize, bool* sourceFailed);

  // The workers for long files, holding at most maxInFlight chunks at a
  // time; nullptr: every file on the calling thread.
  void SetPool(CompressionPool* pool, size_t maxInFlight) {
    pool_ = pool;
    maxInFlight_ = maxInFlight;
  }

 private:
  status_t CompressSerially(BDataIO* source, BDataIO* sink, int64* storedSize, bool* sourceFailed);
  status_t Start();
  status_t Deflate(const uint8* data, size_t length, int flush, BDataIO* sink, int64* storedSize);

  z_stream zstream_;
  bool initialised_ = false;
  uint8* inBuffer_;
  uint8* outBuffer_;
  CompressionPool* pool_ = nullptr;
  size_t maxInFlight_ = 0;
};
