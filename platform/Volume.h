// BVolume: one mounted file system, known by its device number (st_dev).
// Its name is its mount point path ("/", "/home", "/media/usb"); what it
// can do follows from its file-system type (docs/volumes.md).
#pragma once

#include <sys/types.h>

#include "platform/SupportDefs.h"

class BDirectory;

class BVolume {
 public:
  BVolume() = default;
  explicit BVolume(dev_t device) { SetTo(device); }

  status_t InitCheck() const { return status_; }
  // B_BAD_VALUE when no file system with that device is mounted.
  status_t SetTo(dev_t device);
  void Unset();

  dev_t Device() const { return device_; }
  status_t GetRootDirectory(BDirectory* directory) const;
  // Bytes, or a negative status.
  off_t Capacity() const;
  off_t FreeBytes() const;

  // name holds B_FILE_NAME_LENGTH bytes; a longer mount point gives
  // B_NAME_TOO_LONG (use the two-argument form).
  status_t GetName(char* name) const;
  status_t GetName(char* name, size_t size) const;

  bool IsRemovable() const;
  bool IsReadOnly() const;
  bool IsPersistent() const;
  bool IsShared() const;
  bool KnowsMime() const;
  bool KnowsAttr() const;
  bool KnowsQuery() const;

  bool operator==(const BVolume& other) const;
  bool operator!=(const BVolume& other) const { return !(*this == other); }

 private:
  bool HasFlag(uint32 flag) const;

  dev_t device_ = 0;
  status_t status_ = B_NO_INIT;
};
