/*
 * Mounts a tmpfs for as long as the object lives; a failure is kept as text in reason_ instead of
 * ending the test.
 */
#include "platform/TmpfsMount_testutil.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/MountedImage_testutil.h"

TmpfsMount::TmpfsMount(const std::string& mountPoint, const std::string& size)
    : mountPoint_(mountPoint) {
  if (geteuid() != 0) {
    reason_ = "mounting a tmpfs needs root";
    return;
  }
  use_private_mount_namespace();
  std::error_code error;
  std::filesystem::create_directories(mountPoint, error);
  std::string options = "size=" + size;
  mounted_ = mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) == 0;
  if (!mounted_) reason_ = std::string("a tmpfs cannot be mounted: ") + strerror(errno);
}

TmpfsMount::~TmpfsMount() { Unmount(); }

void TmpfsMount::Unmount() {
  // MNT_DETACH takes the mount away even while files in it are open. Clearing mounted_ makes a
  // second call, such as the destructor's, do nothing.
  if (mounted_) umount2(mountPoint_.c_str(), MNT_DETACH);
  mounted_ = false;
}
