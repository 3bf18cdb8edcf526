#include "jobs/BackupExclusions.h"

#include <cstdlib>
#include <cstring>

#include "platform/File.h"
#include "platform/ProcessIdentity.h"

namespace {

// /proc/swaps is a few lines; anything longer than this is not read.
const off_t kMaxSwapsSize = 1 << 20;

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

// Whether path lies strictly inside folder (folder itself does not).
bool Inside(const std::string& path, const std::string& folder) {
  if (folder.empty())
    return false;
  std::string prefix = folder;
  if (prefix.back() != '/')
    prefix += '/';
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

std::string Leaf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Undoes the kernel's escapes of the file-name column ("\040" for a space).
std::string Unescape(const std::string& field) {
  std::string text;
  for (size_t i = 0; i < field.size(); i++) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' &&
        field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      text += (char)((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

}  // namespace

std::vector<std::string> BackupExclusions::ParseSwaps(const std::string& text) {
  std::vector<std::string> files;
  size_t start = 0;
  bool header = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (header) {  // "Filename Type Size Used Priority"
      header = false;
      continue;
    }
    size_t fieldEnd = line.find_first_of(" \t");
    std::string field = line.substr(0, fieldEnd);
    if (!field.empty())
      files.push_back(Unescape(field));
  }
  return files;
}

void BackupExclusions::Load(const char* swapsPath) {
  swapFiles_.clear();
  BFile swaps(swapsPath, B_READ_ONLY);
  if (swaps.InitCheck() == B_OK) {
    // /proc files report no size: read until the end.
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((off_t)text.size() < kMaxSwapsSize &&
           (got = swaps.Read(buffer, sizeof(buffer))) > 0)
      text.append(buffer, (size_t)got);
    swapFiles_ = ParseSwaps(text);
  }

  const char* dataHome = getenv("XDG_DATA_HOME");
  const char* home = getenv("HOME");
  if (dataHome != nullptr && dataHome[0] == '/')
    userTrash_ = std::string(dataHome) + "/Trash";
  else if (home != nullptr && home[0] == '/')
    userTrash_ = std::string(home) + "/.local/share/Trash";
  else
    userTrash_.clear();
  // The per-volume Trash folders are named by the user id.
  userId_ = (unsigned)current_user_id();
}

std::string BackupExclusions::PathOnVolume(const std::string& path,
                                           const std::string& mountPoint) {
  if (mountPoint.empty() || mountPoint == "/")
    return path;
  if (path == mountPoint)
    return "/";
  if (Inside(path, mountPoint))
    return path.substr(mountPoint.back() == '/' ? mountPoint.size() - 1 : mountPoint.size());
  return path;
}

bool BackupExclusions::InTrash(const std::string& path, const std::string& mountPoint) const {
  if (Inside(path, userTrash_))
    return true;
  // The volume's own Trash folders: <mount>/.Trash-<uid> and <mount>/.Trash/<uid>.
  std::string top = mountPoint.empty() || mountPoint == "/" ? "" : mountPoint;
  if (!top.empty() && top.back() == '/')
    top.pop_back();
  std::string uid = std::to_string(userId_);
  return Inside(path, top + "/.Trash-" + uid) || Inside(path, top + "/.Trash/" + uid);
}

bool BackupExclusions::ExcludesPath(const std::string& path,
                                    const std::string& mountPoint) const {
  if (StartsWith(path, "/boot/var/"))
    return true;
  if (path == "/boot/home/Desktop")
    return true;
  if (StartsWith(path, "/boot/home/Desktop/Trash/"))
    return true;
  std::string leaf = Leaf(path);
  if (leaf == "PAGEFILE.SYS" || leaf == "__mime_table")
    return true;
  if (PathOnVolume(path, mountPoint) == "/var/swap")
    return true;
  for (const std::string& swapFile : swapFiles_) {
    if (path == swapFile)
      return true;
  }
  return InTrash(path, mountPoint);
}
