/*
 * Finds one database, opens it read-only and prints its keys. RunEntryLister takes the folder from
 * the argument's path, or from the user's settings directory when the argument is a bare name,
 * makes it the database root and leaves the walk to ListKeys. Headings and errors are kept apart
 * from the keys, so the output can be piped on as a plain list.
 */
#include "tools/EntryLister.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Errors.h"
#include "platform/FindDirectory.h"
#include "platform/Path.h"
#include "store/GDatabase.h"

namespace {

const char kDefaultFolder[] = "Tandro Backup Settings";

// A short read gives the count of bytes read instead of an error.
std::string ReasonOf(status_t status) {
  // Error codes are negative, so a positive status can only be a byte count: 5 gives "a record
  // stops after 5 bytes".
  if (status > 0) return "a record stops after " + std::to_string(status) + " bytes";
  return status_string(status);
}

void PrintUsage(FILE* err) {
  fprintf(err, "Usage: entrylister db_file\n\n");
  fprintf(err, "You can either supply a path to db_file or not. entrylister knows\n");
  fprintf(err, "where Vesk's databases are located.\n\n");
  fprintf(err,
          "Be aware that entrylister only understands the databases in the\n"
          "settings folder '~/.config/Tandro Backup Settings'\n"
          "($XDG_CONFIG_HOME/Tandro Backup Settings when that is set)\n\n");
  fprintf(err, "Example: entrylister catalogs.db\n");
}

// Prints every key; 0, or 1 after saying what went wrong (a walk that
// stops short of the end, keys that could not be written).
int ListKeys(GDatabase& database, const char* shownName, FILE* out, FILE* err) {
  if (database.Iter() != B_OK) {
    fprintf(err, "Error setting up iterator\n");
    return 1;
  }
  fprintf(err, "Iterating over file: \"%s\"\n", shownName);
  status_t status = B_OK;
  for (;;) {
    char* key = nullptr;
    void* data = nullptr;
    long size = 0;
    status = database.Next(&key, &data, &size);
    if (status != B_OK) break;
    fprintf(out, "%s\n", key);
    // Both pointers are the caller's to free for each record, including the data, which is not
    // printed.
    free(key);
    free(data);
  }
  // B_ENTRY_NOT_FOUND is the normal end of the walk. After another status, the keys already
  // printed stay printed.
  if (status != B_ENTRY_NOT_FOUND) {
    fprintf(err, "Error reading database %s: %s\n", shownName, ReasonOf(status).c_str());
    return 1;
  }
  // Output is buffered, so a full disk may show only when it is flushed; ferror also catches a
  // write that failed earlier.
  if (fflush(out) != 0 || ferror(out)) {
    fprintf(err, "Error writing the keys: %s\n", strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

int RunEntryLister(int argc, const char* const* argv, FILE* out, FILE* err) {
  if (argc != 2) {
    PrintUsage(err);
    return 1;
  }
  // The tool starts from an unset database root, as a fresh process does.
  GDatabase::ForgetRoot();
  const char* argument = argv[1];
  const char* slash = strrchr(argument, '/');

  if (slash != nullptr) {
    // "/tmp/x/a.db" splits into "/tmp/x" and "a.db". For "/name" the folder part is empty, and the
    // error message still reads "/name".
    std::string folder(argument, size_t(slash - argument));
    const char* name = slash + 1;
    GDatabase database(name);
    // The order matters: Open runs only once Initialize has set the root that it looks in.
    if (GDatabase::Initialize(folder.c_str()) != B_OK ||
        database.Open(GDatabase::kReadOnly) != B_OK) {
      fprintf(err, "Error opening database %s/%s\n", folder.c_str(), name);
      return 1;
    }
    return ListKeys(database, name, out, err);
  }

  // A name without a slash is looked up in the settings folder, not in the current directory.
  BPath folder;
  if (find_directory(B_USER_SETTINGS_DIRECTORY, &folder) != B_OK) {
    fprintf(err, "Error finding B_USER_SETTINGS_DIRECTORY\n");
    return 1;
  }
  if (folder.Append(kDefaultFolder) != B_OK) {
    fprintf(err, "Error finding database directory (~/.config/Tandro Backup Settings)\n");
    return 1;
  }
  GDatabase database(argument);
  if (GDatabase::Initialize(folder) != B_OK || database.Open(GDatabase::kReadOnly) != B_OK) {
    fprintf(err, "Error opening database %s\n", argument);
    return 1;
  }
  return ListKeys(database, argument, out, err);
}
