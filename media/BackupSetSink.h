// BackupSetSink: where a scan of the backup stream hands what it finds: the
// header of each backup set and the complete file records of that set. The
// catalog rebuild records everything it finds (RebuildRecorder); the repair
// of one unfinished event rewrites that event's file list alone.
#pragma once

#include "platform/SupportDefs.h"
#include "store/GFileEntry.h"

class GMedia;

// What a backup set's header says, and where the header starts.
struct BackupSetFound {
  const char* catalogName = nullptr;
  const char* selectorName = nullptr;
  const char* predicate = nullptr;
  int32 backupTime = 0;
  bool compressed = false;
  GFileEntry position;
};

class BackupSetSink {
 public:
  virtual ~BackupSetSink() = default;

  // A backup set begins. B_OK: its records are wanted; -1: the scan cannot
  // go on (a database cannot be opened); any other status: the set is
  // passed over.
  virtual status_t BeginBackupSet(const BackupSetFound& set) = 0;
  // One complete record of the current set: its stored path and where its
  // fileMagicHeader starts. With keepFirst, a path the set already has keeps
  // its position (a record found behind damage).
  virtual void AddFileEntry(const char* path, const GFileEntry& position, bool keepFirst) = 0;
  // The set's last record was handed over.
  virtual void EndBackupSet() = 0;
  // Asked between records: true ends the scan.
  virtual bool Cancelled() = 0;
  // The end of a scan of the whole medium; mediaNumber is the last piece
  // read, lastBlock where its data ends on a tape (0 for other media).
  virtual void Finish(GMedia* media, uint32 mediaNumber, uint32 lastBlock) {}
  // The first record that could not be stored, or B_OK.
  virtual status_t WriteFailure() const = 0;
};
