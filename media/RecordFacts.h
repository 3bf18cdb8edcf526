// RecordFacts: what a file list shows beside a path (the node's size and
// modification time), read from the start of its record on a backup file:
// the fileMagicHeader, the path and the GFileInfo, never the data.
#pragma once

#include "platform/SupportDefs.h"

class FileBacker;

struct RecordFacts {
  uint32 mode = 0;  // kind and permission bits
  int64 size = 0;   // the node's size at backup time
  int32 mtime = 0;  // seconds since the epoch
};

// Reads the facts of the record whose fileMagicHeader starts at `offset` on
// the open backer. B_BAD_DATA when no record starts there or its start is
// damaged; the reading's status when the medium cannot be read there.
status_t ReadRecordFacts(FileBacker* backer, off_t offset, RecordFacts* facts);
