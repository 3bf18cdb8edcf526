// StreamExpander: inflates the stored zlib stream of one regular file, fed
// chunk by chunk, and hands every piece of output to a BDataIO (the restored
// file, or a comparer when verifying). One zlib state serves a whole medium.
#pragma once

#include <zlib.h>

#include "platform/DataIO.h"

class StreamExpander {
 public:
  // `outBuffer` holds kStreamChunkSize bytes and belongs to the caller.
  explicit StreamExpander(uint8* outBuffer);
  ~StreamExpander();

  // Starts a new stream (one per file).
  status_t Begin();

  // Inflates one chunk with `flush` (Z_NO_FLUSH or Z_SYNC_FLUSH) and writes
  // all output to `out`. B_BAD_DATA for data zlib refuses; a failing write of
  // the output returns its status with *outputFailed set.
  status_t Expand(const void* data, size_t length, int flush, BDataIO* out, bool* outputFailed);

 private:
  z_stream zstream_;
  bool initialised_ = false;
  bool ended_ = false;
  uint8* outBuffer_;
};
