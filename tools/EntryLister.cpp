#include "tools/EntryLister.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/FindDirectory.h"
#include "platform/Path.h"
#include "store/GDatabase.h"

namespace {

const char kDefaultFolder[] = "Tandro Backup Settings";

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

void ListKeys(GDatabase& database, const char* shownName, FILE* out, FILE* err) {
  if (database.Iter() != B_OK) {
    fprintf(err, "Error setting up iterator\n");
    return;
  }
  fprintf(err, "Iterating over file: \"%s\"\n", shownName);
  for (;;) {
    char* key = nullptr;
    void* data = nullptr;
    long size = 0;
    if (database.Next(&key, &data, &size) != B_OK) break;
    fprintf(out, "%s\n", key);
    free(key);
    free(data);
  }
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
    std::string folder(argument, size_t(slash - argument));
    const char* name = slash + 1;
    GDatabase database(name);
    if (GDatabase::Initialize(folder.c_str()) != B_OK ||
        database.Open(GDatabase::kReadOnly) != B_OK) {
      fprintf(err, "Error opening database %s/%s\n", folder.c_str(), name);
      return 0;
    }
    ListKeys(database, name, out, err);
    return 0;
  }

  BPath folder;
  if (find_directory(B_USER_SETTINGS_DIRECTORY, &folder) != B_OK) {
    fprintf(err, "Error finding B_USER_SETTINGS_DIRECTORY\n");
    return 0;
  }
  if (folder.Append(kDefaultFolder) != B_OK) {
    fprintf(err, "Error finding database directory (~/.config/Tandro Backup Settings)\n");
    return 0;
  }
  GDatabase database(argument);
  if (GDatabase::Initialize(folder) != B_OK || database.Open(GDatabase::kReadOnly) != B_OK) {
    fprintf(err, "Error opening database %s\n", argument);
    return 0;
  }
  ListKeys(database, argument, out, err);
  return 0;
}
