#include "tools/EntryLister.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "store/GDatabase.h"

namespace {

const char kDefaultFolder[] = "Tandro Backup Settings";

void PrintUsage(FILE* err) {
  fprintf(err, "Usage: entrylister db_file\n\n");
  fprintf(err, "You can either supply a path to db_file or not. entrylister knows\n");
  fprintf(err, "where Vesk's databases are located.\n\n");
  fprintf(err,
          "Be aware that entrylister only understands the databases in the\n"
          "Vesk Settings directory '/boot/home/config/settings/Vesk Settings'\n\n");
  fprintf(err, "Example: entrylister catalogs.db\n");
}

// The user settings directory: $XDG_CONFIG_HOME when it is an absolute path,
// else ~/.config. False when neither can be found.
bool FindUserSettingsDirectory(std::string* directory) {
  const char* config = getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    *directory = config;
    return true;
  }
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    struct passwd* user = getpwuid(getuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/') return false;
  *directory = std::string(home) + "/.config";
  return true;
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
    GDatabase::Initialize(folder.c_str());
    GDatabase database(name);
    if (database.Open(GDatabase::kReadOnly) != B_OK) {
      fprintf(err, "Error opening database %s/%s\n", folder.c_str(), name);
      return 0;
    }
    ListKeys(database, name, out, err);
    return 0;
  }

  std::string settings;
  if (!FindUserSettingsDirectory(&settings)) {
    fprintf(err, "Error finding B_USER_SETTINGS_DIRECTORY\n");
    return 0;
  }
  std::string folder = settings + "/" + kDefaultFolder;
  if (folder.size() >= PATH_MAX) {
    fprintf(err, "Error finding database directory (/boot/home/config/settings/Vesk Settings)\n");
    return 0;
  }
  GDatabase::Initialize(folder.c_str());
  GDatabase database(argument);
  if (database.Open(GDatabase::kReadOnly) != B_OK) {
    fprintf(err, "Error opening database %s\n", argument);
    return 0;
  }
  ListKeys(database, argument, out, err);
  return 0;
}
