/*
 * Gathers writes in fixed-size blocks, keyed by block index, and passes them on to a target stream
 * in index order. WriteAt copies into the blocks and flushes once they reach the limit; ReadAt
 * lays the gathered blocks over the target, so data not yet flushed is visible. size_ is the end
 * that callers see and targetSize_ the end of the target; what lies between them exists only in
 * blocks or reads as zeros. A failed flush sets failure_, which stops later writes.
 */
#include "store/WriteBehindIO.h"

#include <algorithm>
#include <cstring>

// The limit is raised to at least one block; at exactly one block, every write of one byte or more
// flushes before it returns. A null target, or one that cannot tell its size, sets failure_ from
// the start, so writes are refused.
WriteBehindIO::WriteBehindIO(BPositionIO* target, size_t limit)
    : target_(target), limit_(std::max(limit, kBlockSize)) {
  if (target_ == nullptr || target_->GetSize(&targetSize_) != B_OK) {
    failure_ = B_NO_INIT;
    targetSize_ = 0;
  }
  size_ = targetSize_;
}

// Its owner (the database) flushes before it lets go and hears the result;
// by now nothing is left to tell.
WriteBehindIO::~WriteBehindIO() { (void)Flush(); }

ssize_t WriteBehindIO::ReadAt(off_t position, void* buffer, size_t size) {
  if (position < 0) return B_BAD_VALUE;
  if (target_ == nullptr) return B_NO_INIT;
  if (position >= size_) return 0;
  // A read across the end is shortened: with size_ 100, asking for 50 bytes at position 80 gives
  // 20.
  size_t count = static_cast<size_t>(std::min<off_t>(size_ - position, off_t(size)));
  CopyOut(position, static_cast<uint8*>(buffer), count);
  return static_cast<ssize_t>(count);
}

// Copies [position, position + count) from the gathered blocks, or from the
// stream below where no block is gathered; bytes past the stream below read
// as zeros, as a hole in a file does.
void WriteBehindIO::CopyOut(off_t position, uint8* out, size_t count) {
  while (count > 0) {
    int64 index = position / off_t(kBlockSize);
    // For example, position 70000 lies in block 1 at offset 4464, so the first piece is at most
    // 61072 bytes and the next starts at block 2.
    size_t inBlock = size_t(position - index * off_t(kBlockSize));
    size_t piece = std::min(count, kBlockSize - inBlock);
    auto found = blocks_.find(index);
    if (found != blocks_.end()) {
      memcpy(out, found->second.bytes.data() + inBlock, piece);
    } else {
      size_t fromTarget = 0;
      if (position < targetSize_) {
        size_t wanted = size_t(std::min<off_t>(targetSize_ - position, off_t(piece)));
        ssize_t got = target_->ReadAt(position, out, wanted);
        fromTarget = got > 0 ? size_t(got) : 0;
      }
      memset(out + fromTarget, 0, piece - fromTarget);
    }
    out += piece;
    position += off_t(piece);
    count -= piece;
  }
}

// Loads the block's present content first, because a write may cover only part of it and the flush
// writes the block as a whole. With a target of 70000 bytes, block 1 reads 4464 bytes and the rest
// stays zero. On failure it returns null with the reason in status, and adds no block.
WriteBehindIO::Block* WriteBehindIO::FindOrLoadBlock(int64 index, status_t* status) {
  auto found = blocks_.find(index);
  if (found != blocks_.end()) return &found->second;
  Block block;
  block.bytes.assign(kBlockSize, 0);
  off_t start = index * off_t(kBlockSize);
  if (start < targetSize_) {
    size_t wanted = size_t(std::min<off_t>(targetSize_ - start, off_t(kBlockSize)));
    size_t done = 0;
    while (done < wanted) {
      ssize_t got = target_->ReadAt(start + off_t(done), block.bytes.data() + done, wanted - done);
      // The target's size promised these bytes, so an early end counts as an I/O error; a short
      // read merely goes round again.
      if (got <= 0) {
        *status = got < 0 ? status_t(got) : B_IO_ERROR;
        return nullptr;
      }
      done += size_t(got);
    }
  }
  // std::map does not move its elements when others are added, so the pointer holds until the
  // blocks are cleared.
  return &blocks_.emplace(index, std::move(block)).first->second;
}

ssize_t WriteBehindIO::WriteAt(off_t position, const void* buffer, size_t size) {
  if (position < 0) return B_BAD_VALUE;
  if (failure_ != B_OK) return failure_;
  const uint8* in = static_cast<const uint8*>(buffer);
  off_t at = position;
  size_t left = size;
  while (left > 0) {
    int64 index = at / off_t(kBlockSize);
    size_t inBlock = size_t(at - index * off_t(kBlockSize));
    size_t piece = std::min(left, kBlockSize - inBlock);
    status_t status = B_OK;
    Block* block = FindOrLoadBlock(index, &status);
    if (block == nullptr) return status;
    memcpy(block->bytes.data() + inBlock, in, piece);
    block->dirty = true;
    in += piece;
    at += off_t(piece);
    left -= piece;
  }
  // This must come before the flush below, because WriteBlock cuts a block at size_ and would drop
  // the new tail.
  size_ = std::max(size_, position + off_t(size));
  // Whole blocks are counted, not the bytes written: at the default limit 128 touched blocks cause
  // a flush, however little each one holds.
  if (blocks_.size() * kBlockSize >= limit_) {
    status_t status = Flush();
    if (status != B_OK) return status;
  }
  return static_cast<ssize_t>(size);
}

status_t WriteBehindIO::WriteBlock(int64 index, const Block& block) {
  off_t start = index * off_t(kBlockSize);
  // The last block is cut at size_, so its zero padding does not lengthen the target. The block
  // must start before size_, or the difference would be negative; Flush checks that first.
  size_t length = size_t(std::min<off_t>(size_ - start, off_t(kBlockSize)));
  size_t done = 0;
  while (done < length) {
    ssize_t written =
        target_->WriteAt(start + off_t(done), block.bytes.data() + done, length - done);
    if (written <= 0) return written < 0 ? status_t(written) : B_IO_ERROR;
    done += size_t(written);
  }
  targetSize_ = std::max(targetSize_, start + off_t(length));
  return B_OK;
}

status_t WriteBehindIO::Flush() {
  if (failure_ != B_OK) return failure_;
  for (auto& [index, block] : blocks_) {
    if (!block.dirty || index * off_t(kBlockSize) >= size_) continue;
    status_t status = WriteBlock(index, block);
    if (status != B_OK) {
      // The blocks stay in memory after a failure, so reads still find the data that did not get
      // through.
      failure_ = status;
      return status;
    }
    block.dirty = false;
  }
  // Everything is written: the memory goes back, reads go to the stream below.
  blocks_.clear();
  return B_OK;
}

status_t WriteBehindIO::SetSize(off_t size) {
  if (size < 0) return B_BAD_VALUE;
  // Flushing empties the map, so no gathered block can bring back bytes beyond a cut. It also
  // returns the error of a null target before target_ is used below.
  status_t status = Flush();
  if (status != B_OK) return status;
  status = target_->SetSize(size);
  if (status != B_OK) return status;
  size_ = targetSize_ = size;
  return B_OK;
}

status_t WriteBehindIO::GetSize(off_t* size) const {
  if (target_ == nullptr) return B_NO_INIT;
  *size = size_;
  return B_OK;
}
