/*
 * Begin has to succeed before Expand: the first call sets up the zlib state, later calls only
 * reset it for the next stream. Expand inflates each chunk into the caller's buffer and writes
 * that out, ignoring input once the stream's end was seen.
 */
#include "media/StreamExpander.h"

#include <cstring>

#include "media/StreamFormat.h"
#include "media/StreamIO.h"

StreamExpander::StreamExpander(uint8* outBuffer) : outBuffer_(outBuffer) {
  // Zeroed allocator fields make inflateInit use zlib's own allocation functions.
  memset(&zstream_, 0, sizeof(zstream_));
}

StreamExpander::~StreamExpander() {
  if (initialised_) inflateEnd(&zstream_);
}

status_t StreamExpander::Begin() {
  ended_ = false;
  if (initialised_) return inflateReset(&zstream_) == Z_OK ? B_OK : B_ERROR;
  int result = inflateInit(&zstream_);
  if (result == Z_MEM_ERROR) return B_NO_MEMORY;
  if (result != Z_OK) return B_ERROR;
  initialised_ = true;
  return B_OK;
}

status_t StreamExpander::Expand(const void* data, size_t length, int flush, BDataIO* out,
                                bool* outputFailed) {
  *outputFailed = false;
  if (!initialised_) return B_NO_INIT;
  // Bytes after the end of a finished stream carry nothing.
  if (ended_) return B_OK;
  zstream_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  zstream_.avail_in = static_cast<uInt>(length);
  // A full buffer may leave output pending inside zlib, so used-up input alone does not end the
  // loop: a chunk inflating to 200000 bytes takes three full rounds of 65536 and one of 3392.
  do {
    zstream_.next_out = outBuffer_;
    zstream_.avail_out = kStreamChunkSize;
    int result = inflate(&zstream_, flush);
    if (result == Z_MEM_ERROR) return B_NO_MEMORY;
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return B_BAD_DATA;
    size_t produced = kStreamChunkSize - zstream_.avail_out;
    if (produced > 0) {
      status_t status = WriteExactly(out, outBuffer_, produced);
      if (status != B_OK) {
        *outputFailed = true;
        return status;
      }
    }
    if (result == Z_STREAM_END) {
      ended_ = true;
      break;
    }
    if (result == Z_BUF_ERROR) break;  // no progress possible
  } while (zstream_.avail_in > 0 || zstream_.avail_out == 0);
  return B_OK;
}
