// EntryDirectory: the open directory an entry lives in, held by a BEntry
// and shared by every copy of it and by every entry a directory walk finds
// in one directory, so that an entry costs no descriptor of its own. It is
// never changed once made: it may be held and read from any thread, and
// its descriptor closes with the last holder.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/SupportDefs.h"

class EntryDirectory {
 public:
  // Takes over fd, a descriptor of the directory at path (O_PATH will do).
  EntryDirectory(int fd, std::string path);
  // The same, where the directory's device and inode are known already.
  EntryDirectory(int fd, std::string path, dev_t device, ino_t inode);
  ~EntryDirectory();
  EntryDirectory(const EntryDirectory&) = delete;
  EntryDirectory& operator=(const EntryDirectory&) = delete;

  int Fd() const { return fd_; }
  // The absolute path the directory was reached by (no "." or "..", no
  // repeated slash); it may be longer than PATH_MAX.
  const std::string& Path() const { return path_; }
  // The directory's device and inode, looked up once.
  status_t GetIdentity(dev_t* device, ino_t* inode) const;

 private:
  int fd_;
  std::string path_;
  mutable std::once_flag identityOnce_;
  mutable status_t identityStatus_ = B_NO_INIT;
  mutable dev_t device_ = 0;
  mutable ino_t inode_ = 0;
};

using SharedEntryDirectory = std::shared_ptr<const EntryDirectory>;
