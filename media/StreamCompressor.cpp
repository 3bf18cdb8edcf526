/*
 * Compresses one source into one sink per call, on the calling thread or through a
 * ChunkedCompressor. Compress reads ahead just far enough to learn whether the file is longer than
 * kParallelChunkSize; a shorter one is replayed from memory into CompressSerially, a longer one is
 * handed on with the bytes already read. CompressSerially calls Start before each file and feeds
 * Deflate, which empties zlib's output into the sink through outBuffer_. The sizes are added to
 * *storedSize, so the caller sets its starting value.
 */
#include "media/StreamCompressor.h"

#include <cstring>

#include <vector>

#include "media/ChunkedCompressor.h"
#include "media/StreamFormat.h"
#include "media/StreamIO.h"

StreamCompressor::StreamCompressor(uint8* inBuffer, uint8* outBuffer)
    : inBuffer_(inBuffer), outBuffer_(outBuffer) {
  // Null allocator fields make zlib use its own allocation functions in deflateInit.
  memset(&zstream_, 0, sizeof(zstream_));
}

StreamCompressor::~StreamCompressor() {
  if (initialised_) deflateEnd(&zstream_);
}

// The first call allocates the zlib state and later ones only reset it, which also clears whatever
// a file that failed midway left behind.
status_t StreamCompressor::Start() {
  if (initialised_) return deflateReset(&zstream_) == Z_OK ? B_OK : B_ERROR;
  int result = deflateInit(&zstream_, Z_DEFAULT_COMPRESSION);
  if (result == Z_MEM_ERROR) return B_NO_MEMORY;
  if (result != Z_OK) return B_ERROR;
  initialised_ = true;
  return B_OK;
}

status_t StreamCompressor::Deflate(const uint8* data, size_t length, int flush, BDataIO* sink,
                                   int64* storedSize) {
  zstream_.next_in = const_cast<Bytef*>(data);
  zstream_.avail_in = static_cast<uInt>(length);
  // Repeats while input remains or the output buffer came back full, since a full buffer may mean
  // that zlib holds more. If it was full by chance, the next pass reports Z_BUF_ERROR and ends the
  // loop.
  do {
    zstream_.next_out = outBuffer_;
    zstream_.avail_out = kStreamChunkSize;
    int result = deflate(&zstream_, flush);
    if (result != Z_OK && result != Z_BUF_ERROR) return B_ERROR;
    size_t produced = kStreamChunkSize - zstream_.avail_out;
    if (produced > 0) {
      status_t status = WriteExactly(sink, outBuffer_, produced);
      if (status != B_OK) return status;
      *storedSize += static_cast<int64>(produced);
    }
    if (result == Z_BUF_ERROR) break;  // nothing more to give
  } while (zstream_.avail_in > 0 || zstream_.avail_out == 0);
  return B_OK;
}

namespace {

// Bytes already read from a file, handed out again as its source.
class HeldSource : public BDataIO {
 public:
  // Does not own the bytes, which must outlive it. Once they are used up, Read returns 0, the end
  // of the data.
  HeldSource(const uint8* data, size_t length) : data_(data), left_(length) {}
  ssize_t Read(void* buffer, size_t size) override {
    size_t count = size < left_ ? size : left_;
    memcpy(buffer, data_, count);
    data_ += count;
    left_ -= count;
    return static_cast<ssize_t>(count);
  }
  ssize_t Write(const void*, size_t) override { return B_NOT_ALLOWED; }

 private:
  const uint8* data_;
  size_t left_;
};

}  // namespace

status_t StreamCompressor::Compress(BDataIO* source, BDataIO* sink, int64* storedSize,
                                    bool* sourceFailed) {
  *sourceFailed = false;
  if (pool_ == nullptr) return CompressSerially(source, sink, storedSize, sourceFailed);
  // The first chunk's worth is read as the serial framing reads it; a file
  // that ends there is compressed here, the same bytes as without workers.
  std::vector<uint8> first;
  bool ended = false;
  status_t status = B_OK;
  first.resize(kParallelChunkSize);
  size_t held = 0;
  while (held < kParallelChunkSize && !ended) {
    // Each read may store a whole kStreamChunkSize, so kParallelChunkSize must be a multiple of it
    // for the last one to fit in `first`.
    ssize_t count = ReadUpTo(source, first.data() + held, kStreamChunkSize);
    if (count < 0) {
      *sourceFailed = true;
      return static_cast<status_t>(count);
    }
    held += static_cast<size_t>(count);
    ended = static_cast<size_t>(count) < kStreamChunkSize;
  }
  first.resize(held);
  std::vector<uint8> next;
  // Exactly kParallelChunkSize bytes do not tell whether the file goes on. One more read decides:
  // 0 bytes means the serial path, a single byte is enough for the chunked one.
  if (!ended) {
    next.resize(kStreamChunkSize);
    ssize_t count = ReadUpTo(source, next.data(), kStreamChunkSize);
    if (count < 0) {
      *sourceFailed = true;
      return static_cast<status_t>(count);
    }
    next.resize(static_cast<size_t>(count));
    ended = count == 0;
  }
  if (ended) {
    // The source is already at its end, so the held bytes take its place. An empty file also comes
    // this way and writes nothing.
    HeldSource again(first.data(), first.size());
    status = CompressSerially(&again, sink, storedSize, sourceFailed);
    return status;
  }
  // The two buffers hold everything read so far, in order, and `source` stands right behind them.
  ChunkedCompressor chunked(pool_, maxInFlight_);
  return chunked.Compress(std::move(first), std::move(next), source, sink, storedSize,
                          sourceFailed);
}

status_t StreamCompressor::CompressSerially(BDataIO* source, BDataIO* sink, int64* storedSize,
                                            bool* sourceFailed) {
  *sourceFailed = false;
  status_t status = Start();
  if (status != B_OK) return status;

  // Remembers whether a closing flush is still owed. 70000 bytes go in as 65536 without a flush
  // and 4464 with one, so none is owed; 131072 bytes are two full chunks, and the flush after the
  // loop pushes out what zlib still holds.
  bool lastChunkWasFull = false;
  for (;;) {
    ssize_t count = ReadUpTo(source, inBuffer_, kStreamChunkSize);
    if (count < 0) {
      *sourceFailed = true;
      return static_cast<status_t>(count);
    }
    if (count == 0) break;
    bool full = static_cast<size_t>(count) == kStreamChunkSize;
    status = Deflate(inBuffer_, static_cast<size_t>(count), full ? Z_NO_FLUSH : Z_FULL_FLUSH, sink,
                     storedSize);
    if (status != B_OK) return status;
    lastChunkWasFull = full;
    if (!full) break;
  }
  // The file ended right after a full chunk: flush what deflate still holds.
  if (lastChunkWasFull) return Deflate(nullptr, 0, Z_FULL_FLUSH, sink, storedSize);
  return B_OK;
}
