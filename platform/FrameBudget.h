// The bytes that the connections of one listener may hold at once in frames
// still being read. A frame's payload is reserved whole, by the length its
// header declares, before any of it is read; a frame that would pass the
// limit is refused, so that peers together can make the process hold no more
// than the limit however many large frames they begin.
// Threads: shared by the reader threads of one listener; every call locks.
#pragma once

#include <cstddef>
#include <mutex>

class FrameBudget {
 public:
  explicit FrameBudget(size_t limit);

  FrameBudget(const FrameBudget&) = delete;
  FrameBudget& operator=(const FrameBudget&) = delete;

  // Reserves bytes; false, reserving nothing, when they would pass the limit.
  bool Take(size_t bytes);
  // Gives back bytes that Take reserved.
  void Give(size_t bytes);

  size_t Taken() const;
  size_t Limit() const { return limit_; }

 private:
  const size_t limit_;
  mutable std::mutex lock_;
  size_t taken_;
};
