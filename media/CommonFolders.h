// CommonFolders: the deepest folders that hold a set of paths, one per
// volume. Each path goes to the volume whose mount point is the longest
// folder it lies in; each volume keeps the longest common folder prefix of
// its paths (on whole components). The catalog rebuild makes a selector's
// filter directories from these folders.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class CommonFolders {
 public:
  // What Folder::volume says of a path that no mount point holds.
  static constexpr size_t kNoVolume = static_cast<size_t>(-1);

  struct Folder {
    size_t volume = kNoVolume;  // index of the mount point that holds the paths
    std::string path;           // the deepest folder holding all of them
    std::string sample;         // one of the paths other than the folder; "" when none
  };

  // The mount points of the volumes (absolute, as the volumes name them).
  explicit CommonFolders(std::vector<std::string> mountPoints);

  // One absolute path; the same path given again changes nothing.
  void Add(const std::string& path);

  // One folder per volume that holds a path, in the order of the mount
  // points (a folder of paths that no mount point holds comes last).
  // A single path is held by the folder it lies in; a folder never lies
  // above its volume's mount point.
  std::vector<Folder> Folders() const;

  const std::vector<std::string>& MountPoints() const { return mountPoints_; }

 private:
  struct Paths {
    std::string prefix;  // common folder prefix of every path so far
    std::string first;   // the first path
    std::string other;   // the first path different from `first`
  };

  size_t VolumeOf(const std::string& path) const;

  std::vector<std::string> mountPoints_;
  std::map<size_t, Paths> paths_;  // by volume index
};

// Helpers on absolute paths, on whole components.
// Whether path is folder or lies below it.
bool LiesInFolder(const std::string& path, const std::string& folder);
// The longest folder that both paths lie in (either may be that folder).
std::string CommonFolderOf(const std::string& a, const std::string& b);
// The folder a path lies in; "/" for "/".
std::string ParentFolderOf(const std::string& path);
