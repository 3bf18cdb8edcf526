/*
 * Builds and recognises the names of the files that belong to one catalog, and removes its old
 * databases from the database root. The names with a fixed suffix come from one shared helper,
 * while a file-list name is formatted from a run's start time; both ways refuse a bad catalog
 * first and leave the buffer with either a whole name or "". The recogniser reverses the file-list
 * format, and the removal relies on it to tell this catalog's lists from those of a catalog whose
 * name merely begins the same way.
 */
#include "store/DatabaseNames.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/Directory.h"
#include "platform/Entry.h"
#include "store/GDatabase.h"

namespace {

const char kEventsSuffix[] = " events.db";
const char kFreshEventsSuffix[] = " events.db.fresh";
const char kLockSuffix[] = " lock";
const char kUnfinishedSuffix[] = " unfinished.db";
// The longest time stamp of a four-digit year: " 12-31-9999:23:59:59.db".
constexpr size_t kLongestStampLength = 23;

status_t CheckCatalog(const char* catalog) {
  if (catalog == nullptr || strchr(catalog, '/') != nullptr) return B_BAD_VALUE;
  return B_OK;
}

status_t Finish(char* buffer, int length) {
  // The length is what snprintf reports: negative on an encoding error, otherwise the length of
  // the full name even if the output was cut. So 255 passes and 256 is refused.
  if (length < 0 || size_t(length) > kMaxDatabaseNameLength) {
    buffer[0] = '\0';
    return B_NAME_TOO_LONG;
  }
  return B_OK;
}

// Digits, at least one (minDigits) and at most maxDigits; advances text.
bool SkipDigits(const char*& text, int minDigits, int maxDigits) {
  int count = 0;
  while (isdigit(static_cast<unsigned char>(*text)) && count < maxDigits) {
    text++;
    count++;
  }
  // One digit too many fails the match: in a two-digit field "091" stops after "09" and is refused
  // because of the "1".
  return count >= minDigits && !isdigit(static_cast<unsigned char>(*text));
}

bool Skip(const char*& text, char expected) {
  if (*text != expected) return false;
  text++;
  return true;
}

status_t MakeSuffixedName(char* buffer, const char* catalog, const char* suffix) {
  if (buffer == nullptr) return B_BAD_VALUE;
  // Cleared before the checks so that every later refusal leaves an empty name.
  buffer[0] = '\0';
  status_t status = CheckCatalog(catalog);
  if (status != B_OK) return status;
  char name[kMaxDatabaseNameLength + 1];
  int length = snprintf(name, sizeof name, "%s%s", catalog, suffix);
  status = Finish(buffer, length);
  if (status == B_OK) memcpy(buffer, name, size_t(length) + 1);
  return status;
}

}  // namespace

status_t MakeEventsName(char* buffer, const char* catalog) {
  return MakeSuffixedName(buffer, catalog, kEventsSuffix);
}

status_t MakeUnfinishedName(char* buffer, const char* catalog) {
  return MakeSuffixedName(buffer, catalog, kUnfinishedSuffix);
}

status_t MakeFreshEventsName(char* buffer, const char* catalog) {
  return MakeSuffixedName(buffer, catalog, kFreshEventsSuffix);
}

status_t MakeLockName(char* buffer, const char* catalog) {
  return MakeSuffixedName(buffer, catalog, kLockSuffix);
}

status_t MakeFilesName(char* buffer, const char* catalog, long time) {
  if (buffer == nullptr) return B_BAD_VALUE;
  buffer[0] = '\0';
  status_t status = CheckCatalog(catalog);
  if (status != B_OK) return status;
  time_t seconds = static_cast<time_t>(time);
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) return B_BAD_VALUE;
  char name[kMaxDatabaseNameLength + 1];
  // struct tm counts months from 0 and years from 1900. Only minutes and seconds are padded, so
  // nine o'clock gives "9:00:00". A change of format here must be matched in IsFileListNameOf, or
  // DeleteOldDBs no longer finds the lists.
  int length =
      snprintf(name, sizeof name, "%s %d-%d-%d:%d:%.2d:%.2d.db", catalog, local.tm_mon + 1,
               local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  status = Finish(buffer, length);
  if (status == B_OK) memcpy(buffer, name, size_t(length) + 1);
  return status;
}

status_t CheckCatalogName(const char* catalog) {
  status_t status = CheckCatalog(catalog);
  if (status != B_OK) return status;
  size_t length = strlen(catalog);
  // The stamp is the longest suffix, 23 characters against 16 for the fresh events name, so 232
  // characters pass (232 + 23 = 255) and 233 fail.
  if (length + strlen(kEventsSuffix) > kMaxDatabaseNameLength ||
      length + kLongestStampLength > kMaxDatabaseNameLength)
    return B_NAME_TOO_LONG;
  return B_OK;
}

bool IsFileListNameOf(const char* name, const char* catalog) {
  if (name == nullptr || catalog == nullptr) return false;
  size_t length = strlen(catalog);
  // The prefix is compared first because only a match proves that name reaches as far as
  // name[length]. "Home Office 3-7-2000:14:05:09.db" passes this line for "Home" but fails next,
  // at the "O" where a digit is due.
  if (strncmp(name, catalog, length) != 0 || name[length] != ' ') return false;
  const char* stamp = name + length + 1;
  // month-day-year:hour:mm:ss.db
  return SkipDigits(stamp, 1, 10) && Skip(stamp, '-') && SkipDigits(stamp, 1, 10) &&
         Skip(stamp, '-') && SkipDigits(stamp, 1, 10) && Skip(stamp, ':') &&
         SkipDigits(stamp, 1, 10) && Skip(stamp, ':') && SkipDigits(stamp, 2, 2) &&
         Skip(stamp, ':') && SkipDigits(stamp, 2, 2) && strcmp(stamp, ".db") == 0;
}

status_t DeleteOldDBs(const char* catalog) { return DeleteOldDBs(catalog, nullptr); }

status_t DeleteOldDBs(const char* catalog, const char* keep) {
  const char* root = GDatabase::Root();
  if (root == nullptr || catalog == nullptr) return 0;
  std::string eventsName = std::string(catalog) + kEventsSuffix;
  std::string unfinishedName = std::string(catalog) + kUnfinishedSuffix;
  std::string runsName = std::string(catalog) + " runs.db";

  BDirectory folder(root);
  if (folder.InitCheck() != B_OK) return 0;
  // Gather first, remove afterwards, so the listing is not disturbed.
  std::vector<BEntry> doomed;
  BEntry entry;
  while (folder.GetNextEntry(&entry, false) == B_OK) {
    char name[B_FILE_NAME_LENGTH];
    if (entry.GetName(name) != B_OK) continue;
    if (eventsName != name && unfinishedName != name && runsName != name &&
        !IsFileListNameOf(name, catalog))
      continue;
    if (entry.IsDirectory()) continue;  // a database is never a folder
    if (keep != nullptr && strcmp(keep, name) == 0) continue;
    doomed.push_back(entry);
  }
  for (BEntry& database : doomed) database.Remove();
  return 0;
}
