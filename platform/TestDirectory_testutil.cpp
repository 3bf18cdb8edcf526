/*
 * Gives a test its own directory under /tmp and deletes it with its contents at the end.
 */
#include "platform/TestDirectory_testutil.h"

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Returning 0 keeps the walk going even when an entry could not be removed.
int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

}  // namespace

TestDirectory::TestDirectory() {
  char pattern[] = "/tmp/tandro-test-XXXXXX";
  if (mkdtemp(pattern) != nullptr) path_ = pattern;
}

TestDirectory::~TestDirectory() {
  // FTW_DEPTH visits contents before their directory, which must be empty to be removed; FTW_PHYS
  // removes links without following them.
  if (!path_.empty()) nftw(path_.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

std::string TestDirectory::Child(const std::string& leaf) const { return path_ + "/" + leaf; }

std::string TestDirectory::MakeFile(const std::string& leaf, const std::string& content) const {
  std::string path = Child(leaf);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return "";
  if (!content.empty() &&
      write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
    close(fd);
    return "";
  }
  close(fd);
  return path;
}
