/*
 * Moves records between live objects and their databases. Saving archives the object, flattens the
 * archive and writes the bytes under the record's name; loading runs the same steps backwards and
 * lets the class name in the archive choose the type to build. The Add functions may create a
 * database, while the Set functions change a record already in memory and rewrite it whole.
 */
#include "store/RecordStore.h"

#include <cstdlib>
#include <string>

#include "platform/Message.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/SelectorListItem.h"

status_t StoreRecord(GDatabase& database, const char* key, const BArchivable& record) {
  BMessage archive;
  status_t status = record.Archive(&archive, true);
  if (status != B_OK) return status;
  std::string flat;
  status = archive.Flatten(&flat);
  if (status != B_OK) return status;
  return database.WriteItem(key, flat.data(), long(flat.size()));
}

BArchivable* LoadArchivable(const char* databaseName, const char* key) {
  if (key == nullptr) return nullptr;
  GDatabase database(databaseName);
  if (database.Open(GDatabase::kReadOnly) != B_OK) return nullptr;
  void* data = nullptr;
  long size = 0;
  if (database.ReadItem(key, &data, &size) != B_OK) return nullptr;
  BMessage archive;
  status_t status = archive.Unflatten(static_cast<const char*>(data), size_t(size));
  // Released before the status is looked at, so a failed Unflatten does not leak the buffer.
  free(data);
  if (status != B_OK) return nullptr;
  // The caller owns the new object; LoadRecord deletes it if its type is not the wanted one.
  return instantiate_object(&archive);
}

namespace {

status_t AddRecordToDB(const char* databaseName, const char* key, const BArchivable& record) {
  GDatabase database(databaseName);
  status_t status = database.Open(GDatabase::kCreate);
  // A damaged database went aside (and was noted); a new one takes its place.
  if (status == B_DATABASE_MOVED_ASIDE) status = database.Open(GDatabase::kCreate);
  // Catches a failure of either open; the second attempt is not repeated.
  if (status != B_OK) return status;
  return StoreRecord(database, key, record);
}

}  // namespace

status_t AddCatalogToDB(char* name, char* selector, char* media, long lastBackupTime,
                        bool useCompression) {
  if (name == nullptr || selector == nullptr || media == nullptr) return -1;
  GCatalog catalog(name, selector, media, new MList<VolumeInformation*>);
  catalog.lastBackupTime = static_cast<int32>(lastBackupTime);
  catalog.useCompression = useCompression;
  catalog.verifyAfterBackup = false;
  return AddRecordToDB(kCatalogsDatabase, catalog.name, catalog);
}

status_t AddSelectorToDB(char* name, char* predicate) {
  if (name == nullptr || predicate == nullptr) return -1;
  SelectorListItem selector(name, predicate);
  return AddRecordToDB(kSelectorsDatabase, selector.name, selector);
}

status_t SetCatalogBackupTime(GCatalog* catalog, long time) {
  if (catalog == nullptr || catalog->name == nullptr) return 0;
  GDatabase database(kCatalogsDatabase);
  // Returns before the field is touched, so without a database the object in memory keeps its old
  // time.
  if (database.Open(0) != B_OK) return 0;
  catalog->lastBackupTime = static_cast<int32>(time);
  status_t status = StoreRecord(database, catalog->name, *catalog);
  // Closed by hand rather than left to the destructor, so that a failing close can be reported. If
  // the write failed too, its status wins.
  status_t closed = database.Close();
  return status != B_OK ? status : closed;
}

status_t SetMediaMediaNumber(GMedia* media, unsigned long mediaNumber, unsigned long lastBlock) {
  if (media == nullptr || media->name == nullptr) return 0;
  GDatabase database(kMediaDatabase);
  if (database.Open(0) != B_OK) return 0;
  media->mediaNumber = static_cast<uint32>(mediaNumber);
  // Has to be cleared along with setting the block: the archive constructor zeroes lastBlock while
  // this flag is set, so a stored 77 would load as 0.
  media->startFresh = false;
  media->lastBlock = static_cast<uint32>(lastBlock);
  status_t status = StoreRecord(database, media->name, *media);
  status_t closed = database.Close();
  return status != B_OK ? status : closed;
}

// The cast from void* adjusts nothing, so the pointer must be the address of the BArchivable part.
// The virtual destructor then runs the cleanup of the actual class.
void BListDeleter(void* item) { delete static_cast<BArchivable*>(item); }
