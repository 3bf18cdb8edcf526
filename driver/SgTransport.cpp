/*
 * Sends SCSI commands to the kernel's sg devices and turns what comes back into CAM statuses. The
 * constructor lists the devices once and files each usable one under its host, target and lun.
 * Execute looks that address up, opens the device on first use, keeps the descriptor for later
 * commands and maps the outcome. The destructor closes the descriptors, so no Execute may still be
 * running by then.
 */
#include "driver/SgTransport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Host adapter statuses of the Linux SCSI midlayer.
enum : uint16 {
  kDidOk = 0x00,
  kDidNoConnect = 0x01,
  kDidBusBusy = 0x02,
  kDidTimeOut = 0x03,
  kDidBadTarget = 0x04,
  kDidAbort = 0x05,
  kDidReset = 0x08,
  kDidRequeue = 0x0D,
  kDidImmediateRetry = 0x0C,
  kDidTransportDisrupted = 0x0E,
};

// Driver statuses (low nibble).
enum : uint16 { kDriverTimeout = 0x06, kDriverSense = 0x08, kDriverMask = 0x0F };

constexpr uint8 kScsiStatusTaskSetFull = 0x28;

}  // namespace

// Checks the layers from the outside in: the ioctl itself, the host adapter, the driver, then the
// drive's SCSI status. The order matters because a command that timed out can still carry SCSI
// status 0, which alone would read as success.
uint8 cam_status_from_scsi_generic(const scsi_generic_outcome& outcome) {
  if (outcome.error != 0)
    return outcome.error == EBUSY || outcome.error == EAGAIN ? kCamBusy : kCamInvalidRequest;
  switch (outcome.hostStatus) {
    case kDidOk:
      break;
    case kDidNoConnect:
    case kDidBadTarget:
      return kCamSelectionTimeout;
    case kDidBusBusy:
    case kDidReset:
    case kDidImmediateRetry:
    case kDidRequeue:
    case kDidTransportDisrupted:
      return kCamBusy;
    case kDidTimeOut:
    case kDidAbort:
      return kCamCommandTimeout;
    default:
      return kCamCompletedWithError;
  }
  if ((outcome.driverStatus & kDriverMask) == kDriverTimeout) return kCamCommandTimeout;
  switch (outcome.scsiStatus) {
    case kScsiStatusGood:
      // A positive residual is a short transfer and still counts as completed; a negative one is
      // an overrun.
      return outcome.residual < 0 ? (uint8)kCamDataRunError : (uint8)kCamRequestCompleted;
    case kScsiStatusCheckCondition: {
      // Fourteen bytes reach through bytes 12 and 13, the additional sense code and qualifier of
      // fixed-format sense. Shorter sense counts only if the driver flagged it.
      bool senseValid =
          outcome.senseLength >= 14 ||
          ((outcome.driverStatus & kDriverMask) == kDriverSense && outcome.senseLength > 0);
      return (uint8)(kCamCompletedWithError | (senseValid ? kCamAutosenseValid : 0));
    }
    case kScsiStatusTaskSetFull:
      return kCamBusy;
    default:
      return kCamCompletedWithError;
  }
}

SgTransport::SgTransport(const std::string& folder) {
  std::vector<scsi_generic_device> devices;
  if (list_scsi_generic_devices(folder, &devices) != B_OK) return;
  for (const scsi_generic_device& device : devices) {
    // Checked before the casts to uint8, where target 256 would wrap to 0 and take another drive's
    // address.
    if (device.hostNumber < 0 || device.hostNumber > 254 || device.targetId < 0 ||
        device.targetId > 255 || device.lun < 0 || device.lun > 255)
      continue;
    address where((uint8)device.hostNumber, (uint8)device.targetId, (uint8)device.lun);
    // The first device listed for an address keeps it.
    if (endpoints_.count(where) != 0) continue;
    endpoints_[where].path = device.path;
    highestPathId_ = std::max<int32>(highestPathId_, device.hostNumber);
  }
}

SgTransport::~SgTransport() {
  for (auto& entry : endpoints_) close_scsi_generic(entry.second.fd);
}

int32 SgTransport::HighestPathId() { return highestPathId_; }

status_t SgTransport::Execute(const scsi_command& command, scsi_completion* completion) {
  *completion = scsi_completion();
  int fd = -1;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = endpoints_.find(address(command.pathId, command.targetId, command.lun));
    if (found == endpoints_.end()) {
      completion->camStatus = kCamSelectionTimeout;
      return B_OK;
    }
    if (found->second.fd < 0) {
      status_t status = open_scsi_generic(found->second.path, &found->second.fd);
      if (status != B_OK) {
        completion->camStatus = kCamInvalidRequest;
        return status;
      }
    }
    // Copied out so that the lock is released before the I/O, which may block for long.
    fd = found->second.fd;
  }
  scsi_generic_direction direction = command.direction == kScsiDataIn    ? kSgFromDevice
                                     : command.direction == kScsiDataOut ? kSgToDevice
                                                                         : kSgNoData;
  uint64 timeout = (uint64)command.timeoutSeconds * 1000;
  scsi_generic_outcome outcome;
  // The timeout is capped one below UINT32_MAX, which SG_IO takes as no timeout: 4294968 seconds
  // would be 4294968000 ms and becomes 4294967294.
  scsi_generic_io(fd, command.commandBlock, command.commandBlockLength, direction, command.data,
                  command.dataLength, (uint32)std::min<uint64>(timeout, UINT32_MAX - 1),
                  completion->sense, kSenseLength, &outcome);
  completion->camStatus = cam_status_from_scsi_generic(outcome);
  completion->scsiStatus = outcome.scsiStatus;
  // A drive's refusal shows only in the completion; an error is returned when the ioctl itself
  // failed.
  return outcome.error == 0 ? B_OK : status_from_errno(outcome.error);
}
