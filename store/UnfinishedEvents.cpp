/*
 * Keeps the marks of one catalog's runs as records of a small database, and uses that same file as
 * the lock. The lock calls go through OpenLock, which opens the file when it is first needed and
 * again after Release. Mark, Unmark and List open the database anew for each call, so two objects
 * for one catalog meet only in the file. A name that could not be built leaves name_ empty, which
 * the lock and write calls refuse and List reads as no marks.
 */
#include "store/UnfinishedEvents.h"

#include <cstdlib>

#include "platform/Entry.h"
#include "platform/Errors.h"
#include "platform/Path.h"
#include "platform/StorageDefs.h"
#include "store/DatabaseNames.h"
#include "store/GDatabase.h"

UnfinishedEvents::UnfinishedEvents(const char* catalog) {
  char name[B_FILE_NAME_LENGTH];
  if (MakeUnfinishedName(name, catalog) == B_OK) name_ = name;
}

status_t UnfinishedEvents::OpenLock() {
  if (lockOpen_) return B_OK;
  if (name_.empty()) return B_BAD_VALUE;
  const char* root = GDatabase::Root();
  if (root == nullptr) return B_NO_INIT;
  BPath path(root, name_.c_str());
  status_t status = path.InitCheck();
  if (status == B_OK) status = lock_.Open(path.Path());
  lockOpen_ = status == B_OK;
  return status;
}

status_t UnfinishedEvents::TryHoldAlone() {
  status_t status = OpenLock();
  return status == B_OK ? lock_.TryExclusive() : status;
}

status_t UnfinishedEvents::HoldShared() {
  status_t status = OpenLock();
  return status == B_OK ? lock_.Share() : status;
}

status_t UnfinishedEvents::Mark(const GBackupEvent& event) {
  if (name_.empty()) return B_BAD_VALUE;
  GDatabase marks(name_.c_str());
  status_t status = marks.Open(GDatabase::kCreate);
  if (status != B_OK) return status;
  uint8 bytes[GBackupEvent::kFlatSize];
  event.Flatten(bytes);
  status = marks.WriteItem(event.fileListName, bytes, sizeof(bytes));
  // Close runs even after a failed write, but its own failure counts only when the write
  // succeeded, so the first error is the one returned. The sync follows only when both went well.
  status_t closed = marks.Close();
  if (status == B_OK) status = closed;
  return status == B_OK ? GDatabase::SyncFile(name_.c_str()) : status;
}

status_t UnfinishedEvents::Unmark(const char* fileListName) {
  if (name_.empty()) return B_BAD_VALUE;
  GDatabase marks(name_.c_str());
  status_t status = marks.Open(GDatabase::kCreate);
  if (status != B_OK) return status;
  status = marks.RemoveItem(fileListName);
  if (status == B_ENTRY_NOT_FOUND) status = B_OK;
  status_t closed = marks.Close();
  if (status == B_OK) status = closed;
  return status == B_OK ? GDatabase::SyncFile(name_.c_str()) : status;
}

status_t UnfinishedEvents::List(std::vector<GBackupEvent>* events) {
  events->clear();
  if (name_.empty()) return B_OK;  // such a catalog never ran
  const char* root = GDatabase::Root();
  if (root == nullptr) return B_NO_INIT;
  // The lock's file is made empty; marks make it a database.
  BPath path(root, name_.c_str());
  off_t size = 0;
  // A file that is missing and one that is still empty both mean that nothing is marked, so
  // neither is opened as a database.
  if (path.InitCheck() != B_OK || BEntry(path.Path()).GetSize(&size) != B_OK || size == 0)
    return B_OK;
  GDatabase marks(name_.c_str());
  status_t status = marks.Open(GDatabase::kReadOnly);
  if (status != B_OK) return status;
  status = marks.Iter();
  while (status == B_OK) {
    void* data = nullptr;
    long length = 0;
    // Only the value is wanted, so no key is asked for. The walk ends with B_ENTRY_NOT_FOUND,
    // which the last line turns into B_OK; after another failure the events read so far stay in
    // the vector.
    status = marks.Next(nullptr, &data, &length);
    if (status != B_OK) break;
    GBackupEvent event;
    status_t read = GBackupEvent::Unflatten(data, static_cast<size_t>(length), &event);
    free(data);
    if (read != B_OK) {
      status = read;
      break;
    }
    events->push_back(event);
  }
  // Read-only: closing it has nothing to write out.
  (void)marks.Close();
  return status == B_ENTRY_NOT_FOUND ? B_OK : status;
}
