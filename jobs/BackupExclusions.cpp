#include "jobs/BackupExclusions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "platform/File.h"
#include "platform/ProcessIdentity.h"

namespace {

// /proc/swaps is a few lines; anything longer than this is not read.
const off_t kMaxSwapsSize = 1 << 20;

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

// Whether path lies strictly inside the folder named by the pieces joined
// (the folder itself does not). Compares in place: it runs for every entry
// a backup walks.
bool InsideJoined(std::string_view path, std::initializer_list<std::string_view> folder) {
  size_t at = 0;
  char last = '\0';
  for (std::string_view piece : folder) {
    if (path.size() < at + piece.size() || path.compare(at, piece.size(), piece) != 0) return false;
    at += piece.size();
    if (!piece.empty()) last = piece.back();
  }
  if (at == 0) return false;
  if (last != '/') {
    if (path.size() <= at || path[at] != '/') return false;
    at++;
  }
  return path.size() > at;
}

bool Inside(std::string_view path, std::string_view folder) { return InsideJoined(path, {folder}); }

std::string_view Leaf(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Undoes the kernel's escapes of the file-name column ("\040" for a space).
std::string Unescape(const std::string& field) {
  std::string text;
  for (size_t i = 0; i < field.size(); i++) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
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
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (header) {  // "Filename Type Size Used Priority"
      header = false;
      continue;
    }
    size_t fieldEnd = line.find_first_of(" \t");
    std::string field = line.substr(0, fieldEnd);
    if (!field.empty()) files.push_back(Unescape(field));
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
    while ((off_t)text.size() < kMaxSwapsSize && (got = swaps.Read(buffer, sizeof(buffer))) > 0)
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

std::string BackupExclusions::PathOnVolume(const std::string& path, const std::string& mountPoint) {
  if (mountPoint.empty() || mountPoint == "/") return path;
  if (path == mountPoint) return "/";
  if (Inside(path, mountPoint))
    return path.substr(mountPoint.back() == '/' ? mountPoint.size() - 1 : mountPoint.size());
  return path;
}

// PathOnVolume(path, mountPoint) == "/var/swap", without making the string.
bool BackupExclusions::IsSwapOnVolume(const std::string& path, const std::string& mountPoint) {
  constexpr std::string_view kSwap = "/var/swap";
  if (path == mountPoint) return false;  // the volume's root is "/" on it
  if (mountPoint.empty() || mountPoint == "/" || !Inside(path, mountPoint)) return path == kSwap;
  size_t cut = mountPoint.back() == '/' ? mountPoint.size() - 1 : mountPoint.size();
  return std::string_view(path).substr(cut) == kSwap;
}

bool BackupExclusions::InTrash(const std::string& path, const std::string& mountPoint) const {
  if (Inside(path, userTrash_)) return true;
  // The volume's own Trash folders: <mount>/.Trash-<uid> and <mount>/.Trash/<uid>.
  std::string_view top = mountPoint == "/" ? std::string_view() : std::string_view(mountPoint);
  if (!top.empty() && top.back() == '/') top.remove_suffix(1);
  char uid[16];
  snprintf(uid, sizeof uid, "%u", userId_);
  return InsideJoined(path, {top, "/.Trash-", uid}) || InsideJoined(path, {top, "/.Trash/", uid});
}

bool BackupExclusions::ExcludesPath(const std::string& path, const std::string& mountPoint) const {
  if (StartsWith(path, "/boot/var/")) return true;
  if (path == "/boot/home/Desktop") return true;
  if (StartsWith(path, "/boot/home/Desktop/Trash/")) return true;
  std::string_view leaf = Leaf(path);
  if (leaf == "PAGEFILE.SYS" || leaf == "__mime_table") return true;
  if (IsSwapOnVolume(path, mountPoint)) return true;
  for (const std::string& swapFile : swapFiles_) {
    if (path == swapFile) return true;
  }
  return InTrash(path, mountPoint);
}
