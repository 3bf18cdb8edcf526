// RecordPreparer: makes the records of one medium away from the medium, on
// a worker thread of the backup run, one at a time (Backer::MakeRecordPreparer).
#pragma once

#include <cstddef>

#include "platform/SupportDefs.h"

class CompressionPool;
struct PreparedRecord;

class RecordPreparer {
 public:
  virtual ~RecordPreparer() = default;
  // Fills the record from its entry; never touches the medium.
  virtual void Prepare(PreparedRecord* record) = 0;
  // Whether PrepareWhole makes the records Prepare leaves inPlace.
  virtual bool MakesLongRecords() const { return false; }
  // A record Prepare left inPlace for its length (record->length) made in
  // memory all the same, its data compressed in chunks on `pool`, whose
  // worker calls this.
  virtual void PrepareWhole(PreparedRecord* record, CompressionPool* pool, size_t maxInFlight) {}
};
