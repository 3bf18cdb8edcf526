#include "media/StreamCompressor.h"

#include <cstring>

#include "media/StreamFormat.h"
#include "media/StreamIO.h"

StreamCompressor::StreamCompressor(uint8* inBuffer, uint8* outBuffer)
    : inBuffer_(inBuffer), outBuffer_(outBuffer) {
  memset(&zstream_, 0, sizeof(zstream_));
}

StreamCompressor::~StreamCompressor() {
  if (initialised_) deflateEnd(&zstream_);
}

status_t StreamCompressor::Start() {
  if (initialised_) return deflateReset(&zstream_) == Z_OK ? B_OK : B_ERROR;
  int result = deflateInit(&zstream_, Z_DEFAULT_COMPRESSION);
  if (result == Z_MEM_ERROR) return B_NO_MEMORY;
  if (result != Z_OK) return B_ERROR;
  initialised_ = true;
  return B_OK;
}

status_t StreamCompressor::Deflate(const uint8* data, size_t length, int flush,
                                   BDataIO* sink, int64* storedSize) {
  zstream_.next_in = const_cast<Bytef*>(data);
  zstream_.avail_in = static_cast<uInt>(length);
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

status_t StreamCompressor::Compress(BDataIO* source, BDataIO* sink, int64* storedSize,
                                    bool* sourceFailed) {
  *sourceFailed = false;
  status_t status = Start();
  if (status != B_OK) return status;

  bool lastChunkWasFull = false;
  for (;;) {
    ssize_t count = ReadUpTo(source, inBuffer_, kStreamChunkSize);
    if (count < 0) {
      *sourceFailed = true;
      return static_cast<status_t>(count);
    }
    if (count == 0) break;
    bool full = static_cast<size_t>(count) == kStreamChunkSize;
    status = Deflate(inBuffer_, static_cast<size_t>(count), full ? Z_NO_FLUSH : Z_FULL_FLUSH,
                     sink, storedSize);
    if (status != B_OK) return status;
    lastChunkWasFull = full;
    if (!full) break;
  }
  // The file ended right after a full chunk: flush what deflate still holds.
  if (lastChunkWasFull) return Deflate(nullptr, 0, Z_FULL_FLUSH, sink, storedSize);
  return B_OK;
}
