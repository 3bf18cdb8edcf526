/*
 * Owns one scratch file at a time, as a descriptor and a path that are set together and cleared
 * together by Remove.
 */
#include "platform/TemporaryFile.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/Errors.h"

TemporaryFile::~TemporaryFile() { Remove(); }

status_t TemporaryFile::Create(const std::string& folder, const char* prefix) {
  // A second Create gives up the earlier file first, even if the new one then fails.
  Remove();
  std::string pattern = folder + "/" + prefix + "XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a writable copy ending in a null.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return status_from_errno(errno);
  fd_ = fd;
  path_ = name.data();
  return B_OK;
}

void TemporaryFile::Remove() {
  if (fd_ >= 0) close(fd_);
  if (!path_.empty()) unlink(path_.c_str());
  fd_ = -1;
  path_.clear();
}

std::string TemporaryFile::Folder() {
  const char* folder = getenv("TMPDIR");
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

int64 TemporaryFile::FreeBytesIn(const std::string& folder) {
  struct statvfs info;
  if (statvfs(folder.c_str(), &info) != 0) return status_from_errno(errno);
  // Available blocks times their size: 1000 blocks of 4096 bytes give 4096000.
  return static_cast<int64>(info.f_bavail) * static_cast<int64>(info.f_frsize);
}
