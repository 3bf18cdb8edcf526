// RecordPreparer: makes the records of one medium away from the medium, on
// a worker thread of the backup run, one at a time (Backer::MakeRecordPreparer).
#pragma once

struct PreparedRecord;

class RecordPreparer {
 public:
  virtual ~RecordPreparer() = default;
  // Fills the record from its entry; never touches the medium.
  virtual void Prepare(PreparedRecord* record) = 0;
};
