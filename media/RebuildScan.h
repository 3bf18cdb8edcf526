// RebuildScan: the catalog rebuild's walk over a file medium, backup set by
// backup set and record by record, through the medium's CheckHeader,
// CheckForFileHeader and CheckFile; what it finds goes to a BackupSetSink
// (the rebuild's RebuildRecorder). It also scans a single backup set, from
// its header up to the next set's header or the end of the medium.
// Where the stream is damaged (garbage, a broken header, a record that
// cannot be skipped) it resynchronises on the next BackupHeader or file
// record anywhere up to the end of the medium (BoundarySearch), so that every
// complete record before and after the damage is kept.
#pragma once

#include "platform/DataIO.h"
#include "platform/SupportDefs.h"

class FileBacker;
class GMedia;
class BackupSetSink;
struct StreamBoundary;

class RebuildScan {
 public:
  // `stream` is the medium's own stream, used to look past damage; `size`
  // is where the scan ends.
  RebuildScan(FileBacker* medium, BPositionIO* stream, off_t size, BackupSetSink* recorder);

  // Scans from the start of the medium to `size`, then stores the media
  // number in `media` when a catalog was found. Returns 0 when everything
  // was read and recorded (or the job cancelled the scan); -1 when an events
  // or file-list database cannot be opened; a failing read's status;
  // otherwise the first record that could not be stored, else B_BAD_DATA
  // when damage was passed over or B_BAD_VALUE when a backup set or record
  // named no usable catalog or path. Everything found is kept in every case.
  status_t Run(GMedia* media);

  // Scans the one backup set whose header starts at position. Returns the
  // header's status when none starts there (B_BAD_DATA for anything but a
  // header), the sink's refusal of the set, a failing read's status, or the
  // first record that could not be stored; damage passed over (a record
  // that the end of the medium cuts short) is not a failure here.
  status_t RunSet(off_t position);

 private:
  enum class SetEnd {
    kNextSet,    // a header, or the end of the medium, follows
    kStop,       // a failing read or database ends the scan
    kCancelled,  // the job cancelled
  };
  enum class Resync {
    kFound,    // the medium stands at the next boundary
    kNothing,  // nothing readable follows; the medium stands at its end
    kFailed,   // a read failed
  };

  SetEnd ScanRecords();
  bool HeaderAt(off_t position);
  Resync Resynchronise(off_t from, bool acceptRecords, StreamBoundary* found);
  void NoteTrouble(status_t status);

  FileBacker* medium_;
  BPositionIO* stream_;
  off_t size_;
  BackupSetSink* recorder_;
  status_t stopStatus_ = B_OK;  // what ended the scan early
  status_t trouble_ = B_OK;     // the first damage passed over
};
