/*
 * Sorts absolute paths by volume and narrows one common folder for each volume as paths arrive.
 * Add picks the volume through VolumeOf and shortens that volume's prefix with CommonFolderOf;
 * Folders then turns the stored state into results without changing it. The helpers compare text
 * only and touch no disk, so links and ".." are not resolved.
 */
#include "media/CommonFolders.h"

#include <utility>

bool LiesInFolder(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  if (path.compare(0, folder.size(), folder) != 0) return false;
  // The character after the prefix must be a separator, so "/home/ann/src" does not hold
  // "/home/ann/src2".
  return path.size() == folder.size() || path[folder.size()] == '/';
}

std::string CommonFolderOf(const std::string& a, const std::string& b) {
  if (LiesInFolder(b, a)) return a;
  if (LiesInFolder(a, b)) return b;
  // "/home/ann/src/a" and "/home/ann/src2/b" share 13 characters; the search back from index 12
  // finds the slash at 9 and gives "/home/ann". Starting at 13 would take a slash that only the
  // first path has.
  size_t same = 0;
  while (same < a.size() && same < b.size() && a[same] == b[same]) same++;
  // Back to the last separator both share: the components before it agree.
  size_t slash = a.rfind('/', same == 0 ? 0 : same - 1);
  if (slash == std::string::npos || slash == 0) return "/";
  return a.substr(0, slash);
}

std::string ParentFolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

CommonFolders::CommonFolders(std::vector<std::string> mountPoints)
    : mountPoints_(std::move(mountPoints)) {}

size_t CommonFolders::VolumeOf(const std::string& path) const {
  size_t best = kNoVolume;
  for (size_t i = 0; i < mountPoints_.size(); i++) {
    if (!LiesInFolder(path, mountPoints_[i])) continue;
    if (best == kNoVolume || mountPoints_[i].size() > mountPoints_[best].size()) best = i;
  }
  return best;
}

void CommonFolders::Add(const std::string& path) {
  if (path.empty() || path[0] != '/') return;
  Paths& paths = paths_[VolumeOf(path)];
  if (paths.first.empty()) {
    paths.prefix = paths.first = path;
    return;
  }
  if (path == paths.first) return;
  if (paths.other.empty()) paths.other = path;
  paths.prefix = CommonFolderOf(paths.prefix, path);
}

std::vector<CommonFolders::Folder> CommonFolders::Folders() const {
  std::vector<Folder> folders;
  // kNoVolume is the greatest index, so those paths come last.
  for (const auto& [volume, paths] : paths_) {
    Folder folder;
    folder.volume = volume;
    folder.path = paths.other.empty() ? ParentFolderOf(paths.first) : paths.prefix;
    std::string mountPoint = volume == kNoVolume ? "/" : mountPoints_[volume];
    // A mount point added alone has its parent outside the volume: "/media/usb" gives "/media",
    // which is put back to "/media/usb".
    if (!LiesInFolder(folder.path, mountPoint)) folder.path = mountPoint;
    if (paths.first != folder.path)
      folder.sample = paths.first;
    else if (paths.other != folder.path)
      folder.sample = paths.other;
    folders.push_back(folder);
  }
  return folders;
}
