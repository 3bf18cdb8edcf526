#include "media/ChunkedCompressor.h"

#include <zlib.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "media/ChunkBuffers.h"
#include "media/CompressionPool.h"
#include "media/StreamFormat.h"
#include "media/StreamIO.h"

namespace {

// One chunk on its way through the pool. Its buffers come from the pool's
// ChunkBuffers and go back there once the chunk is written.
struct Chunk {
  std::vector<uint8> dictionary;
  std::vector<uint8> input;
  size_t inputLength = 0;
  std::vector<uint8> output;
  size_t outputLength = 0;
  bool first = false;
  status_t status = B_OK;
  bool done = false;
};

// What the chunks of one file report to the thread that writes them.
struct Completion {
  std::mutex lock;
  std::condition_variable ended;
};

// A raw deflate state with the serial framing's parameters, made once by
// each thread that compresses chunks and reset for every chunk (a fresh
// state costs a quarter of a megabyte of memory to allocate and fault in).
class RawDeflater {
 public:
  ~RawDeflater() {
    if (ready_) deflateEnd(&zstream_);
  }

  // The state, ready for a new chunk, in *zstream: B_OK or why not.
  status_t Reset(z_stream** zstream) {
    if (ready_) {
      if (deflateReset(&zstream_) != Z_OK) return B_ERROR;
    } else {
      memset(&zstream_, 0, sizeof(zstream_));
      int result = deflateInit2(&zstream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                                Z_DEFAULT_STRATEGY);
      if (result == Z_MEM_ERROR) return B_NO_MEMORY;
      if (result != Z_OK) return B_ERROR;
      ready_ = true;
    }
    *zstream = &zstream_;
    return B_OK;
  }

 private:
  z_stream zstream_;
  bool ready_ = false;
};

thread_local RawDeflater tDeflater;

// The zlib header a zlib state with the serial framing's parameters writes
// (deflate, 32 KiB window, default level); the deflate data after it is
// what a raw state makes of the same bytes.
const uint8 kZlibHeader[2] = {0x78, 0x9c};

// Makes *buffer a whole chunk long, with room to hold a chunk's deflated
// bytes as well: the kept buffers serve as input and as output in turn.
void SizeForChunk(std::vector<uint8>* buffer) {
  if (buffer->size() >= kParallelChunkSize) return;
  buffer->reserve(kParallelChunkSize + (kParallelChunkSize >> 8));
  buffer->resize(kParallelChunkSize);
}

// Reads into *data from *held on, up to a whole chunk, in pieces of
// kStreamChunkSize as the serial framing reads: B_OK, with *ended set when
// the source came to its end, or the read's status.
status_t FillChunk(BDataIO* source, std::vector<uint8>* data, size_t* held, bool* ended) {
  SizeForChunk(data);
  while (*held < kParallelChunkSize) {
    size_t piece = kParallelChunkSize - *held;
    if (piece > kStreamChunkSize) piece = kStreamChunkSize;
    ssize_t count = ReadUpTo(source, data->data() + *held, piece);
    if (count < 0) return static_cast<status_t>(count);
    *held += static_cast<size_t>(count);
    if (static_cast<size_t>(count) < piece) {
      *ended = true;
      break;
    }
  }
  return B_OK;
}

}  // namespace

size_t WholeRecordSize(int64 length) {
  size_t bytes = length > 0 ? static_cast<size_t>(length) : 0;
  return bytes + bytes / 1024 + (64 << 10);
}

ChunkedCompressor::ChunkedCompressor(CompressionPool* pool, size_t maxInFlight)
    : pool_(pool),
      maxInFlight_(maxInFlight < 2 ? 2 : maxInFlight),
      rank_(pool->OnWorker() ? pool->NextRank() : 0) {}

status_t ChunkedCompressor::DeflateChunk(const std::vector<uint8>& dictionary, const uint8* data,
                                         size_t length, bool first, std::vector<uint8>* out,
                                         size_t* produced) {
  *produced = 0;
  z_stream* zstream = nullptr;
  status_t status = tDeflater.Reset(&zstream);
  if (status != B_OK) return status;
  if (!dictionary.empty() && deflateSetDictionary(zstream, dictionary.data(),
                                                  static_cast<uInt>(dictionary.size())) != Z_OK)
    return B_ERROR;
  // Room for the header, the whole chunk and its flush markers; grown
  // should it not do.
  size_t room = deflateBound(zstream, static_cast<uLong>(length)) + 64 + sizeof(kZlibHeader);
  if (out->size() < room) out->resize(room);
  size_t made = 0;
  if (first) {
    memcpy(out->data(), kZlibHeader, sizeof(kZlibHeader));
    made = sizeof(kZlibHeader);
  }
  zstream->next_in = const_cast<Bytef*>(data);
  zstream->avail_in = static_cast<uInt>(length);
  for (;;) {
    zstream->next_out = out->data() + made;
    zstream->avail_out = static_cast<uInt>(out->size() - made);
    int result = deflate(zstream, Z_FULL_FLUSH);
    made = out->size() - zstream->avail_out;
    if (result != Z_OK && result != Z_BUF_ERROR) return B_ERROR;
    if (zstream->avail_out != 0) break;
    out->resize(out->size() * 2);
  }
  *produced = made;
  return B_OK;
}

status_t ChunkedCompressor::Compress(std::vector<uint8> first, std::vector<uint8> next,
                                     BDataIO* source, BDataIO* sink, int64* storedSize,
                                     bool* sourceFailed) {
  *sourceFailed = false;
  ChunkBuffers* buffers = pool_->Buffers();
  auto completion = std::make_shared<Completion>();
  std::deque<std::shared_ptr<Chunk>> inFlight;
  std::vector<uint8> tail;
  bool firstChunk = true;

  auto submit = [&](std::vector<uint8> data, size_t length) {
    auto chunk = std::make_shared<Chunk>();
    chunk->first = firstChunk;
    firstChunk = false;
    chunk->dictionary = std::move(tail);
    size_t keep = length < kChunkDictionarySize ? length : kChunkDictionarySize;
    tail.assign(data.begin() + static_cast<ptrdiff_t>(length - keep),
                data.begin() + static_cast<ptrdiff_t>(length));
    chunk->input = std::move(data);
    chunk->inputLength = length;
    chunk->output = buffers->Take();
    inFlight.push_back(chunk);
    pool_->SubmitChunk(
        [chunk, completion](int32) {
          size_t produced = 0;
          status_t status = DeflateChunk(chunk->dictionary, chunk->input.data(), chunk->inputLength,
                                         chunk->first, &chunk->output, &produced);
          std::lock_guard<std::mutex> hold(completion->lock);
          chunk->outputLength = produced;
          chunk->status = status;
          chunk->done = true;
          completion->ended.notify_all();
        },
        rank_);
  };
  auto frontDone = [&]() {
    std::lock_guard<std::mutex> hold(completion->lock);
    return inFlight.front()->done;
  };
  // A worker of the pool runs queued chunks while it waits.
  auto waitFront = [&]() {
    if (pool_->OnWorker()) {
      pool_->HelpUntil(frontDone);
      return;
    }
    std::unique_lock<std::mutex> hold(completion->lock);
    completion->ended.wait(hold, [&] { return inFlight.front()->done; });
  };
  auto dropFront = [&]() {
    Chunk* chunk = inFlight.front().get();
    buffers->Give(std::move(chunk->input));
    buffers->Give(std::move(chunk->output));
    inFlight.pop_front();
  };
  // Writes the oldest chunk once it is done; on any failure the chunks
  // still in the pool are waited for, since they belong to this call.
  auto writeFront = [&]() {
    waitFront();
    Chunk* chunk = inFlight.front().get();
    status_t status = chunk->status;
    if (status == B_OK) status = WriteExactly(sink, chunk->output.data(), chunk->outputLength);
    if (status == B_OK) *storedSize += static_cast<int64>(chunk->outputLength);
    dropFront();
    return status;
  };
  auto abandon = [&](status_t status) {
    while (!inFlight.empty()) {
      waitFront();
      dropFront();
    }
    return status;
  };

  size_t firstLength = first.size();
  submit(std::move(first), firstLength);
  // The bytes read after the first chunk start the second.
  std::vector<uint8> data = buffers->Take();
  SizeForChunk(&data);
  size_t held = next.size();
  memcpy(data.data(), next.data(), held);
  bool ended = false;
  for (;;) {
    status_t status = pool_->Stopping() ? B_CANCELED : B_OK;
    if (status == B_OK && !ended) {
      status = FillChunk(source, &data, &held, &ended);
      if (status != B_OK) *sourceFailed = true;
    }
    if (status != B_OK) {
      buffers->Give(std::move(data));
      return abandon(status);
    }
    if (held > 0) {
      submit(std::move(data), held);
      data = ended ? std::vector<uint8>() : buffers->Take();
      held = 0;
    }
    while (!inFlight.empty() && (ended || inFlight.size() >= maxInFlight_ || frontDone())) {
      status = writeFront();
      if (status != B_OK) {
        buffers->Give(std::move(data));
        return abandon(status);
      }
    }
    if (ended) {
      buffers->Give(std::move(data));
      return B_OK;
    }
  }
}
