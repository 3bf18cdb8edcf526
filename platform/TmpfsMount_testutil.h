// TmpfsMount: a small tmpfs mounted for one test (a full file system in a
// few lines), in a mount namespace of the test process's own that the
// programs it starts share. Needs root; Reason() says why it is not mounted
// otherwise (for GTEST_SKIP). Unmounted when the object goes.
#pragma once

#include <string>

class TmpfsMount {
 public:
  // Makes the mount point (and its parents) and mounts a tmpfs of the given
  // size ("1m", "256k") there.
  TmpfsMount(const std::string& mountPoint, const std::string& size);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  // Unmounts now (a test of a volume that went away).
  void Unmount();

  bool Mounted() const { return mounted_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::string mountPoint_;
  std::string reason_;
  bool mounted_ = false;
};
