#include "media/ChunkedPayloadCheck.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "media/ChunkedCompressor.h"
#include "media/CompressionPool.h"

// Why a payload proven piece by piece is one a serial inflate finds equal.
//
// The serial verify runs one inflate over all stored bytes (StreamExpander)
// and accepts the data when it comes to exactly `size` bytes, each equal to
// the file's. A piece here starts at a stored offset where, by what was
// proven before it, the serial inflate stands at a block boundary with no
// bits left over, has produced exactly the source's first `out` bytes and so
// holds their last 32 KiB (or all of them, when fewer) as its window. A raw
// inflate primed with those source bytes as its dictionary is in that very
// state: the same mode (a new block header comes), nothing in its bit
// buffer, the same window of the same length (so a distance too far back is
// refused by both), the last-block flag clear. zlib decodes from that state
// alone, so over the same bytes both give the same output and stop in the
// same state. A piece counts only when every inflate call said Z_OK, it
// consumed exactly its bytes, stopped at a block boundary with no bits left
// (data_type exactly 128: no last block seen, not inside a block), its data
// stays within `size` and each byte equals the source's at its place: then
// the serial inflate would be at the next piece's start in the next piece's
// starting state. By induction over the pieces laid end to end from the
// payload's start, the serial inflate consumes every stored byte without a
// complaint and produces exactly the source's bytes; with the total equal to
// `size` its verdict is "equal". The first piece starts as the serial one
// does, with inflateInit over the zlib header. At the stream's end the
// serial inflate checks the Adler-32 trailer only after a last block, and
// looks at nothing after a finished stream; a piece that meets a last block
// (or the end of a stream) is refused, so such payloads, and every other one
// that is not proven, go to the serial inflate, which decides and reports.
//
// Where pieces begin is only a guess: after the 00 00 ff ff markers found in
// the stored bytes, with each marker taken for the end of one 1 MiB chunk of
// the chunked framing. A marker that is none (those bytes inside stored data)
// or a guess that is wrong makes a piece unsound, and the pieces from there
// on are found again: this thread inflates from the last proven place to the
// next clean boundary and the rest is tried again with guesses from there.

namespace {

// Pieces are at least this long, however close markers lie.
const size_t kSmallestPiece = 128 << 10;
// Output is compared with the source in pieces of this size.
const size_t kCompareSize = 128 << 10;
// At most this many bytes are handed to one inflate call.
const size_t kLargestFeed = 1 << 30;
// Rounds of pieces at once for one payload; after that, the rest is
// inflated on the calling thread.
const int kMostRounds = 4;
// zlib's data_type at a block boundary: a new block header comes next, no
// bits are left over, and no last block was seen.
const int kCleanBoundary = 128;

// The stored offsets just after each 00 00 ff ff strictly inside the
// payload. Compressed bytes hold few 0xff, so they are looked for first.
std::vector<size_t> FindMarkers(const uint8* payload, size_t length) {
  std::vector<size_t> markers;
  size_t from = 2;
  while (from + 2 < length) {
    const void* found = memchr(payload + from, 0xff, length - 2 - from);
    if (found == nullptr) break;
    size_t at = static_cast<size_t>(static_cast<const uint8*>(found) - payload);
    if (payload[at - 2] == 0x00 && payload[at - 1] == 0x00 && payload[at + 1] == 0xff)
      markers.push_back(at + 2);
    from = at + 1;
  }
  return markers;
}

}  // namespace

// The pieces of one round and the workers taking them.
struct ChunkedPayloadCheck::Round {
  const ChunkedPayloadCheck* check = nullptr;
  std::vector<Result> results;  // `from` and `end` set beforehand
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::condition_variable ended;
  size_t finished = 0;

  // Takes pieces until none is left. A piece is only touched once taken,
  // and the round's owner waits for every piece taken, so a helper that
  // comes late touches nothing but the round.
  void TakePieces() {
    for (;;) {
      size_t index = next.fetch_add(1);
      if (index >= results.size()) return;
      Result& piece = results[index];
      Result done = check->Inflate(piece.from, piece.end, piece.end, false);
      std::lock_guard<std::mutex> hold(lock);
      piece = done;
      if (++finished == results.size()) ended.notify_all();
    }
  }
};

bool ChunkedPayloadCheck::Worthwhile(size_t length, int64 size) const {
  return pool_ != nullptr && pool_->Threads() > 1 &&
         size > static_cast<int64>(kParallelChunkSize) && length >= 2 * kSmallestPiece;
}

size_t ChunkedPayloadCheck::Offset(size_t index) const {
  if (index == 0) return 0;
  return index <= markers_.size() ? markers_[index - 1] : length_;
}

bool ChunkedPayloadCheck::Matches(const uint8* payload, size_t length, BPositionIO* source,
                                  int64 size) {
  if (!Worthwhile(length, size)) return false;
  payload_ = payload;
  length_ = length;
  source_ = source;
  size_ = size;
  markers_ = FindMarkers(payload, length);
  // The serial framing has no marker inside: nothing to share out.
  if (markers_.empty()) return false;
  Stretch at;
  std::vector<Result> round;
  int rounds = 0;
  while (at.index < EndPosition()) {
    auto here = std::find_if(round.begin(), round.end(), [&](const Result& piece) {
      return piece.tried && piece.from.index == at.index && piece.from.out == at.out;
    });
    if (here != round.end() && here->sound) {
      at.index = here->end;
      at.out += here->produced;
      continue;
    }
    if (here == round.end() && rounds < kMostRounds) {
      round = RunRound(at);
      rounds++;
      continue;
    }
    // Found again on this thread: to the next clean boundary while rounds
    // are left, else to the end.
    Result found = Inflate(at, at.index + 1, EndPosition(), rounds < kMostRounds);
    if (!found.sound) return false;
    at.index = found.end;
    at.out += found.produced;
  }
  return at.out == size_;
}

std::vector<ChunkedPayloadCheck::Result> ChunkedPayloadCheck::RunRound(Stretch from) {
  auto round = std::make_shared<Round>();
  round->check = this;
  size_t start = from.index;
  for (size_t index = from.index + 1; index <= EndPosition(); index++) {
    bool last = index == EndPosition();
    // A piece ends at a marker far enough on, and never just before the end.
    if (!last && (Offset(index) - Offset(start) < kSmallestPiece ||
                  length_ - Offset(index) < kSmallestPiece))
      continue;
    Result piece;
    piece.from.index = start;
    piece.from.out =
        from.out + static_cast<int64>(start - from.index) * static_cast<int64>(kParallelChunkSize);
    piece.end = index;
    round->results.push_back(piece);
    start = index;
  }
  size_t helpers = std::min(round->results.size() - 1, static_cast<size_t>(pool_->Threads() - 1));
  for (size_t i = 0; i < helpers; i++) pool_->SubmitChunk([round](int32) { round->TakePieces(); });
  round->TakePieces();
  std::unique_lock<std::mutex> hold(round->lock);
  round->ended.wait(hold, [&] { return round->finished == round->results.size(); });
  return round->results;
}

ChunkedPayloadCheck::Result ChunkedPayloadCheck::Inflate(Stretch from, size_t firstStop,
                                                         size_t lastStop, bool firstClean) const {
  Result result;
  result.from = from;
  result.tried = true;
  if (from.out < 0 || from.out > size_ || firstStop > lastStop) return result;
  z_stream zstream;
  memset(&zstream, 0, sizeof(zstream));
  // The payload's start carries the zlib header, as the serial inflate
  // reads it; every other piece is raw deflate after a block boundary.
  bool first = from.index == 0;
  if ((first ? inflateInit(&zstream) : inflateInit2(&zstream, -MAX_WBITS)) != Z_OK) return result;
  std::vector<uint8> inflated(kCompareSize);
  std::vector<uint8> read(std::max(kCompareSize, kChunkDictionarySize));
  bool sound = true;
  if (!first) {
    // The serial inflate's window: the data before, up to 32 KiB of it.
    size_t primed =
        static_cast<size_t>(std::min(from.out, static_cast<int64>(kChunkDictionarySize)));
    sound = primed > 0 &&
            SourceEquals(from.out - static_cast<int64>(primed), nullptr, primed, read.data()) &&
            inflateSetDictionary(&zstream, read.data(), static_cast<uInt>(primed)) == Z_OK;
  }
  int64 at = from.out;
  size_t position = Offset(from.index);
  for (size_t stop = firstStop; sound && stop <= lastStop; stop++) {
    size_t end = Offset(stop);
    while (sound && position < end) {
      size_t feed = std::min(end - position, kLargestFeed);
      zstream.next_in = const_cast<Bytef*>(payload_ + position);
      zstream.avail_in = static_cast<uInt>(feed);
      while (sound && zstream.avail_in > 0) {
        zstream.next_out = inflated.data();
        zstream.avail_out = static_cast<uInt>(inflated.size());
        sound = inflate(&zstream, Z_BLOCK) == Z_OK;
        size_t produced = inflated.size() - zstream.avail_out;
        if (sound && produced > 0) {
          sound = SourceEquals(at, inflated.data(), produced, read.data());
          at += static_cast<int64>(produced);
        }
      }
      position += feed;
    }
    bool clean = sound && zstream.data_type == kCleanBoundary;
    if (clean && (firstClean || stop == lastStop)) {
      result.sound = true;
      result.end = stop;
      result.produced = at - from.out;
      break;
    }
  }
  inflateEnd(&zstream);
  return result;
}

// Whether the source holds `data` at `at` (with no `data`: reads the bytes
// into `buffer` and says whether they were there).
bool ChunkedPayloadCheck::SourceEquals(int64 at, const uint8* data, size_t length,
                                       uint8* buffer) const {
  if (at < 0 || at + static_cast<int64>(length) > size_) return false;
  size_t held = 0;
  while (held < length) {
    ssize_t count = source_->ReadAt(at + static_cast<off_t>(held), buffer + held, length - held);
    if (count <= 0) return false;
    held += static_cast<size_t>(count);
  }
  return data == nullptr || memcmp(data, buffer, length) == 0;
}
