/*
 * Finds a standard folder from the environment, falling back to the home folder, and can create
 * it. find_directory picks the source, stores the result in the BPath and only then makes folders,
 * so the path stays set even when creating fails.
 */
#include "platform/FindDirectory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Path.h"

namespace {

status_t HomeDirectory(std::string* home) {
  const char* variable = getenv("HOME");
  // An empty or relative HOME is passed over in favour of the password entry.
  if (variable != nullptr && variable[0] == '/') {
    *home = variable;
    return B_OK;
  }
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // getpwuid_r returns 0 with found left null when the user has no entry, so both are tested. The
  // strings of entry lie in buffer, hence the copy into home before it goes.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      entry.pw_dir == nullptr || entry.pw_dir[0] != '/') {
    return B_ENTRY_NOT_FOUND;
  }
  *home = entry.pw_dir;
  return B_OK;
}

// Makes each missing folder of an absolute path.
status_t MakeFolders(const std::string& path) {
  // The search starts at 1 to skip the leading slash: "/a/b" makes "/a", then "/a/b" once no slash
  // is left.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
    // EEXIST also comes back when a plain file has that name, so the stat after the loop checks
    // that the last one is a folder.
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return status_from_last_errno();
    if (slash == std::string::npos) break;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return status_from_last_errno();
  return S_ISDIR(st.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
}

// The folder an XDG variable names when it holds an absolute path, else the
// home folder's leaf.
status_t XdgFolder(const char* variable, const char* homeLeaf, std::string* folder) {
  const char* value = getenv(variable);
  if (value != nullptr && value[0] == '/') {
    *folder = value;
    return B_OK;
  }
  std::string home;
  status_t status = HomeDirectory(&home);
  if (status != B_OK) return status;
  *folder = home + "/" + homeLeaf;
  return B_OK;
}

}  // namespace

status_t find_directory(directory_which which, BPath* path, bool createIt, BVolume*) {
  if (path == nullptr) return B_BAD_VALUE;
  std::string folder;
  status_t status;
  if (which == B_USER_SETTINGS_DIRECTORY) {
    status = XdgFolder("XDG_CONFIG_HOME", ".config", &folder);
  } else if (which == B_USER_CACHE_DIRECTORY) {
    status = XdgFolder("XDG_CACHE_HOME", ".cache", &folder);
  } else if (which == B_USER_DIRECTORY) {
    status = HomeDirectory(&folder);
  } else {
    return B_BAD_VALUE;
  }
  if (status != B_OK) return status;
  status = path->SetTo(folder.c_str());
  if (status != B_OK) return status;
  // Without createIt the folder may not exist, and B_OK says only that its path is known.
  return createIt ? MakeFolders(path->Path()) : B_OK;
}
