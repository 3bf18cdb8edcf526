/*
 * Steps through the mounted devices with a cookie kept between calls, and holds at most one mount
 * watch, tracked by watching_ and target_.
 */
#include "platform/VolumeRoster.h"

#include "platform/FsInfo.h"
#include "platform/NodeMonitor.h"
#include "platform/Volume.h"

BVolumeRoster::~BVolumeRoster() { StopWatching(); }

status_t BVolumeRoster::GetNextVolume(BVolume* volume) {
  if (volume == nullptr) return B_BAD_VALUE;
  for (;;) {
    int64 device = next_dev(&cookie_);
    if (device < 0) return B_BAD_VALUE;
    // A volume unmounted since the table was read is passed over.
    if (volume->SetTo(static_cast<dev_t>(device)) == B_OK) return B_OK;
  }
}

status_t BVolumeRoster::GetBootVolume(BVolume* volume) {
  if (volume == nullptr) return B_BAD_VALUE;
  int64 device = dev_for_path("/");
  if (device < 0) return static_cast<status_t>(device);
  return volume->SetTo(static_cast<dev_t>(device));
}

status_t BVolumeRoster::StartWatching(BMessenger target) {
  // The old watch ends before the new one is tried, so after a failure nothing is watched, while
  // target_ still names the old target.
  StopWatching();
  status_t status = watch_node(nullptr, B_WATCH_MOUNT, target);
  if (status != B_OK) return status;
  target_ = target;
  watching_ = true;
  return B_OK;
}

status_t BVolumeRoster::StartWatching(const BLooper* looper) {
  if (looper == nullptr) return B_BAD_VALUE;
  return StartWatching(BMessenger(looper));
}

void BVolumeRoster::StopWatching() {
  if (!watching_) return;
  // Has to name the messenger the watch was started with, which is why target_ changes only after
  // a successful start.
  watch_node(nullptr, B_STOP_WATCHING, target_);
  watching_ = false;
}
