// VolumeInformation: one volume of a catalog, identified by its name (the
// mount point), its capacity and its root directory's creation time, so that
// it can be found again among the mounted volumes after a remount.
#pragma once

#include "platform/Archivable.h"
#include "platform/SupportDefs.h"

class BMessage;
class BVolume;

class VolumeInformation : public BArchivable {
 public:
  explicit VolumeInformation(BVolume* volume);
  explicit VolumeInformation(BMessage* archive);
  VolumeInformation(const VolumeInformation& other);
  VolumeInformation& operator=(const VolumeInformation& other);
  ~VolumeInformation() override;

  static BArchivable* Instantiate(BMessage* archive);
  status_t Archive(BMessage* into, bool deep = true) const override;

  // Same object, or creation time, capacity and name all equal.
  bool operator==(const VolumeInformation& other) const;
  bool operator!=(const VolumeInformation& other) const { return !(*this == other); }

  // The first mounted volume that matches all three values, as a new object
  // the caller deletes; null when none does.
  BVolume* Volume() const;

  int32 creationTime = 0;
  int64 capacity = 0;
  char* name = nullptr;  // owned
};
