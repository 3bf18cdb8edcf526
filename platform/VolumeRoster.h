// BVolumeRoster: walks the mounted volumes in the order of the mount table
// (one per device), names the boot volume (the one mounted at "/") and
// sends mount notices (B_DEVICE_MOUNTED, B_DEVICE_UNMOUNTED; see
// NodeMonitor.h) to a target while watching.
#pragma once

#include "platform/Messenger.h"
#include "platform/SupportDefs.h"

class BLooper;
class BVolume;

class BVolumeRoster {
 public:
  BVolumeRoster() = default;
  virtual ~BVolumeRoster();
  BVolumeRoster(const BVolumeRoster&) = delete;
  BVolumeRoster& operator=(const BVolumeRoster&) = delete;

  // B_BAD_VALUE after the last volume.
  status_t GetNextVolume(BVolume* volume);
  void Rewind() { cookie_ = 0; }
  status_t GetBootVolume(BVolume* volume);

  // One target at a time; a new one replaces the old. The destructor stops.
  status_t StartWatching(BMessenger target);
  status_t StartWatching(const BLooper* looper);
  void StopWatching();
  BMessenger Messenger() const { return target_; }

 private:
  int32 cookie_ = 0;
  BMessenger target_;
  bool watching_ = false;
};
