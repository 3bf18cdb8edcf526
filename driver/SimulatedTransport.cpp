/*
 * Routes each command by its path, target and unit to a simulated drive, or gives a bare INQUIRY
 * answer for an address registered with a peripheral type alone. The outcome on the bus travels in
 * the completion's camStatus, while Execute itself returns B_OK on every route, so a caller has to
 * look at camStatus too.
 */
#include "driver/SimulatedTransport.h"

#include <algorithm>
#include <cstring>

#include "driver/scsi_cmds.h"

SimulatedTransport::SimulatedTransport(int32 highestPathId) : highestPathId_(highestPathId) {}

SimulatedTapeDrive* SimulatedTransport::AddDrive(uint8 pathId, uint8 targetId, uint8 lun,
                                                 std::unique_ptr<SimulatedTapeDrive> drive) {
  SimulatedTapeDrive* added = drive.get();
  // Adding at an occupied address destroys the drive that was there, and pointers to it end with
  // it.
  drives_[address(pathId, targetId, lun)] = std::move(drive);
  return added;
}

void SimulatedTransport::AddOtherDevice(uint8 pathId, uint8 targetId, uint8 lun,
                                        uint8 peripheralType) {
  otherDevices_[address(pathId, targetId, lun)] = peripheralType;
}

SimulatedTapeDrive* SimulatedTransport::DriveAt(uint8 pathId, uint8 targetId, uint8 lun) const {
  auto found = drives_.find(address(pathId, targetId, lun));
  return found == drives_.end() ? nullptr : found->second.get();
}

int32 SimulatedTransport::HighestPathId() { return highestPathId_; }

status_t SimulatedTransport::Execute(const scsi_command& command, scsi_completion* completion) {
  *completion = scsi_completion();
  // With highestPathId_ at -1 even path 0 is refused here.
  if ((int32)command.pathId > highestPathId_) {
    completion->camStatus = kCamInvalidRequest;
    return B_OK;
  }
  address where(command.pathId, command.targetId, command.lun);
  SimulatedTapeDrive* drive = DriveAt(command.pathId, command.targetId, command.lun);
  if (drive != nullptr) {
    drive->Execute(command, completion);
    return B_OK;
  }
  auto other = otherDevices_.find(where);
  if (other != otherDevices_.end() && command.commandBlockLength >= 6 &&
      command.commandBlock[0] == kOpInquiry && command.data != nullptr) {
    uint8 inquiry[36] = {};
    inquiry[0] = other->second;
    // The smallest of three limits wins: with 5 in byte 4 of the command block and a 36-byte
    // buffer, 5 bytes are copied.
    size_t count =
        std::min<size_t>({sizeof(inquiry), command.dataLength, (size_t)command.commandBlock[4]});
    memcpy(command.data, inquiry, count);
    completion->camStatus = kCamRequestCompleted;
    return B_OK;
  }
  // Another device asked for something other than INQUIRY also ends up here, as if its address
  // were empty.
  completion->camStatus = kCamSelectionTimeout;
  return B_OK;
}
