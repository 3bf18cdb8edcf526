// ChunkedCompressor: the data of a file longer than kParallelChunkSize,
// compressed on the run's worker threads. The file is cut into chunks of
// that size, read in order; each chunk is deflated by a zlib state of its
// own, primed with the last 32 KiB of the chunk before it as its dictionary,
// and ended with Z_FULL_FLUSH. The first chunk carries the zlib header, the
// others are raw deflate; laid end to end they form one zlib stream, never
// finished, that every reader of the stream inflates as before
// (docs/stream-format.md, "Compression framing"). Compressed chunks reach
// the sink in file order. Called on a worker of the pool itself (a long
// file made in memory ahead), it runs queued chunks while it waits.
#pragma once

#include <vector>

#include "platform/DataIO.h"

class CompressionPool;

// Files up to this size are compressed whole, the same way whichever
// thread does it; longer ones are cut into chunks of this size.
const size_t kParallelChunkSize = 1 << 20;
// The dictionary a chunk is primed with: the last bytes of the chunk before.
const size_t kChunkDictionarySize = 32 << 10;

// The most a file of `length` bytes can take compressed in chunks (deflate
// stores what does not compress, with a few bytes per block and chunk),
// with room for the rest of a record of modest attributes around it.
size_t WholeRecordSize(int64 length);

class ChunkedCompressor {
 public:
  // At most `maxInFlight` chunks are held in memory at a time. Made on a
  // worker of the pool, its chunks come after those of the compressors
  // made before it; else (the medium's own file) before all others.
  ChunkedCompressor(CompressionPool* pool, size_t maxInFlight);

  // `first` holds the file's first kParallelChunkSize bytes and `next` what
  // was read after them; the rest comes from `source`, read to its end.
  // Adds the bytes written to *storedSize. A failing read returns its status
  // with *sourceFailed set; a failing write returns its status; a pool that
  // is being destroyed, B_CANCELED. Every chunk handed to the pool has ended
  // when this returns.
  status_t Compress(std::vector<uint8> first, std::vector<uint8> next, BDataIO* source,
                    BDataIO* sink, int64* storedSize, bool* sourceFailed);

  // Deflates `length` bytes of one chunk, primed with `dictionary` (none for
  // the first), into *out from its start, growing it when short: with the
  // zlib header when `first`, else raw; ends with Z_FULL_FLUSH. *produced
  // receives the bytes made. Uses a zlib state kept by the calling thread.
  static status_t DeflateChunk(const std::vector<uint8>& dictionary, const uint8* data,
                               size_t length, bool first, std::vector<uint8>* out,
                               size_t* produced);

 private:
  CompressionPool* pool_;
  size_t maxInFlight_;
  uint64 rank_;  // of its chunks in the pool
};
