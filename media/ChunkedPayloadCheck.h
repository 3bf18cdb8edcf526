// ChunkedPayloadCheck: the verify's fast way through a long compressed
// payload held in memory. The chunked framing ends every 1 MiB of data in a
// full flush (the byte-aligned empty stored block 00 00 ff ff); the payload
// is cut where such markers lie and the pieces are inflated on a pool's
// workers at once, each from the state a serial inflate would be in there
// (raw inflate, primed with the 32 KiB of the source file before the piece)
// and compared with the source file at the place its data must have. Only
// a proof counts: when every piece, laid end to end, inflates cleanly to
// exactly the source's bytes, the payload is what a serial inflate would
// find equal; anything else (damage, a changed file, a marker that is none,
// the serial framing with no markers inside) proves nothing, and the
// caller's serial inflate decides and reports.
#pragma once

#include <memory>
#include <vector>

#include "platform/DataIO.h"

class CompressionPool;

class ChunkedPayloadCheck {
 public:
  // Pieces are inflated on `pool`'s workers and on the calling thread,
  // which may itself be one of them.
  explicit ChunkedPayloadCheck(CompressionPool* pool) : pool_(pool) {}

  // Whether the check may be worth trying on a payload of `length` stored
  // bytes for a file of `size` bytes.
  bool Worthwhile(size_t length, int64 size) const;
  // True only when one inflate over all `length` bytes of `payload`, as the
  // medium's verify runs it, gives exactly `size` bytes, equal to the first
  // `size` bytes of `source` (read with ReadAt, from any thread).
  bool Matches(const uint8* payload, size_t length, BPositionIO* source, int64 size);

  // Where a stretch of the payload begins: at position `index` (0 the
  // payload's start, i the end of its i-th marker, the last one its end),
  // which must be a clean block boundary, with its data at `out` in the
  // source.
  struct Stretch {
    size_t index = 0;
    int64 out = 0;
  };
  // What became of a stretch inflated on its own.
  struct Result {
    Stretch from;
    bool tried = false;
    bool sound = false;  // ended cleanly at `end`, every byte equal to the source
    size_t end = 0;      // the position where it ended
    int64 produced = 0;  // the bytes it inflated to
  };

 private:
  struct Round;

  // The stored offset of position `index`.
  size_t Offset(size_t index) const;
  size_t EndPosition() const { return markers_.size() + 1; }
  // Inflates the payload from `from` on. It may stop at the positions
  // firstStop ... lastStop: at the first where it stands at a clean block
  // boundary when `firstClean`, else only at lastStop.
  Result Inflate(Stretch from, size_t firstStop, size_t lastStop, bool firstClean) const;
  bool SourceEquals(int64 at, const uint8* data, size_t length, uint8* buffer) const;
  // Inflates the pieces from `from` to the end at once, on the pool and on
  // this thread, guessing that each marker ends one chunk of the chunked
  // framing.
  std::vector<Result> RunRound(Stretch from);

  CompressionPool* pool_;
  // Per call: the payload, its source and the stored offsets just after
  // each 00 00 ff ff inside it.
  const uint8* payload_ = nullptr;
  size_t length_ = 0;
  BPositionIO* source_ = nullptr;
  int64 size_ = 0;
  std::vector<size_t> markers_;
};
