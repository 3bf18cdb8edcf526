// SharingLock: a lock on one file that any number of holders may share while
// one holder alone may hold it exclusively (open file description locks, so
// every holder in a process is a holder of its own). A lock goes with its
// holder, and with a process that ends however it ends: a holder that is
// gone never keeps anyone out.
#pragma once

#include <string>

#include "platform/SupportDefs.h"

class SharingLock {
 public:
  SharingLock() = default;
  ~SharingLock();

  SharingLock(const SharingLock&) = delete;
  SharingLock& operator=(const SharingLock&) = delete;

  // Opens path (creating it, mode 0666 less the umask, when missing) to hold
  // locks on; a lock held before is released.
  status_t Open(const char* path);
  // Takes the lock exclusively if nobody else holds it; B_BUSY otherwise.
  // A shared lock held here becomes exclusive.
  status_t TryExclusive();
  // Takes the lock shared, waiting while someone holds it exclusively; an
  // exclusive lock held here becomes shared without a moment unlocked.
  status_t Share();
  // Releases the lock and the file.
  void Release();

 private:
  int fd_ = -1;
};
