// MountedImage: a real ext4 file system in an image file, loop-mounted for
// one test and unmounted when the object goes. Needs root; Reason() says
// why it is not mounted otherwise (for GTEST_SKIP).
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/SupportDefs.h"

class MountedImage {
 public:
  // Makes the image file and the mount point directory, and mounts.
  // blockSize 0 leaves it to mkfs (1024 bytes on small images, where a link
  // text can hold at most 1023 bytes).
  MountedImage(const std::string& image, const std::string& mountPoint, int megabytes = 8,
               int blockSize = 0);
  ~MountedImage();
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Reason() const { return reason_; }
  const std::string& MountPoint() const { return mountPoint_; }
  dev_t Device() const { return device_; }

 private:
  std::string mountPoint_;
  std::string reason_;
  bool mounted_ = false;
  dev_t device_ = 0;
};

// Moves the calling process into a mount namespace of its own (all mounts
// private), so that what a test mounts is invisible to tests running beside
// it, which can then neither see it nor keep it busy. Call it while the
// process has one thread; without the right to do so nothing changes.
void use_private_mount_namespace();

// Unmounts path, asking again for a few seconds while the mount is busy: a
// process beside the test (one listing every volume's root, say) may hold
// it for a moment. Returns the last status of unmount().
status_t unmount_when_free(const char* path);

// Runs a shell command; returns its exit status.
int run_shell(const std::string& command);
