// ChunkBuffers: the byte buffers of a run's chunks, kept when a chunk is
// written for the chunks after it. A long file then neither faults in fresh
// memory for every chunk nor hands it back to the system (which stops every
// thread of the process to drop its mappings); the buffers go with the run.
#pragma once

#include <mutex>
#include <vector>

#include "platform/SupportDefs.h"

class ChunkBuffers {
 public:
  // Keeps at most `kept` buffers; more given back are freed.
  explicit ChunkBuffers(size_t kept) : limit_(kept) {}

  // A kept buffer as it was given back (its size and bytes unchanged), or
  // an empty one when none is kept.
  std::vector<uint8> Take();
  void Give(std::vector<uint8> buffer);

 private:
  std::mutex lock_;
  std::vector<std::vector<uint8>> kept_;
  size_t limit_;
};
