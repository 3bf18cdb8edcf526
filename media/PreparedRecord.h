// PreparedRecord: one walked entry on its way to the medium. A worker makes
// its record body in memory, as the medium's BackupFile would write it, and
// notes what BackupFile would have said of the source; the job's thread
// then writes it in walk order (Backer::WritePreparedRecord). A record that
// is better written by the medium itself when its turn comes (a file too
// long to hold, compressed on all workers then) is marked inPlace.
#pragma once

#include <vector>

#include "platform/Entry.h"
#include "platform/SupportDefs.h"

struct PreparedRecord {
  BEntry entry;
  bool inPlace = false;
  // The length of a regular file left inPlace, as its status said.
  int64 length = 0;
  // BackupFile's result and its notes on the source (see Backer).
  status_t status = B_OK;
  bool brokenLink = false;
  bool sourceFailed = false;
  bool sourceReadFailed = false;
  bool sourceChanged = false;
  // The record's times did not fit the stream's 32-bit fields.
  bool timesOutOfRange = false;
  // The record body: nameLength to the end of the attribute block.
  std::vector<uint8> body;
};
