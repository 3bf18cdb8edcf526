#include "media/ChunkedCompressor.h"

#include <zlib.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "media/CompressionPool.h"
#include "media/StreamFormat.h"
#include "media/StreamIO.h"

namespace {

// One chunk on its way through the pool.
struct Chunk {
  std::vector<uint8> dictionary;
  std::vector<uint8> input;
  std::vector<uint8> output;
  bool first = false;
  status_t status = B_OK;
  bool done = false;
};

// What the chunks of one file report to the thread that writes them.
struct Completion {
  std::mutex lock;
  std::condition_variable ended;
};

// Reads up to a whole chunk into *data (which may hold bytes already), in
// pieces of kStreamChunkSize as the serial framing reads: B_OK, with *ended
// set when the source came to its end, or the read's status.
status_t FillChunk(BDataIO* source, std::vector<uint8>* data, bool* ended) {
  size_t held = data->size();
  data->resize(kParallelChunkSize);
  while (held < kParallelChunkSize) {
    size_t piece = kParallelChunkSize - held;
    if (piece > kStreamChunkSize) piece = kStreamChunkSize;
    ssize_t count = ReadUpTo(source, data->data() + held, piece);
    if (count < 0) {
      data->resize(held);
      return static_cast<status_t>(count);
    }
    held += static_cast<size_t>(count);
    if (static_cast<size_t>(count) < piece) {
      *ended = true;
      break;
    }
  }
  data->resize(held);
  return B_OK;
}

}  // namespace

ChunkedCompressor::ChunkedCompressor(CompressionPool* pool, size_t maxInFlight)
    : pool_(pool), maxInFlight_(maxInFlight < 2 ? 2 : maxInFlight) {}

status_t ChunkedCompressor::DeflateChunk(const std::vector<uint8>& dictionary,
                                         const std::vector<uint8>& data, bool first,
                                         std::vector<uint8>* out) {
  z_stream zstream;
  memset(&zstream, 0, sizeof(zstream));
  // The serial framing's parameters; the chunks after the first carry no
  // header of their own.
  int result = deflateInit2(&zstream, Z_DEFAULT_COMPRESSION, Z_DEFLATED,
                            first ? MAX_WBITS : -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  if (result == Z_MEM_ERROR) return B_NO_MEMORY;
  if (result != Z_OK) return B_ERROR;
  status_t status = B_OK;
  if (!dictionary.empty() && deflateSetDictionary(&zstream, dictionary.data(),
                                                  static_cast<uInt>(dictionary.size())) != Z_OK)
    status = B_ERROR;
  // Room for the whole chunk and its flush markers; grown should it not do.
  out->resize(deflateBound(&zstream, static_cast<uLong>(data.size())) + 64);
  zstream.next_in = const_cast<Bytef*>(data.data());
  zstream.avail_in = static_cast<uInt>(data.size());
  while (status == B_OK) {
    zstream.next_out = out->data() + zstream.total_out;
    zstream.avail_out = static_cast<uInt>(out->size() - zstream.total_out);
    result = deflate(&zstream, Z_FULL_FLUSH);
    if (result != Z_OK && result != Z_BUF_ERROR)
      status = B_ERROR;
    else if (zstream.avail_out == 0)
      out->resize(out->size() * 2);
    else
      break;
  }
  out->resize(status == B_OK ? zstream.total_out : 0);
  deflateEnd(&zstream);
  return status;
}

status_t ChunkedCompressor::Compress(std::vector<uint8> first, std::vector<uint8> next,
                                     BDataIO* source, BDataIO* sink, int64* storedSize,
                                     bool* sourceFailed) {
  *sourceFailed = false;
  auto completion = std::make_shared<Completion>();
  std::deque<std::shared_ptr<Chunk>> inFlight;
  std::vector<uint8> tail;
  bool firstChunk = true;

  auto submit = [&](std::vector<uint8> data) {
    auto chunk = std::make_shared<Chunk>();
    chunk->first = firstChunk;
    firstChunk = false;
    chunk->dictionary = std::move(tail);
    size_t keep = data.size() < kChunkDictionarySize ? data.size() : kChunkDictionarySize;
    tail.assign(data.end() - static_cast<ptrdiff_t>(keep), data.end());
    chunk->input = std::move(data);
    inFlight.push_back(chunk);
    pool_->SubmitChunk([chunk, completion](int32) {
      std::vector<uint8> output;
      status_t status = DeflateChunk(chunk->dictionary, chunk->input, chunk->first, &output);
      std::lock_guard<std::mutex> hold(completion->lock);
      chunk->output = std::move(output);
      chunk->status = status;
      chunk->done = true;
      completion->ended.notify_all();
    });
  };
  auto waitFront = [&]() {
    std::unique_lock<std::mutex> hold(completion->lock);
    completion->ended.wait(hold, [&] { return inFlight.front()->done; });
  };
  auto frontDone = [&]() {
    std::lock_guard<std::mutex> hold(completion->lock);
    return inFlight.front()->done;
  };
  // Writes the oldest chunk once it is done; on any failure the chunks
  // still in the pool are waited for, since they belong to this call.
  auto writeFront = [&]() {
    waitFront();
    std::shared_ptr<Chunk> chunk = inFlight.front();
    inFlight.pop_front();
    status_t status = chunk->status;
    if (status == B_OK) status = WriteExactly(sink, chunk->output.data(), chunk->output.size());
    if (status == B_OK) *storedSize += static_cast<int64>(chunk->output.size());
    return status;
  };
  auto abandon = [&](status_t status) {
    while (!inFlight.empty()) {
      waitFront();
      inFlight.pop_front();
    }
    return status;
  };

  submit(std::move(first));
  std::vector<uint8> data = std::move(next);
  bool ended = false;
  for (;;) {
    status_t status = ended ? B_OK : FillChunk(source, &data, &ended);
    if (status != B_OK) {
      *sourceFailed = true;
      return abandon(status);
    }
    if (!data.empty()) submit(std::move(data));
    data.clear();
    while (!inFlight.empty() && (ended || inFlight.size() >= maxInFlight_ || frontDone())) {
      status = writeFront();
      if (status != B_OK) return abandon(status);
    }
    if (ended) return B_OK;
  }
}
