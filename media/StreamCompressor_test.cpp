// The compression framing with and without the run's workers: files up to
// the chunking size come out byte for byte the same, longer ones in chunks,
// and plain zlib inflates both to the data; failing reads and writes in the
// middle of the chunks come back as on one thread.
#include "media/StreamCompressor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/ChunkedCompressor.h"
#include "media/CompressionPool.h"
#include "media/MediaTest_testutil.h"
#include "media/MidReadSource_testutil.h"
#include "media/StreamFormat.h"
#include "platform/Errors.h"

namespace {

// A file's data, handed out as a read of a file would.
class BytesSource : public BDataIO {
 public:
  explicit BytesSource(const std::string& bytes) : bytes_(bytes) {}
  ssize_t Read(void* buffer, size_t size) override {
    size_t count = bytes_.size() - at_ < size ? bytes_.size() - at_ : size;
    memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    return static_cast<ssize_t>(count);
  }
  ssize_t Write(const void*, size_t) override { return B_NOT_ALLOWED; }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

// Collects what is written; after `limit` bytes every write fails.
class BytesSink : public BDataIO {
 public:
  explicit BytesSink(size_t limit = SIZE_MAX) : limit_(limit) {}
  ssize_t Read(void*, size_t) override { return B_NOT_ALLOWED; }
  ssize_t Write(const void* data, size_t size) override {
    if (bytes.size() + size > limit_) return B_IO_ERROR;
    bytes.append(static_cast<const char*>(data), size);
    return static_cast<ssize_t>(size);
  }
  std::string bytes;

 private:
  size_t limit_;
};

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
      if (size > 0) EXPECT_TRUE(Inflate(serial.bytes) == data);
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
        if (compressible) EXPECT_NE(pooled.bytes, serial.bytes);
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
