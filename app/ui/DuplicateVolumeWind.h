// DuplicateVolumeWind: the volume copy dialog ("Copy one volume to
// another"). The user picks the source and the destination in volume
// choosers and whether to verify; OK opens the running copy (RunDVWindow)
// for the two mounted volumes and closes the dialog. OK without both, or
// with the same volume twice, is refused with an alert and the dialog stays.
#pragma once

#include <functional>
#include <string>

#include "app/ui/DialogWindow.h"

class BVolume;
class DuplicateVolumeView;
class VolumeInformation;

class DuplicateVolumeWind : public DialogWindow {
 public:
  // What OK starts: the mounted source and destination (taken over; null
  // when a chosen volume is no longer mounted), the verify flag and the two
  // volumes' names. Opens a RunDVWindow unless a test sets another.
  typedef std::function<void(BVolume* source, BVolume* destination, bool verify,
                             const std::string& sourceName, const std::string& destinationName)>
      copy_starter;
  static void SetCopyStarter(copy_starter starter);

  explicit DuplicateVolumeWind(BRect frame);
  ~DuplicateVolumeWind() override;

  void MessageReceived(BMessage* message) override;

  DuplicateVolumeView* View() const { return view_; }
  const VolumeInformation* Source() const { return source_; }
  const VolumeInformation* Destination() const { return destination_; }
  bool Verify() const { return verify_; }

 private:
  void Chosen(BMessage* message, VolumeInformation** choice);
  void Accept();
  void ReleaseState() override;

  DuplicateVolumeView* view_;
  VolumeInformation* source_ = nullptr;       // owned
  VolumeInformation* destination_ = nullptr;  // owned
  bool verify_ = false;
};
