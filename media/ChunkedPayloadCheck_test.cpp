// The verify's check of a long compressed payload in pieces on several
// workers: it proves exactly the payloads that one serial inflate finds
// equal to the file, whatever markers the bytes hold, and never one that
// the serial inflate refuses (a changed file, damage, a cut, a last block).
#include "media/ChunkedPayloadCheck.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/BytesSink_testutil.h"
#include "media/BytesSource_testutil.h"
#include "media/ChunkedCompressor.h"
#include "media/CompressionPool.h"
#include "media/MediaTest_testutil.h"
#include "media/StreamCompressor.h"
#include "media/StreamFormat.h"
#include "platform/File.h"

namespace {

// Random bytes (stored, not deflated) holding 00 00 ff ff every few KiB,
// so that the stored payload holds markers that end no chunk.
std::string BytesWithMarkers(size_t length) {
  std::string bytes = PatternBytes(length, false, 77);
  for (size_t at = 1000; at + 4 < length; at += 3001) memcpy(&bytes[at], "\x00\x00\xff\xff", 4);
  return bytes;
}

// The chunked framing with chunks of `chunkSize` bytes, as ChunkedCompressor
// lays them end to end.
std::string Chunked(const std::string& data, size_t chunkSize = kParallelChunkSize) {
  std::string stored;
  for (size_t at = 0; at < data.size(); at += chunkSize) {
    size_t length = std::min(chunkSize, data.size() - at);
    size_t primed = std::min(at, kChunkDictionarySize);
    std::vector<uint8> dictionary(data.begin() + static_cast<ptrdiff_t>(at - primed),
                                  data.begin() + static_cast<ptrdiff_t>(at));
    std::vector<uint8> chunk(data.begin() + static_cast<ptrdiff_t>(at),
                             data.begin() + static_cast<ptrdiff_t>(at + length));
    std::vector<uint8> out;
    size_t produced = 0;
    EXPECT_EQ(ChunkedCompressor::DeflateChunk(dictionary, chunk.data(), chunk.size(), at == 0, &out,
                                              &produced),
              B_OK);
    stored.append(out.begin(), out.begin() + static_cast<ptrdiff_t>(produced));
  }
  return stored;
}

// The serial framing (one thread).
std::string Serial(const std::string& data) {
  std::vector<uint8> in(kStreamChunkSize);
  std::vector<uint8> out(kStreamChunkSize);
  StreamCompressor compressor(in.data(), out.data());
  BytesSource source(data);
  BytesSink sink;
  int64 storedSize = 0;
  bool sourceFailed = false;
  EXPECT_EQ(compressor.Compress(&source, &sink, &storedSize, &sourceFailed), B_OK);
  return sink.bytes;
}

// What the medium's serial verify says of the payload: one inflate over all
// of it must give exactly the file's bytes.
bool SerialFindsEqual(const std::string& stored, const std::string& file) {
  z_stream zstream;
  memset(&zstream, 0, sizeof(zstream));
  EXPECT_EQ(inflateInit(&zstream), Z_OK);
  std::string out;
  std::vector<char> buffer(1 << 16);
  zstream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
  zstream.avail_in = static_cast<uInt>(stored.size());
  int result = Z_OK;
  bool refused = false;
  while (zstream.avail_in > 0 || zstream.avail_out == 0) {
    zstream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    zstream.avail_out = static_cast<uInt>(buffer.size());
    result = inflate(&zstream, Z_SYNC_FLUSH);
    out.append(buffer.data(), buffer.size() - zstream.avail_out);
    if (result != Z_OK) {
      refused = result != Z_STREAM_END && result != Z_BUF_ERROR;
      break;
    }
  }
  inflateEnd(&zstream);
  return !refused && out == file;
}

size_t CountMarkers(const std::string& stored) {
  size_t count = 0;
  for (size_t at = stored.find(std::string("\x00\x00\xff\xff", 4)); at != std::string::npos;
       at = stored.find(std::string("\x00\x00\xff\xff", 4), at + 1))
    count++;
  return count;
}

// Flips one bit of `bytes` at `at`.
void Flip(std::string* bytes, size_t at) { (*bytes)[at] = static_cast<char>((*bytes)[at] ^ 0x10); }

struct Case {
  const char* what;
  std::function<std::string()> data;                                  // what was backed up
  std::function<std::string(const std::string&)> frame;               // its stored payload
  std::function<void(std::string* stored, std::string* file)> after;  // then changed
  bool proven;
};

TEST(ChunkedPayloadCheck, ProvesExactlyWhatTheSerialInflateFindsEqual) {
  const size_t kChunk = kParallelChunkSize;
  auto none = [](std::string*, std::string*) {};
  auto chunked = [](const std::string& data) { return Chunked(data); };
  const Case cases[] = {
      {"mixed data, chunked", [&] { return MixedBytes(5 * kChunk + 12345, 1); }, chunked, none,
       true},
      {"random data, chunked (stored blocks)", [&] { return PatternBytes(3 * kChunk, false, 2); },
       chunked, none, true},
      {"data holding 00 00 ff ff, chunked", [&] { return BytesWithMarkers(4 * kChunk + 999); },
       chunked, none, true},
      {"chunks of another size", [&] { return MixedBytes(4 * kChunk, 3); },
       [](const std::string& data) { return Chunked(data, kParallelChunkSize / 2); }, none, true},
      {"the serial framing (nothing to share out)", [&] { return MixedBytes(3 * kChunk, 4); },
       Serial, none, false},
      {"the file changed in its 3rd chunk", [&] { return MixedBytes(5 * kChunk, 5); }, chunked,
       [&](std::string*, std::string* file) { Flip(file, 2 * kChunk + 4321); }, false},
      {"the file changed in its last byte", [&] { return MixedBytes(3 * kChunk + 10, 6); }, chunked,
       [&](std::string*, std::string* file) { Flip(file, file->size() - 1); }, false},
      {"a byte flipped in a middle chunk of the payload", [&] { return MixedBytes(5 * kChunk, 7); },
       chunked, [](std::string* stored, std::string*) { Flip(stored, stored->size() / 2); }, false},
      {"a byte flipped in stored data holding markers",
       [&] { return BytesWithMarkers(3 * kChunk); }, chunked,
       [](std::string* stored, std::string*) { Flip(stored, stored->size() / 2 + 7); }, false},
      {"the payload cut in the middle of a chunk", [&] { return MixedBytes(4 * kChunk, 8); },
       chunked, [](std::string* stored, std::string*) { stored->resize(stored->size() * 3 / 4); },
       false},
      {"the payload cut after a whole chunk", [&] { return MixedBytes(4 * kChunk, 9); },
       [&](const std::string& data) { return Chunked(data); },
       [&](std::string* stored, std::string* file) {
         // The stored bytes of the first three chunks alone.
         *stored = Chunked(file->substr(0, 3 * kChunk));
       },
       false},
      {"a last block with a wrong check value after the data",
       [&] { return MixedBytes(3 * kChunk, 10); }, chunked,
       [](std::string* stored, std::string*) {
         // An empty fixed block marked last, then an Adler-32 that is not the
         // data's.
         stored->append(std::string("\x03\x00\x01\x02\x03\x04", 6));
       },
       false},
      {"the file a byte shorter than the data", [&] { return MixedBytes(3 * kChunk, 11); }, chunked,
       [](std::string*, std::string* file) { file->pop_back(); }, false},
  };
  ScratchDir scratch;
  CompressionPool pool(4);
  ASSERT_EQ(pool.InitCheck(), B_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = c.data();
    std::string stored = c.frame(file);
    c.after(&stored, &file);
    WriteBytes(scratch.Child("source"), file);
    BFile source(scratch.Child("source").c_str(), B_READ_ONLY);
    ASSERT_EQ(source.InitCheck(), B_OK);
    if (std::string(c.what).find("holding") != std::string::npos) {
      ASSERT_GT(CountMarkers(stored), 2 * (file.size() / kChunk));
    }
    ChunkedPayloadCheck check(&pool);
    bool proven = check.Matches(reinterpret_cast<const uint8*>(stored.data()), stored.size(),
                                &source, static_cast<int64>(file.size()));
    EXPECT_EQ(proven, c.proven);
    // A proof is only ever of what the serial inflate finds equal.
    if (proven) {
      EXPECT_TRUE(SerialFindsEqual(stored, file));
    }
    if (c.proven) {
      EXPECT_TRUE(SerialFindsEqual(stored, file)) << "the case itself is unsound";
    }
  }
}

// Without workers to share with, or for a short file, nothing is tried.
TEST(ChunkedPayloadCheck, NothingIsTriedWithoutWorkersOrForShortFiles) {
  CompressionPool one(1);
  CompressionPool four(4);
  EXPECT_FALSE(ChunkedPayloadCheck(nullptr).Worthwhile(4 << 20, 8 << 20));
  EXPECT_FALSE(ChunkedPayloadCheck(&one).Worthwhile(4 << 20, 8 << 20));
  EXPECT_FALSE(ChunkedPayloadCheck(&four).Worthwhile(900 << 10, kParallelChunkSize));
  EXPECT_TRUE(ChunkedPayloadCheck(&four).Worthwhile(4 << 20, 8 << 20));
}

}  // namespace
