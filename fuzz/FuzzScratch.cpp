/*
 * Keeps one temporary folder for the process and handles the files and folders below it by
 * relative path. Shared makes it on first use, and the destructor removes the whole tree at normal
 * exit, after GDatabase::ForgetRoot. Folders are opened up before their contents are deleted,
 * since an input may have left some without the needed permissions.
 */
#include "fuzz/FuzzScratch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "store/GDatabase.h"

namespace {

void OpenUpFolders(const std::string& folder) {
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The chmod comes before the increment that steps into the folder, which could not be read
    // otherwise. Links are passed over because chmod follows them and would change a folder
    // elsewhere.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
  }
}

}  // namespace

FuzzScratch& FuzzScratch::Shared() {
  static FuzzScratch scratch;
  return scratch;
}

FuzzScratch::FuzzScratch() {
  const char* base = getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/tandro-fuzz-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp replaces the X characters in place, so it needs a writable copy with a closing null.
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    perror("fuzz: cannot make a scratch folder");
    _exit(2);
  }
  path_ = buffer.data();
}

FuzzScratch::~FuzzScratch() {
  GDatabase::ForgetRoot();
  OpenUpFolders(path_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string FuzzScratch::Folder(const std::string& relative) const {
  std::string folder = File(relative);
  mkdir(folder.c_str(), 0700);
  return folder;
}

bool FuzzScratch::WriteFile(const std::string& relative, const uint8_t* data, size_t size) const {
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
  int fd = open(File(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    // write may take fewer bytes than asked, so each pass continues at done.
    ssize_t count = write(fd, data + done, size - done);
    if (count <= 0) break;
    done += size_t(count);
  }
  return close(fd) == 0 && done == size;
}

void FuzzScratch::Empty(const std::string& relative) const {
  std::string folder = File(relative);
  OpenUpFolders(folder);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

std::string FuzzScratch::Listing(const std::string& relative) const {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(File(relative), ignored))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting makes two listings comparable.
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string& name : names) listing += name + "\n";
  return listing;
}

void FuzzScratch::UseAsItemStoreRoot(const std::string& relative) const {
  std::string folder = Folder(relative);
  if (GDatabase::Initialize(folder.c_str()) != B_OK) {
    fprintf(stderr, "fuzz: cannot point the item store at %s\n", folder.c_str());
    _exit(2);
  }
}
