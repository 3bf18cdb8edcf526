/*
 * Converts the facts of a backup run to and from a fixed 48-byte record and keeps that record in a
 * database named after the catalog. Store flattens the facts and writes them under the event's
 * name; Load reads the bytes back and lets Unflatten check them before it fills the caller's
 * struct. Both get the database name from MakeDatabaseName first and stop if it is refused.
 */
#include "store/RunFacts.h"

#include <cstdlib>
#include <cstring>

#include "platform/Errors.h"
#include "platform/StorageDefs.h"
#include "store/GDatabase.h"

namespace {

// Writes the low byte first, whatever the host's byte order: 0x0102 with width 4 becomes 02 01 00
// 00.
void Put(uint8* bytes, int offset, uint64 value, int width) {
  for (int i = 0; i < width; i++) bytes[offset + i] = uint8(value >> (8 * i));
}

uint64 Get(const uint8* bytes, int offset, int width) {
  uint64 value = 0;
  // Starts at the highest byte, so each shift makes room for the next lower one and undoes Put.
  for (int i = width - 1; i >= 0; i--) value = value << 8 | bytes[offset + i];
  return value;
}

}  // namespace

void RunFacts::Flatten(uint8 bytes[kFlatSize]) const {
  // Bytes 6, 7 and 44 to 47 belong to no field; clearing them keeps equal facts equal byte for
  // byte.
  memset(bytes, 0, kFlatSize);
  Put(bytes, 0, kVersion, 4);
  bytes[4] = kind;
  bytes[5] = ending;
  Put(bytes, 8, uint64(files), 8);
  // The parameter hides the field of the same name, hence this->.
  Put(bytes, 16, uint64(this->bytes), 8);
  Put(bytes, 24, uint64(mediumSize), 8);
  Put(bytes, 32, uint32(warnings), 4);
  Put(bytes, 36, uint32(errors), 4);
  Put(bytes, 40, uint32(elapsed), 4);
}

status_t RunFacts::Unflatten(const void* data, size_t size, RunFacts* facts) {
  if (data == nullptr || facts == nullptr || size != kFlatSize) return B_BAD_DATA;
  const uint8* bytes = static_cast<const uint8*>(data);
  // Checked before the first assignment, so refused data leaves facts as it was. kFull and
  // kUnfinished are the highest values of their enums; a new kind or ending must move these
  // bounds.
  if (Get(bytes, 0, 4) != kVersion || bytes[4] > kFull || bytes[5] > kUnfinished) return B_BAD_DATA;
  facts->kind = bytes[4];
  facts->ending = bytes[5];
  facts->files = int64(Get(bytes, 8, 8));
  facts->bytes = int64(Get(bytes, 16, 8));
  facts->mediumSize = int64(Get(bytes, 24, 8));
  facts->warnings = int32(Get(bytes, 32, 4));
  facts->errors = int32(Get(bytes, 36, 4));
  facts->elapsed = int32(Get(bytes, 40, 4));
  return B_OK;
}

const char* RunFacts::EndingText() const {
  switch (ending) {
    case kCanceled:
      return "cancelled";
    case kFailed:
      return "failed";
    case kUnfinished:
      return "not finished";
    default:
      return "finished";
  }
}

status_t RunFacts::MakeDatabaseName(char* buffer, const char* catalog) {
  if (buffer == nullptr || catalog == nullptr) return B_BAD_VALUE;
  std::string name = std::string(catalog) + " runs.db";
  // The buffer must hold B_FILE_NAME_LENGTH bytes; a name of exactly that length is refused
  // because the terminating null needs one.
  if (name.size() >= B_FILE_NAME_LENGTH) return B_NAME_TOO_LONG;
  memcpy(buffer, name.c_str(), name.size() + 1);
  return B_OK;
}

status_t RunFacts::Store(const char* catalog, const char* event, const RunFacts& facts) {
  char name[B_FILE_NAME_LENGTH];
  status_t status = MakeDatabaseName(name, catalog);
  if (status != B_OK) return status;
  GDatabase database(name);
  status = database.Open(GDatabase::kCreate);
  if (status != B_OK) return status;
  uint8 bytes[kFlatSize];
  facts.Flatten(bytes);
  status = database.WriteItem(event, bytes, sizeof(bytes));
  status_t closed = database.Close();
  // The database is closed even after a failed write, and the write's error takes precedence over
  // that of Close.
  return status != B_OK ? status : closed;
}

status_t RunFacts::Load(const char* catalog, const char* event, RunFacts* facts) {
  char name[B_FILE_NAME_LENGTH];
  status_t status = MakeDatabaseName(name, catalog);
  if (status != B_OK) return status;
  GDatabase database(name);
  status = database.Open(GDatabase::kReadOnly);
  // A failure to open, whatever its cause, is reported as facts that do not exist.
  if (status != B_OK) return B_ENTRY_NOT_FOUND;
  void* data = nullptr;
  long size = 0;
  status = database.ReadItem(event, &data, &size);
  if (status == B_NAME_NOT_FOUND) status = B_ENTRY_NOT_FOUND;  // the run left none
  if (status == B_OK) status = Unflatten(data, size_t(size), facts);
  // data is still null if the read supplied nothing, and free accepts that.
  free(data);
  (void)database.Close();  // read-only
  return status;
}
