// FileRecordPreparer: the file medium's records made in memory. Its own
// FileBacker writes each record into a buffer instead of a backup file, so
// that the body is byte for byte what the medium's BackupFile writes (a
// file up to kParallelChunkSize compressed the same way whichever thread
// does it). A regular file longer than that is left to the medium
// (inPlace), which compresses it in chunks on all workers, unless the
// read-ahead has memory for it (PrepareWhole): then it is compressed the
// same way here, and the next long file need not wait for the medium.
#pragma once

#include <memory>

#include "media/FileBacker.h"
#include "media/RecordPreparer.h"

class FileRecordPreparer : public RecordPreparer {
 public:
  // The medium's compression mode and source wrapper (tests); whether it
  // makes long records whole (PrepareWhole).
  FileRecordPreparer(int32 compression, FileBacker::SourceWrapper sourceWrapper, bool longRecords);
  ~FileRecordPreparer() override;

  void Prepare(PreparedRecord* record) override;
  bool MakesLongRecords() const override { return longRecords_; }
  void PrepareWhole(PreparedRecord* record, CompressionPool* pool, size_t maxInFlight) override;

 private:
  class MemoryMedium;
  void MakeRecord(PreparedRecord* record);

  std::unique_ptr<MemoryMedium> medium_;
  bool longRecords_;
};
