// The compression framing with and without the run's workers: files up to
// the chunking size come out byte for byte the same, longer ones in chunks,
// and plain zlib inflates both to the data; failing reads and writes in the
// middle of the chunks come back as on one thread.
#include "media/StreamCompressor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/BytesSink_testutil.h"
#include "media/BytesSource_testutil.h"
#include "media/ChunkedCompressor.h"
#include "media/CompressionPool.h"
#include "media/MediaTest_testutil.h"
#include "media/MidReadSource_testutil.h"
#include "media/StreamFormat.h"
#include "platform/Errors.h"

namespace {

std::string Inflate(const std::string& stored) {
  z_stream zstream;
  memset(&zstream, 0, sizeof(zstream));
  EXPECT_EQ(inflateInit(&zstream), Z_OK);
  std::string out;
  std::vector<char> buffer(1 << 16);
  zstream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
  zstream.avail_in = static_cast<uInt>(stored.size());
  int result = Z_OK;
  while (result == Z_OK && (zstream.avail_in > 0 || zstream.avail_out == 0)) {
    zstream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    zstream.avail_out = static_cast<uInt>(buffer.size());
    result = inflate(&zstream, Z_SYNC_FLUSH);
    out.append(buffer.data(), buffer.size() - zstream.avail_out);
  }
  // Never finished: no end marker, no Adler-32 trailer.
  EXPECT_NE(result, Z_STREAM_END);
  EXPECT_EQ(zstream.avail_in, 0u);
  inflateEnd(&zstream);
  return out;
}

struct Compressed {
  status_t status = B_OK;
  bool sourceFailed = false;
  int64 storedSize = 0;
  std::string bytes;
};

// Compresses `data` (through `wrap`'s source when given) on `threads`
// workers, 0 for none.
Compressed Compress(const std::string& data, int32 threads, size_t sinkLimit = SIZE_MAX,
                    int64 failReadAfter = -1) {
  std::vector<uint8> in(kStreamChunkSize);
  std::vector<uint8> out(kStreamChunkSize);
  StreamCompressor compressor(in.data(), out.data());
  std::unique_ptr<CompressionPool> pool;
  if (threads > 0) {
    pool = std::make_unique<CompressionPool>(threads);
    compressor.SetPool(pool.get(), 2 * static_cast<size_t>(threads));
  }
  BytesSource bytes(data);
  MidReadSource failing(&bytes, failReadAfter, EIO);
  BDataIO* source = failReadAfter >= 0 ? static_cast<BDataIO*>(&failing) : &bytes;
  BytesSink sink(sinkLimit);
  Compressed result;
  result.status = compressor.Compress(source, &sink, &result.storedSize, &result.sourceFailed);
  result.bytes = sink.bytes;
  return result;
}

TEST(StreamCompressor, ChunkedFramingInflatesAndShortFilesComeOutTheSame) {
  const size_t kChunk = kParallelChunkSize;
  const size_t sizes[] = {
      0,      1,          65535,          65536,      65537,          kChunk - 1,
      kChunk, kChunk + 1, kChunk + 65536, 3 * kChunk, 3 * kChunk + 7, 10 * kChunk + 12345};
  for (bool compressible : {true, false}) {
    for (size_t size : sizes) {
      SCOPED_TRACE(std::to_string(size) + (compressible ? " text" : " random"));
      std::string data = PatternBytes(size, compressible, static_cast<uint32>(size));
      Compressed serial = Compress(data, 0);
      ASSERT_EQ(serial.status, B_OK);
      EXPECT_EQ(serial.storedSize, static_cast<int64>(serial.bytes.size()));
      if (size > 0) {
        EXPECT_TRUE(Inflate(serial.bytes) == data);
      }
      for (int32 threads : {1, 2, 15}) {
        SCOPED_TRACE(std::to_string(threads) + " workers");
        Compressed pooled = Compress(data, threads);
        ASSERT_EQ(pooled.status, B_OK);
        EXPECT_FALSE(pooled.sourceFailed);
        EXPECT_EQ(pooled.storedSize, static_cast<int64>(pooled.bytes.size()));
        if (size <= kChunk) {
          EXPECT_TRUE(pooled.bytes == serial.bytes);
          continue;
        }
        // One zlib stream: the header once, then raw chunks; it ends in the
        // empty stored block of a full flush, as the serial framing does.
        EXPECT_EQ(static_cast<uint8>(pooled.bytes[0]), 0x78);
        EXPECT_EQ(pooled.bytes.substr(pooled.bytes.size() - 4), std::string("\0\0\xff\xff", 4));
        EXPECT_TRUE(Inflate(pooled.bytes) == data);
        if (compressible) {
          EXPECT_NE(pooled.bytes, serial.bytes);
        }
      }
    }
  }
}

// The data a chunk is primed with makes a match across the chunk border
// cost little: a file of one block repeated compresses almost as well in
// chunks as on one thread.
TEST(StreamCompressor, ChunksArePrimedWithThePreviousData) {
  std::string block = PatternBytes(20000, false, 3);
  std::string data;
  while (data.size() < 4 * kParallelChunkSize) data += block;
  Compressed serial = Compress(data, 0);
  Compressed pooled = Compress(data, 4);
  ASSERT_EQ(pooled.status, B_OK);
  EXPECT_TRUE(Inflate(pooled.bytes) == data);
  // Unprimed, each chunk would store the 20000 random bytes once more.
  EXPECT_LT(pooled.bytes.size(), serial.bytes.size() + 4 * 1000);
}

// The pigz method done by hand with plain zlib, a fresh state per chunk:
// the first with the zlib header, the others raw and primed with the 32 KiB
// before them, each ended by a full flush.
std::string ChunkedByHand(const std::string& data) {
  std::string out;
  std::vector<uint8> buffer(2 * kParallelChunkSize);
  for (size_t at = 0; at < data.size(); at += kParallelChunkSize) {
    z_stream zstream;
    memset(&zstream, 0, sizeof(zstream));
    EXPECT_EQ(deflateInit2(&zstream, Z_DEFAULT_COMPRESSION, Z_DEFLATED,
                           at == 0 ? MAX_WBITS : -MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
              Z_OK);
    if (at > 0) {
      size_t keep = std::min(at, kChunkDictionarySize);
      EXPECT_EQ(
          deflateSetDictionary(&zstream, reinterpret_cast<const Bytef*>(data.data() + at - keep),
                               static_cast<uInt>(keep)),
          Z_OK);
    }
    size_t length = std::min(kParallelChunkSize, data.size() - at);
    zstream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    zstream.avail_in = static_cast<uInt>(length);
    zstream.next_out = buffer.data();
    zstream.avail_out = static_cast<uInt>(buffer.size());
    EXPECT_EQ(deflate(&zstream, Z_FULL_FLUSH), Z_OK);
    EXPECT_EQ(zstream.avail_in, 0u);
    out.append(reinterpret_cast<char*>(buffer.data()), zstream.total_out);
    deflateEnd(&zstream);
  }
  return out;
}

// Each worker keeps one deflate state for all its chunks, of every file:
// the chunks come out byte for byte as fresh states make them, file after
// file, whatever the number of workers.
TEST(StreamCompressor, ChunksAreThoseOfAFreshStatePerChunk) {
  std::vector<std::string> files;
  files.push_back(PatternBytes(5 * kParallelChunkSize + 777, true, 21));
  files.push_back(PatternBytes(3 * kParallelChunkSize, false, 22));
  files.push_back(PatternBytes(kParallelChunkSize + 1, true, 23));
  for (int32 threads : {1, 3, 15}) {
    for (const std::string& data : files) {
      SCOPED_TRACE(std::to_string(data.size()) + " bytes, " + std::to_string(threads) + " workers");
      Compressed pooled = Compress(data, threads);
      ASSERT_EQ(pooled.status, B_OK);
      EXPECT_TRUE(pooled.bytes == ChunkedByHand(data));
    }
  }
}

// Long files compressed by the workers themselves (records made ahead) all
// end even when every worker waits for chunks at once: a worker that waits
// runs the queued chunks meanwhile. Their bytes are those the run's writer
// makes.
TEST(StreamCompressor, LongFilesCompressedOnEveryWorkerAtOnceEnd) {
  const int32 kWorkers = 3;
  std::string data = PatternBytes(7 * kParallelChunkSize + 3, true, 31);
  Compressed expected = Compress(data, kWorkers);
  ASSERT_EQ(expected.status, B_OK);
  std::vector<Compressed> results(kWorkers);
  std::mutex lock;
  std::condition_variable ended;
  int32 done = 0;
  CompressionPool pool(kWorkers);
  ASSERT_EQ(pool.Threads(), kWorkers);
  for (int32 i = 0; i < kWorkers; i++) {
    pool.SubmitRecord([&, i](int32) {
      std::vector<uint8> in(kStreamChunkSize);
      std::vector<uint8> out(kStreamChunkSize);
      StreamCompressor compressor(in.data(), out.data());
      compressor.SetPool(&pool, 4);
      BytesSource bytes(data);
      BytesSink sink;
      Compressed& result = results[static_cast<size_t>(i)];
      result.status = compressor.Compress(&bytes, &sink, &result.storedSize, &result.sourceFailed);
      result.bytes = sink.bytes;
      std::lock_guard<std::mutex> hold(lock);
      done++;
      ended.notify_all();
    });
  }
  std::unique_lock<std::mutex> hold(lock);
  ASSERT_TRUE(ended.wait_for(hold, std::chrono::minutes(2), [&] { return done == kWorkers; }));
  for (const Compressed& result : results) {
    EXPECT_EQ(result.status, B_OK);
    EXPECT_TRUE(result.bytes == expected.bytes);
    EXPECT_EQ(result.storedSize, expected.storedSize);
  }
}

// A read that fails, or a write that fails, between chunks ends the file
// with that status, as on one thread; only the read is the source's fault.
TEST(StreamCompressor, FailuresInTheMiddleOfTheChunksComeBack) {
  std::string data = PatternBytes(6 * kParallelChunkSize + 5, false, 4);
  struct Case {
    const char* what;
    size_t sinkLimit;
    int64 failReadAfter;
    bool sourceFailed;
  } cases[] = {
      {"read fails in the first chunk", SIZE_MAX, 70000, true},
      {"read fails after some chunks", SIZE_MAX, 3 * kParallelChunkSize + 100, true},
      {"write fails after some chunks", 2 * kParallelChunkSize + 300, -1, false},
  };
  for (const Case& c : cases) {
    for (int32 threads : {0, 15}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " workers");
      Compressed result = Compress(data, threads, c.sinkLimit, c.failReadAfter);
      EXPECT_EQ(result.status, B_IO_ERROR);
      EXPECT_EQ(result.sourceFailed, c.sourceFailed);
      EXPECT_EQ(result.storedSize, static_cast<int64>(result.bytes.size()));
    }
  }
}

}  // namespace
