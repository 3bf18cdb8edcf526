// FileRecordPreparer: the file medium's records made in memory. Its own
// FileBacker writes each record into a buffer instead of a backup file, so
// that the body is byte for byte what the medium's BackupFile writes (a
// file up to kParallelChunkSize compressed the same way whichever thread
// does it). A regular file longer than that is left to the medium
// (inPlace), which compresses it in chunks on all workers.
#pragma once

#include <memory>

#include "media/FileBacker.h"
#include "media/RecordPreparer.h"

class FileRecordPreparer : public RecordPreparer {
 public:
  // The medium's compression mode and source wrapper (tests).
  FileRecordPreparer(int32 compression, FileBacker::SourceWrapper sourceWrapper);
  ~FileRecordPreparer() override;

  void Prepare(PreparedRecord* record) override;

 private:
  class MemoryMedium;
  std::unique_ptr<MemoryMedium> medium_;
};
