/*
 * Moves whole lists of records between a database and memory. Load unflattens each archive into an
 * object and keeps those that Holds accepts and NameOf can name; Save erases the database and
 * stores the given records again under those names. A list that is loaded, edited and saved
 * therefore replaces the old contents completely. Classes are told apart by dynamic_cast, not by a
 * stored tag.
 */
#include "app/ui/RecordFamily.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Message.h"
#include "store/DamageNotice.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"
#include "store/SelectorListItem.h"
#include "store/VolumeInformation.h"

const char* RecordFamily::DatabaseName() const {
  switch (kind_) {
    case kCatalogs:
      return kCatalogsDatabase;
    case kMedia:
      return kMediaDatabase;
    case kSelectors:
      return kSelectorsDatabase;
  }
  // Reached only if kind_ holds a value outside the enum.
  return kCatalogsDatabase;
}

bool RecordFamily::Holds(const BArchivable* record) const {
  switch (kind_) {
    case kCatalogs:
      return dynamic_cast<const GCatalog*>(record) != nullptr;
    case kMedia:
      return dynamic_cast<const GMedia*>(record) != nullptr;
    case kSelectors:
      return dynamic_cast<const SelectorListItem*>(record) != nullptr;
  }
  return false;
}

const char* RecordFamily::NameOf(const BArchivable* record) {
  if (auto catalog = dynamic_cast<const GCatalog*>(record)) return catalog->name;
  if (auto media = dynamic_cast<const GMedia*>(record)) return media->name;
  if (auto selector = dynamic_cast<const SelectorListItem*>(record)) return selector->name;
  if (auto volume = dynamic_cast<const VolumeInformation*>(record)) return volume->name;
  // A null record ends here too, since dynamic_cast of null gives null.
  return nullptr;
}

std::vector<BArchivable*> RecordFamily::Load() const {
  std::vector<BArchivable*> records;
  GDatabase database(DatabaseName());
  if (database.Open(GDatabase::kReadOnly) == B_OK && database.Iter() == B_OK) {
    void* data = nullptr;
    long size = 0;
    status_t walked;
    // The key is not asked for, because the name is read from the record itself.
    while ((walked = database.Next(nullptr, &data, &size)) == B_OK) {
      BMessage archive;
      status_t status = archive.Unflatten(static_cast<const char*>(data), size_t(size));
      // Each block belongs to the caller. It is freed before the status check, so that skipping a
      // bad archive leaks nothing.
      free(data);
      data = nullptr;
      if (status != B_OK) continue;
      BArchivable* record = instantiate_object(&archive);
      if (record != nullptr && Holds(record) && NameOf(record) != nullptr) {
        records.push_back(record);
      } else {
        // Takes objects of another class or without a name; deleting null, when nothing could be
        // instantiated, does nothing.
        delete record;
      }
    }
    // A walk cut short by damage: what follows it is not in the list, so
    // the save that rewrites the database keeps the file aside first.
    if (walked != B_ENTRY_NOT_FOUND) DamageNotice::Note(DatabaseName(), "");
  }
  // Also applies when the database could not be opened, so a selector list is never empty.
  if (kind_ == kSelectors && records.empty()) {
    records.push_back(new SelectorListItem(strdup("all files"), strdup("name == *")));
  }
  return records;
}

status_t RecordFamily::Save(const std::vector<BArchivable*>& records) const {
  GDatabase database(DatabaseName());
  // Opening already erases, so a record missing from the vector is gone afterwards.
  status_t status = database.Open(GDatabase::kCreate | GDatabase::kErase);
  if (status != B_OK) return status;
  status_t result = B_OK;
  for (const BArchivable* record : records) {
    const char* name = NameOf(record);
    // A nameless record has no key to be stored under; it is skipped and does not count as a
    // failure.
    if (name == nullptr) continue;
    status = StoreRecord(database, name, *record);
    // The first failure is kept while later records are still tried: OK, error A, error B returns
    // A.
    if (status != B_OK && result == B_OK) result = status;
  }
  status = database.Close();
  // The status of Close matters only when no store has failed.
  return result != B_OK ? result : status;
}

std::vector<std::string> RecordFamily::Keys(const char* databaseName) {
  std::vector<std::string> keys;
  GDatabase database(databaseName);
  if (database.Open(GDatabase::kReadOnly) != B_OK || database.Iter() != B_OK) return keys;
  char* key = nullptr;
  void* data = nullptr;
  long size = 0;
  while (database.Next(&key, &data, &size) == B_OK) {
    if (key != nullptr) keys.push_back(key);
    free(key);
    free(data);
    // Reset so that a stale pointer cannot be freed twice should Next leave one unset.
    key = nullptr;
    data = nullptr;
  }
  return keys;
}
