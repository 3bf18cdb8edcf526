// RebuildRecorder: the catalog-store side of a rebuild scan. It turns what
// the scan finds on a medium (backup headers and complete file records) into
// selector, catalog, backup-event and file-list records, reports every find
// to the job, and answers the job's pause and cancel between records. The
// events database of the catalog in hand stays open across backup sets; each
// backup set's file list is open while that set is scanned. At the end of
// the scan each catalog gets the volumes, and its selector the filter
// directories, that its recorded paths show (RebuildCoverage).
#pragma once

#include <memory>
#include <string>

#include "media/BackupSetSink.h"
#include "media/RebuildCoverage.h"
#include "platform/SupportDefs.h"
#include "store/GFileEntry.h"

class GDatabase;
class GMedia;
class RebuildListener;

class RebuildRecorder : public BackupSetSink {
 public:
  // mediaName: the media item's name, written into every catalog found.
  // Without a listener nothing is reported and nothing pauses or cancels.
  RebuildRecorder(RebuildListener* listener, const char* mediaName);
  ~RebuildRecorder() override;

  // A backup set begins: keeps its catalog (a catalog name other than the
  // one in hand closes that one's events database and opens its own),
  // stores the selector and the catalog, writes the backup event and starts
  // the set's file list afresh. B_OK: the set's records are recorded;
  // B_BAD_VALUE or B_NAME_TOO_LONG: the catalog name cannot name its
  // databases and the set is passed over; -1: the events or file-list
  // database cannot be opened.
  status_t BeginBackupSet(const BackupSetFound& set) override;
  // One complete record of the current set: its stored path and where its
  // fileMagicHeader starts. Nothing while a set is passed over. With
  // keepFirst, a path the set already has keeps its position: a run writes
  // each node once, so behind damage such a record belongs to a later run
  // whose header was lost.
  void AddFileEntry(const char* path, const GFileEntry& position, bool keepFirst) override;
  // Closes the set's file list; a mark of its event as not finished
  // (store/UnfinishedEvents.h) goes, unless the scan was cancelled.
  void EndBackupSet() override;

  // Waits while the job is paused (in steps of 100 ms); true when the job
  // was cancelled.
  bool Cancelled() override;

  // The end of the scan: closes the events database and, when a catalog was
  // found, stores the media number (and the given last block) in the media item,
  // the inferred volumes and filter directories in the catalog and selector
  // records, and reports what was inferred for each catalog.
  void Finish(GMedia* media, uint32 mediaNumber, uint32 lastBlock) override;

  // The first record that could not be written (selector, catalog, event,
  // file entry), or B_OK.
  status_t WriteFailure() const override { return writeFailure_; }

 private:
  status_t KeepCatalog(const char* catalogName, const char* eventsName);
  void StoreSelectorAndCatalog(const BackupSetFound& set);
  void WriteEvent(const BackupSetFound& set, const char* filesName);
  void Report(const char* text);
  void StoreCoverage();
  void NoteFailure(status_t status);

  RebuildListener* listener_;
  std::string mediaName_;
  std::string catalogName_;  // the catalog in hand
  bool haveCatalog_ = false;
  std::unique_ptr<GDatabase> events_;
  std::unique_ptr<GDatabase> files_;  // open while a set is recorded
  std::string filesName_;             // its name
  RebuildCoverage coverage_;          // takes the volumes mounted when the scan begins
  status_t writeFailure_ = B_OK;
};
