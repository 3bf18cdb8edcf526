// BoundarySearch: after damage in a backup stream, looks forward for the
// next place where the stream can be read again: a backup set header, or a
// file record that can be skipped whole and is followed by another boundary
// (or the end of the medium). The check behind each candidate keeps file
// data that happens to hold the magic bytes from being taken for a record.
#pragma once

#include "platform/DataIO.h"

struct StreamBoundary {
  off_t position = -1;
  bool isHeader = false;  // a BackupHeader; else a record's fileMagicHeader
};

// Searches from `from` to the end of `stream`. `acceptRecords` is false in
// backup sets older than kStreamVersion, whose records carry no magic.
// Returns B_OK with *found filled, B_ENTRY_NOT_FOUND when nothing follows,
// or a failing read's status. The stream's position is undefined afterwards.
status_t FindNextBoundary(BPositionIO* stream, off_t from, bool acceptRecords, bool swapOnRead,
                          StreamBoundary* found);

// True when a valid BackupHeader block starts at `position`.
bool HeaderStartsAt(BPositionIO* stream, off_t position, bool swapOnRead);

// True when a record starts at `position` (its fileMagicHeader), can be
// skipped whole, and is followed by the end of the stream, another record's
// magic or a valid header.
bool RecordStartsAt(BPositionIO* stream, off_t position, bool swapOnRead);
