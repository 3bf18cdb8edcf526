// Fuzz target: a database file of the item store, opened read-only the way
// entrylister and the restore dialog read one, then read-write the way a
// backup adds to one. Every item is looked up, walked and read as the
// record kinds the store keeps (archives, events, file-list entries); a
// read-only open leaves the file as it was; a database opened for writing
// takes a new item that reads back after reopening.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzScratch.h"
#include "platform/Archivable.h"
#include "platform/Message.h"
#include "store/GBackupEvent.h"
#include "store/GDatabase.h"
#include "store/GFileEntry.h"

namespace {

constexpr const char* kName = "case.db";
constexpr const char* kFreshKey = "fuzz key";
// A walk meets every occupied slot once; no input here holds more items.
constexpr size_t kMostItems = 1 << 20;

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void ReadAsRecords(const void* data, long size) {
  GBackupEvent event;
  GBackupEvent::Unflatten(data, size_t(size), &event);
  GFileEntry entry;
  GFileEntry::Unflatten(data, size_t(size), &entry);
  BMessage archive;
  if (archive.Unflatten(static_cast<const char*>(data), size_t(size)) == B_OK)
    delete instantiate_object(&archive);
}

// Walks the open database; the keys met, each looked up again.
std::vector<std::string> WalkAndLookUp(GDatabase* db) {
  std::vector<std::string> keys;
  if (db->Iter() != B_OK) return keys;
  for (;;) {
    char* key = nullptr;
    void* data = nullptr;
    long size = -1;
    if (db->Next(&key, &data, &size) != B_OK) {
      if (key != nullptr || data != nullptr) abort();
      break;
    }
    if (key == nullptr || data == nullptr || size < 0) abort();
    if (keys.size() >= kMostItems) abort();
    ReadAsRecords(data, size);
    keys.push_back(key);
    free(key);
    free(data);
  }
  for (const std::string& key : keys) {
    void* data = nullptr;
    long size = -1;
    status_t status = db->ReadItem(key.c_str(), &data, &size);
    if (status == B_OK ? data == nullptr || size < 0 : data != nullptr) abort();
    free(data);
  }
  return keys;
}

// The read-write round: a new item, a grown one and a removal, then the
// new item read back after reopening. A write into a damaged file may be
// refused; what was written must read back.
void WriteAndReopen(GDatabase* db, const std::vector<std::string>& keys) {
  if (db->WriteItem(kFreshKey, "fresh", 5) != B_OK) return;
  if (!keys.empty() && keys.front() != kFreshKey && keys.back() != kFreshKey) {
    status_t grown = db->WriteItem(keys.front().c_str(), "grown beyond what it held", 25);
    status_t removed = db->RemoveItem(keys.back().c_str());
    if (grown > 0 || removed > 0) abort();
  }
  if (db->Close() != B_OK) abort();
  if (db->Open(GDatabase::kReadOnly) != B_OK) abort();
  void* value = nullptr;
  long length = 0;
  if (db->ReadItem(kFreshKey, &value, &length) != B_OK) abort();
  if (length != 5 || memcmp(value, "fresh", 5) != 0) abort();
  free(value);
  WalkAndLookUp(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzScratch& scratch = FuzzScratch::Shared();
  static const bool rooted = (scratch.UseAsItemStoreRoot("settings"), true);
  (void)rooted;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string relative = std::string("settings/") + kName;
  if (!scratch.WriteFile(relative, data, size)) abort();
  {
    GDatabase db(kName);
    if (db.Open(GDatabase::kReadOnly) == B_OK) {
      WalkAndLookUp(&db);
      if (db.Close() != B_OK) abort();
      if (Contents(scratch.File(relative)) != input) abort();
    }
  }
  {
    GDatabase db(kName);
    if (db.Open(0) == B_OK) WriteAndReopen(&db, WalkAndLookUp(&db));
  }
  scratch.Empty("settings");
  return 0;
}
