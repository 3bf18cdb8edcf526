// Storing and loading the records of "catalogs.db", "selectors.db" and
// "media.db": a record's stored form is its deep archive, flattened, under
// its name. Each function opens the database it needs for its one change.
#pragma once

#include "platform/Archivable.h"
#include "platform/SupportDefs.h"

class GCatalog;
class GMedia;

inline constexpr const char* kCatalogsDatabase = "catalogs.db";
inline constexpr const char* kSelectorsDatabase = "selectors.db";
inline constexpr const char* kMediaDatabase = "media.db";

class GDatabase;

// Writes the record's stored form under key into an open database
// (archive, flatten, WriteItem); the first failing step's status.
[[nodiscard]] status_t StoreRecord(GDatabase& database, const char* key, const BArchivable& record);

// Reads key from the named database (opened read-only) and rebuilds the
// object; null when the database, the item or the archive fails.
BArchivable* LoadArchivable(const char* databaseName, const char* key);

template <typename T>
T* LoadRecord(const char* databaseName, const char* key) {
  BArchivable* object = LoadArchivable(databaseName, key);
  T* record = dynamic_cast<T*>(object);
  if (record == nullptr) delete object;
  return record;
}

// Builds a catalog (no volumes, no verify) from the three strings, taking
// them over, and writes it into "catalogs.db" (created when missing; a
// damaged one is moved aside and a new one made). -1 when a string is null
// (nothing is taken over then).
status_t AddCatalogToDB(char* name, char* selector, char* media, long lastBackupTime,
                        bool useCompression);
// The same for a selector without filter directories, in "selectors.db".
status_t AddSelectorToDB(char* name, char* predicate);
// Set the field and rewrite the record in its existing database. 0 when
// there is nothing to rewrite (no record, no database); otherwise the status
// of the rewrite, so that a caller can say when a run's bookkeeping is lost.
status_t SetCatalogBackupTime(GCatalog* catalog, long time);
status_t SetMediaMediaNumber(GMedia* media, unsigned long mediaNumber, unsigned long lastBlock);

// Deletes a list entry that is a record (GCatalog, GMedia, SelectorListItem,
// VolumeInformation, FileListItem), for DoForEach; ignores null.
void BListDeleter(void* item);
