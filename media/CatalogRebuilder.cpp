/*
 * Rebuilds the catalog databases from the backup sets found on a medium. BeginSet records the set
 * and opens a database for its files, AddRecord fills that one, and EndSet closes it. The events
 * database belongs to the catalog and stays open over successive sets of the same catalog. Finish
 * or Abandon ends the work.
 */
#include "media/CatalogRebuilder.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "media/RebuildListener.h"
#include "platform/OS.h"
#include "store/DatabaseNames.h"
#include "store/GBackupEvent.h"
#include "store/GDatabase.h"
#include "store/GFileEntry.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"

namespace {

const bigtime_t kPausePoll = 100000;  // 100 milliseconds

char* Copy(const char* text) { return strdup(text ? text : ""); }

}  // namespace

CatalogRebuilder::CatalogRebuilder(GMedia* media, RebuildListener* listener)
    : media_(media), listener_(listener) {}

// Closes whatever is still open when neither Finish nor Abandon was called.
CatalogRebuilder::~CatalogRebuilder() {
  EndSet();
  if (events_) events_->Close();
}

void CatalogRebuilder::Report(const char* text) {
  if (listener_ != nullptr) listener_->SetFound(text);
}

// Compares with the latest catalog only: sets of A, B and A again open A's events database twice.
bool CatalogRebuilder::IsNewCatalog(const char* catalog) const {
  return catalog_.empty() || catalog_ != catalog;
}

status_t CatalogRebuilder::OpenEvents(const char* catalog) {
  catalog_ = catalog;
  Report(("Catalog: " + catalog_).c_str());
  if (events_) events_->Close();
  events_.reset();
  char name[kMaxDatabaseNameLength + 1];
  if (MakeEventsName(name, catalog) != B_OK) return B_ERROR;
  auto events = std::make_unique<GDatabase>(name);
  if (events->Open(GDatabase::kCreate) != B_OK) return B_ERROR;
  events_ = std::move(events);
  return B_OK;
}

status_t CatalogRebuilder::BeginSet(const char* catalog, const char* selector,
                                    const char* predicate, int32 backupTime, bool compressed,
                                    uint32 mediaNumber, off_t position) {
  // Closes the previous set's file list first, so that if this set fails to open, its records
  // cannot end up in the list of the one before.
  EndSet();
  if (IsNewCatalog(catalog) && OpenEvents(catalog) != B_OK) return B_ERROR;

  AddSelectorToDB(Copy(selector), Copy(predicate));
  const char* mediaName = media_ != nullptr && media_->name != nullptr ? media_->name : "";
  AddCatalogToDB(Copy(catalog), Copy(selector), Copy(mediaName), backupTime, compressed);

  char filesName[kMaxDatabaseNameLength + 1];
  if (MakeFilesName(filesName, catalog, backupTime) != B_OK) return B_ERROR;
  GBackupEvent event;
  event.SetFileListName(filesName);
  event.backupTime = backupTime;
  event.position.mediaNumber = mediaNumber;
  event.position.offset = position;
  Report((std::string("Backup event: ") + event.fileListName).c_str());
  uint8 flat[GBackupEvent::kFlatSize];
  event.Flatten(flat);
  // A failed write is only reported to the listener; the set goes on and its file list is still
  // built.
  if (events_->WriteItem(event.fileListName, flat, sizeof(flat)) != B_OK && listener_ != nullptr)
    listener_->ShowEventsWriteError();

  auto files = std::make_unique<GDatabase>(filesName);
  // Unlike the events database, which collects entries from many sets, the file list is opened
  // with kErase, as it describes this one set.
  if (files->Open(GDatabase::kCreate | GDatabase::kErase) != B_OK) return B_ERROR;
  files_ = std::move(files);
  return B_OK;
}

void CatalogRebuilder::AddRecord(const char* path, uint32 mediaNumber, off_t position) {
  // No file list is open between sets or after a failed BeginSet; records that arrive then are
  // dropped without a report.
  if (!files_) return;
  Report(path);
  GFileEntry entry;
  entry.mediaNumber = mediaNumber;
  entry.offset = position;
  uint8 flat[GFileEntry::kFlatSize];
  entry.Flatten(flat);
  files_->WriteItem(path, flat, sizeof(flat));
}

void CatalogRebuilder::EndSet() {
  if (files_) files_->Close();
  files_.reset();
}

// Blocks while the listener is paused, asking again every 100 milliseconds. Cancelling also ends a
// pause, so a paused run can be stopped. Without a listener the answer is always false.
bool CatalogRebuilder::ShouldStop() {
  if (listener_ == nullptr) return false;
  while (listener_->IsPaused() && !listener_->IsCancelled()) snooze(kPausePoll);
  return listener_->IsCancelled();
}

status_t CatalogRebuilder::Finish(uint32 mediaNumber) {
  EndSet();
  if (events_) events_->Close();
  events_.reset();
  // The medium's number is updated only when a catalog was found, so a medium without backup sets
  // keeps its entry.
  if (FoundCatalog() && media_ != nullptr) SetMediaMediaNumber(media_, mediaNumber, 0);
  return B_OK;
}

// Closes the same databases as Finish but leaves the medium's number alone, since the scan did not
// reach its end.
void CatalogRebuilder::Abandon() {
  EndSet();
  if (events_) events_->Close();
  events_.reset();
}
