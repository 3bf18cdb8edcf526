/*
 * Gives the test program private folders and reports what still reached the real home. A static
 * initializer registers the environment with GoogleTest, which calls SetUp before the first test
 * and TearDown after the last. SetUp notes the time and the real home, then points the variables
 * into a temporary folder; TearDown passes both notes to TandroEntriesChangedSince and turns each
 * path it returns into a failure.
 */
#include "platform/PrivateHome_testutil.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The folders below a home that hold the system's entries, and the piece of
// name that marks them.
struct Place {
  const char* folder;
  // Matched with regard to case, anywhere in the name of an entry directly in folder; what lies
  // deeper needs no marker.
  const char* marker;
};
const Place kPlaces[] = {
    {".config", "Tandro"},
    {".local/share/mime/packages", "Tandro"},
    {".local/share/applications", "Vesk"},
    {".local/share/applications", "Tandro"},
    {".cache", "tandro"},
};
// Icon themes keep one folder per size, so they are walked.
const char* const kIconFolder = ".local/share/icons";

bool ChangedSince(const fs::path& path, time_t since) {
  struct stat info;
  // A link is judged by its own time, not its target's. An entry that has vanished meanwhile
  // counts as unchanged.
  if (lstat(path.c_str(), &info) != 0) return false;
  // st_mtime counts whole seconds, so the comparison includes equality: a file written in the same
  // second as since is still reported.
  return info.st_mtime >= since;
}

void AddChangedBelow(const fs::path& entry, time_t since, std::vector<std::string>* changed) {
  if (ChangedSince(entry, since)) changed->push_back(entry.string());
  std::error_code error;
  // The status is that of the entry itself, so a link to a folder is not walked and the scan stays
  // below the home.
  if (!fs::is_directory(fs::symlink_status(entry, error))) return;
  for (auto it = fs::recursive_directory_iterator(entry, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (ChangedSince(it->path(), since)) changed->push_back(it->path().string());
  }
}

class PrivateHomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Taken before any test runs, so that everything the tests write is dated at or after it.
    started_ = time(nullptr);
    realHome_ = RealHomeFolder();
    char pattern[] = "/tmp/tandro-test-home-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      ADD_FAILURE() << "no private home folder: " << strerror(errno);
      // root_ stays empty here, which tells TearDown that there is no folder to remove.
      return;
    }
    root_ = pattern;
    const std::pair<const char*, const char*> folders[] = {{"HOME", "home"},
                                                           {"XDG_CONFIG_HOME", "config"},
                                                           {"XDG_DATA_HOME", "data"},
                                                           {"XDG_CACHE_HOME", "cache"},
                                                           {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto& [variable, leaf] : folders) {
      std::string folder = root_ + "/" + leaf;
      if (mkdir(folder.c_str(), 0700) != 0) ADD_FAILURE() << folder << ": " << strerror(errno);
      setenv(variable, folder.c_str(), 1);
    }
  }

  void TearDown() override {
    if (!realHome_.empty()) {
      for (const std::string& path : TandroEntriesChangedSince(realHome_, started_))
        ADD_FAILURE() << "a test wrote into the real home folder: " << path;
    }
    // The variable only has to exist: even an empty KEEP_TEST_HOME keeps the folder for
    // inspection.
    if (!root_.empty() && getenv("KEEP_TEST_HOME") == nullptr) {
      std::error_code error;
      fs::remove_all(root_, error);
    }
  }

 private:
  time_t started_ = 0;
  std::string realHome_;
  std::string root_;
};

// Registered during static initialization, so a test program that links this in needs no call of
// its own. GoogleTest owns the environment and deletes it.
const ::testing::Environment* const kPrivateHome =
    ::testing::AddGlobalTestEnvironment(new PrivateHomeEnvironment);

}  // namespace

std::vector<std::string> TandroEntriesChangedSince(const std::string& home, time_t since) {
  std::vector<std::string> changed;
  std::error_code error;
  for (const Place& place : kPlaces) {
    fs::path folder = fs::path(home) / place.folder;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
      if (it->path().filename().string().find(place.marker) == std::string::npos) continue;
      AddChangedBelow(it->path(), since, &changed);
    }
    // A folder that does not exist is normal and ends only its own loop; the next place starts
    // without its error.
    error.clear();
  }
  fs::path icons = fs::path(home) / kIconFolder;
  for (auto it = fs::recursive_directory_iterator(icons, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.find("Tandro") != std::string::npos && ChangedSince(it->path(), since))
      changed.push_back(it->path().string());
  }
  return changed;
}

std::string RealHomeFolder() {
  struct passwd entry;
  struct passwd* found = nullptr;
  // Holds the strings that entry points to, so it must live until pw_dir is copied into the
  // returned string.
  std::vector<char> buffer(16384);
  // A user without an entry gives a return value of 0 and a null found, so both are checked.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return std::string();
  }
  return found->pw_dir;
}
