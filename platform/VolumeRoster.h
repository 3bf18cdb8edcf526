// BVolumeRoster: walks the mounted volumes in the order of the mount table
// (one per device) and names the boot volume, the one mounted at "/".
#pragma once

#include "platform/SupportDefs.h"

class BVolume;

class BVolumeRoster {
 public:
  BVolumeRoster() = default;
  virtual ~BVolumeRoster() = default;

  // B_BAD_VALUE after the last volume.
  status_t GetNextVolume(BVolume* volume);
  void Rewind() { cookie_ = 0; }
  status_t GetBootVolume(BVolume* volume);

 private:
  int32 cookie_ = 0;
};
