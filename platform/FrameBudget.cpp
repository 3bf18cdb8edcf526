/*
 * Counts reserved bytes against a fixed limit under one mutex.
 */
#include "platform/FrameBudget.h"

FrameBudget::FrameBudget(size_t limit) : limit_(limit), taken_(0) {}

bool FrameBudget::Take(size_t bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  // Subtracting avoids overflow, as taken_ never exceeds limit_: with 70 of 100 taken, 31 is
  // refused.
  if (bytes > limit_ - taken_) return false;
  taken_ += bytes;
  return true;
}

void FrameBudget::Give(size_t bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  taken_ = bytes > taken_ ? 0 : taken_ - bytes;
}

size_t FrameBudget::Taken() const {
  std::lock_guard<std::mutex> guard(lock_);
  return taken_;
}
