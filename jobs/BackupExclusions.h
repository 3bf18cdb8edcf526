// BackupExclusions: the paths a backup never takes, whatever the selector
// says. Beside the system's own rules (the old platform's swap and paging
// files, its mime table, its Desktop folder and the contents of its Trash),
// on Linux: the swap files that are active now (/proc/swaps) and the contents
// of the XDG Trash folders, the user's own and each volume's.
#pragma once

#include <string>
#include <vector>

class BackupExclusions {
 public:
  BackupExclusions() = default;

  // Reads the active swap files from swapsPath (normally "/proc/swaps") and
  // the user's Trash folder from the environment ($XDG_DATA_HOME/Trash, or
  // $HOME/.local/share/Trash). A missing swaps file gives no swap files.
  void Load(const char* swapsPath = "/proc/swaps");

  // The file names of a /proc/swaps text (its first column, with the
  // kernel's octal escapes undone), devices included.
  static std::vector<std::string> ParseSwaps(const std::string& text);

  void SetSwapFiles(const std::vector<std::string>& files) { swapFiles_ = files; }
  const std::vector<std::string>& SwapFiles() const { return swapFiles_; }
  void SetUserTrash(const std::string& folder) { userTrash_ = folder; }
  void SetUserId(unsigned userId) { userId_ = userId; }

  // Whether the node at path, found on the volume mounted at mountPoint, is
  // excluded by a path rule. mountPoint "/" is the root volume.
  bool ExcludesPath(const std::string& path, const std::string& mountPoint) const;

  // The part of path below mountPoint, starting with "/" ("/var/swap" for
  // "/Data/var/swap" on "/Data"); the whole path when it is not below it.
  static std::string PathOnVolume(const std::string& path, const std::string& mountPoint);

 private:
  static bool IsSwapOnVolume(const std::string& path, const std::string& mountPoint);
  bool InTrash(const std::string& path, const std::string& mountPoint) const;

  std::vector<std::string> swapFiles_;
  std::string userTrash_;
  unsigned userId_ = 0;
};
