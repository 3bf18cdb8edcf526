/*
 * Turns each backup set a scan finds into stored records, then adds the coverage inferred from the
 * paths. An open files_ marks a set as being recorded: BeginBackupSet sets it, AddFileEntry does
 * nothing without it, and EndBackupSet clears it. A record that cannot be written does not stop
 * the scan; the first such failure waits in writeFailure_. Finish comes last, because coverage
 * needs the paths of every set.
 */
#include "media/RebuildRecorder.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/RebuildListener.h"
#include "platform/OS.h"
#include "platform/StorageDefs.h"
#include "store/DatabaseNames.h"
#include "store/GBackupEvent.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"
#include "store/UnfinishedEvents.h"

namespace {

const bigtime_t kPausePollInterval = 100000;  // 0.1 s

// The record functions take their strings over; copies are made here.
char* Copy(const char* text) { return strdup(text != nullptr ? text : ""); }

}  // namespace

RebuildRecorder::RebuildRecorder(RebuildListener* listener, const char* mediaName)
    : listener_(listener), mediaName_(mediaName != nullptr ? mediaName : "") {}

// After a cancelled scan Finish is not called, so the events database can still be open here.
RebuildRecorder::~RebuildRecorder() {
  files_.reset();
  events_.reset();
}

void RebuildRecorder::Report(const char* text) {
  if (listener_ != nullptr) listener_->SetFound(text);
}

void RebuildRecorder::NoteFailure(status_t status) {
  // B_OK doubles as "nothing noted yet": after B_NO_MEMORY a later -1 changes nothing.
  if (writeFailure_ == B_OK && status != B_OK) writeFailure_ = status;
}

status_t RebuildRecorder::KeepCatalog(const char* catalogName, const char* eventsName) {
  // Catalogs met in the order A, A, B, A open an events database at the first, third and fourth
  // set. haveCatalog_ keeps an empty first name from matching the initial empty catalogName_.
  if (haveCatalog_ && catalogName_ == catalogName) return B_OK;
  catalogName_ = catalogName;
  haveCatalog_ = true;
  std::string found = std::string("Catalog: ") + catalogName;
  Report(found.c_str());
  events_ = std::make_unique<GDatabase>(eventsName);
  status_t status = events_->Open(GDatabase::kCreate);
  // A damaged events database went aside (and was noted); the events found
  // on the medium go into a new one.
  if (status == B_DATABASE_MOVED_ASIDE) status = events_->Open(GDatabase::kCreate);
  if (status != B_OK) {
    events_.reset();
    return -1;
  }
  return B_OK;
}

void RebuildRecorder::StoreSelectorAndCatalog(const BackupSetFound& set) {
  char* selectorName = Copy(set.selectorName);
  char* predicate = Copy(set.predicate);
  status_t status = AddSelectorToDB(selectorName, predicate);
  if (status == -1) {  // a copy failed; nothing was taken over
    free(selectorName);
    free(predicate);
    status = B_NO_MEMORY;
  }
  NoteFailure(status);

  char* catalogName = Copy(set.catalogName);
  // The first copy went to the selector record or was freed above, so the catalog needs its own.
  // With any status but -1 the copies are no longer ours to free.
  selectorName = Copy(set.selectorName);
  char* mediaName = Copy(mediaName_.c_str());
  status = AddCatalogToDB(catalogName, selectorName, mediaName, set.backupTime, set.compressed);
  if (status == -1) {
    free(catalogName);
    free(selectorName);
    free(mediaName);
    status = B_NO_MEMORY;
  }
  NoteFailure(status);
}

void RebuildRecorder::WriteEvent(const BackupSetFound& set, const char* filesName) {
  GBackupEvent event;
  event.SetFileListName(filesName);
  event.backupTime = set.backupTime;
  event.position = set.position;
  std::string found = std::string("Backup event: ") + filesName;
  Report(found.c_str());
  uint8 bytes[GBackupEvent::kFlatSize];
  event.Flatten(bytes);
  status_t status = events_->WriteItem(event.fileListName, bytes, sizeof(bytes));
  if (status != B_OK) {
    // The set goes on after this: its file list is still opened and filled.
    NoteFailure(status);
    if (listener_ != nullptr) listener_->ShowEventsWriteError();
  }
}

status_t RebuildRecorder::BeginBackupSet(const BackupSetFound& set) {
  // Closing the previous list first leaves files_ null on every early return, so the records of a
  // set passed over are ignored.
  files_.reset();
  char eventsName[B_FILE_NAME_LENGTH];
  char filesName[B_FILE_NAME_LENGTH];
  // Both names are made before anything is stored, so a name that fails leaves no records and the
  // catalog in hand stays.
  status_t status = MakeEventsName(eventsName, set.catalogName);
  if (status == B_OK) status = MakeFilesName(filesName, set.catalogName, set.backupTime);
  if (status != B_OK) return status;

  status = KeepCatalog(set.catalogName, eventsName);
  if (status != B_OK) return status;
  StoreSelectorAndCatalog(set);
  WriteEvent(set, filesName);

  filesName_ = filesName;
  files_ = std::make_unique<GDatabase>(filesName);
  // Without the erase, entries of an earlier list would remain, and keepFirst would take them for
  // paths of this set.
  if (files_->Open(GDatabase::kCreate | GDatabase::kErase) != B_OK) {
    files_.reset();
    return -1;
  }
  coverage_.BeginSet(set.catalogName, set.selectorName);
  return B_OK;
}

void RebuildRecorder::AddFileEntry(const char* path, const GFileEntry& position, bool keepFirst) {
  if (!files_) return;
  // Comes before the keepFirst test, so a path whose stored position is kept still counts for
  // coverage.
  coverage_.AddPath(path);
  if (keepFirst) {
    void* data = nullptr;
    long size = 0;
    if (files_->ReadItem(path, &data, &size) == B_OK) {
      // Only the path's presence matters; the data read is ours to free.
      free(data);
      return;
    }
  }
  Report(path);
  uint8 bytes[GFileEntry::kFlatSize];
  position.Flatten(bytes);
  NoteFailure(files_->WriteItem(path, bytes, sizeof(bytes)));
}

void RebuildRecorder::EndBackupSet() {
  if (!files_) return;
  files_.reset();
  // The set was read whole: an event of it that a killed run left marked is
  // finished now, unless a run of the catalog is going.
  if (listener_ != nullptr && listener_->IsCancelled()) return;
  UnfinishedEvents marks(catalogName_.c_str());
  std::vector<GBackupEvent> unfinished;
  if (marks.List(&unfinished) != B_OK) return;  // the next repair says so
  // The marks cover the whole catalog, so only the event named like the list just closed is
  // cleared. If TryHoldAlone fails, the mark stays and no failure is noted.
  for (const GBackupEvent& event : unfinished) {
    if (filesName_ == event.fileListName && marks.TryHoldAlone() == B_OK)
      NoteFailure(marks.Unmark(filesName_.c_str()));
  }
}

bool RebuildRecorder::Cancelled() {
  if (listener_ == nullptr) return false;
  // A cancel also ends a pause: a job closed while paused must not wait.
  while (listener_->IsPaused() && !listener_->IsCancelled()) snooze(kPausePollInterval);
  return listener_->IsCancelled();
}

void RebuildRecorder::Finish(GMedia* media, uint32 mediaNumber, uint32 lastBlock) {
  files_.reset();
  events_.reset();
  if (!haveCatalog_) return;
  if (media != nullptr) SetMediaMediaNumber(media, mediaNumber, lastBlock);
  StoreCoverage();
}

void RebuildRecorder::StoreCoverage() {
  std::vector<CatalogCoverage> inferred;
  // A failed store does not hold back the report; each entry's text tells why its records were not
  // stored.
  NoteFailure(coverage_.Store(&inferred));
  if (listener_ == nullptr) return;
  for (const CatalogCoverage& coverage : inferred)
    listener_->ShowCoverage(coverage.catalog.c_str(), coverage.Text().c_str());
}
