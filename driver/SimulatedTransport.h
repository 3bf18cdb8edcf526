// The transport to simulated drives: a set of simulated tape drives at
// chosen addresses (path, target, logical unit) and, for discovery, other
// devices that answer INQUIRY with another peripheral type. An address with
// no device answers with a selection timeout, as an empty bus slot does.
#pragma once

#include <map>
#include <memory>
#include <tuple>

#include "driver/ScsiTransport.h"
#include "driver/SimulatedTapeDrive.h"

class SimulatedTransport : public ScsiTransport {
 public:
  // highestPathId: -1 for a system without SCSI buses.
  explicit SimulatedTransport(int32 highestPathId = 0);

  // Takes the drive; it answers at that address.
  SimulatedTapeDrive* AddDrive(uint8 pathId, uint8 targetId, uint8 lun,
                               std::unique_ptr<SimulatedTapeDrive> drive);
  // A device of another peripheral type (0 a disk, 5 a CD drive) at that address.
  void AddOtherDevice(uint8 pathId, uint8 targetId, uint8 lun, uint8 peripheralType);
  SimulatedTapeDrive* DriveAt(uint8 pathId, uint8 targetId, uint8 lun) const;

  int32 HighestPathId() override;
  status_t Execute(const scsi_command& command, scsi_completion* completion) override;

 private:
  typedef std::tuple<uint8, uint8, uint8> address;

  int32 highestPathId_;
  std::map<address, std::unique_ptr<SimulatedTapeDrive>> drives_;
  std::map<address, uint8> otherDevices_;
};
