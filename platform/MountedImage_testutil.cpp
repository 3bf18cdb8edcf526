/*
 * Gives tests a scratch ext4 mount by running the system's own tools through a shell. The
 * constructor goes step by step and stops at the first failure with a reason; only a completed
 * mount sets the flag that makes the destructor unmount.
 */
#include "platform/MountedImage_testutil.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/FsInfo.h"

status_t unmount_when_free(const char* path) {
  status_t status = unmount(path);
  // At most 100 more tries 50 ms apart, about five seconds; a status other than B_BUSY ends the
  // loop at once.
  for (int attempt = 0; status == B_BUSY && attempt < 100; attempt++) {
    usleep(50000);
    status = unmount(path);
  }
  return status;
}

int run_shell(const std::string& command) {
  int status = system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void use_private_mount_namespace() {
  if (unshare(CLONE_NEWNS) != 0) return;
  // A new namespace starts with copies of the mounts, and shared ones would still pass changes on
  // to the old namespace.
  mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
}

MountedImage::MountedImage(const std::string& image, const std::string& mountPoint, int megabytes,
                           int blockSize)
    : mountPoint_(mountPoint) {
  if (geteuid() != 0) {
    reason_ = "loop mounts need root";
    return;
  }
  use_private_mount_namespace();
  mkdir(mountPoint.c_str(), 0755);
  if (run_shell("truncate -s " + std::to_string(megabytes) + "M '" + image + "'") != 0 ||
      run_shell("mkfs.ext4 -q -F " +
                (blockSize > 0 ? "-b " + std::to_string(blockSize) + " " : std::string()) + "'" +
                image + "'") != 0) {
    reason_ = "cannot make an ext4 image (mkfs.ext4 missing?)";
    return;
  }
  if (run_shell("mount -o loop '" + image + "' '" + mountPoint + "'") != 0) {
    reason_ = "mount -o loop failed (no loop devices in this machine?)";
    return;
  }
  mounted_ = true;
  struct stat st;
  if (stat(mountPoint.c_str(), &st) == 0) device_ = st.st_dev;
}

MountedImage::~MountedImage() {
  // MNT_DETACH takes the mount out of the tree even while something still uses it.
  if (mounted_) umount2(mountPoint_.c_str(), MNT_DETACH);
}
