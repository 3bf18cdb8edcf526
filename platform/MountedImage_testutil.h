// MountedImage: a real ext4 file system in an image file, loop-mounted for
// one test and unmounted when the object goes. Needs root; Reason() says
// why it is not mounted otherwise (for GTEST_SKIP).
#pragma once

#include <sys/types.h>

#include <string>

class MountedImage {
 public:
  // Makes the image file and the mount point directory, and mounts.
  MountedImage(const std::string& image, const std::string& mountPoint, int megabytes = 8);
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

// Runs a shell command; returns its exit status.
int run_shell(const std::string& command);
