/*
 * Stacks spare buffers under one mutex; the last given back is taken first.
 */
#include "media/ChunkBuffers.h"

std::vector<uint8> ChunkBuffers::Take() {
  std::vector<uint8> buffer;
  std::lock_guard<std::mutex> hold(lock_);
  if (!kept_.empty()) {
    buffer.swap(kept_.back());
    kept_.pop_back();
  }
  return buffer;
}

void ChunkBuffers::Give(std::vector<uint8> buffer) {
  // A buffer without memory would use up one of the limited places.
  if (buffer.capacity() == 0) return;
  std::lock_guard<std::mutex> hold(lock_);
  if (kept_.size() < limit_) kept_.push_back(std::move(buffer));
}
