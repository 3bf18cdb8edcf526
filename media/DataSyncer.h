// DataSyncer: a stream that stands for a whole disk and writes its data
// through to that disk itself. A file medium whose backup file is reached
// through such a stream (a medium wrapper) asks it, not the file, to make
// the records durable; a test's wrapper can fail here as a dying disk does.
#pragma once

#include "platform/SupportDefs.h"

class DataSyncer {
 public:
  virtual ~DataSyncer() = default;
  // Writes what was handed over through to the disk: B_OK once it would
  // survive a power cut.
  [[nodiscard]] virtual status_t SyncData() = 0;
};
