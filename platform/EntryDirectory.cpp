/*
 * Owns a directory's descriptor and finds its device and inode at most once, even when several
 * threads ask together.
 */
#include "platform/EntryDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/Errors.h"

EntryDirectory::EntryDirectory(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

EntryDirectory::EntryDirectory(int fd, std::string path, dev_t device, ino_t inode)
    : fd_(fd), path_(std::move(path)) {
  // Uses up the once flag, so GetIdentity never calls fstat.
  std::call_once(identityOnce_, [this, device, inode] {
    device_ = device;
    inode_ = inode;
    identityStatus_ = B_OK;
  });
}

EntryDirectory::~EntryDirectory() {
  if (fd_ >= 0) close(fd_);
}

status_t EntryDirectory::GetIdentity(dev_t* device, ino_t* inode) const {
  std::call_once(identityOnce_, [this] {
    struct stat st;
    // A failure is kept too: later calls return the same status without another try.
    if (fstat(fd_, &st) != 0) {
      identityStatus_ = status_from_last_errno();
      return;
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    identityStatus_ = B_OK;
  });
  if (identityStatus_ != B_OK) return identityStatus_;
  *device = device_;
  *inode = inode_;
  return B_OK;
}
