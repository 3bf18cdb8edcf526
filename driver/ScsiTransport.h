// The one way the tape driver reaches a drive: a transport executes one SCSI
// command block (bytes, direction, data, timeout) for a path, target and
// logical unit and reports a CAM-like status, the SCSI status and 18 bytes of
// fixed-format autosense data. Linux SG_IO and the simulated drive are the
// two transports; the command layer above never knows which one it talks to.
#pragma once

#include <cstddef>

#include "platform/SupportDefs.h"

// CAM status values (bits 0-5 of the status byte); bit 7 marks valid autosense.
enum : uint8 {
  kCamRequestCompleted = 0x01,
  kCamCompletedWithError = 0x04,
  kCamBusy = 0x05,
  kCamInvalidRequest = 0x06,
  kCamSelectionTimeout = 0x0A,
  kCamCommandTimeout = 0x0B,
  kCamDataRunError = 0x12,
  kCamStatusMask = 0x3F,
  kCamAutosenseValid = 0x80,
};

// SCSI status bytes.
enum : uint8 {
  kScsiStatusGood = 0x00,
  kScsiStatusCheckCondition = 0x02,
  kScsiStatusBusy = 0x08,
  kScsiStatusReservationConflict = 0x18,
};

enum scsi_direction { kScsiNoData, kScsiDataIn, kScsiDataOut };

constexpr size_t kSenseLength = 18;
constexpr size_t kMaxCommandBlockLength = 16;

struct scsi_command {
  uint8 pathId = 0;
  uint8 targetId = 0;
  uint8 lun = 0;
  const uint8* commandBlock = nullptr;
  size_t commandBlockLength = 0;
  scsi_direction direction = kScsiNoData;
  uint8* data = nullptr;  // read into for kScsiDataIn, sent for kScsiDataOut
  size_t dataLength = 0;
  uint32 timeoutSeconds = 0;
};

struct scsi_completion {
  uint8 camStatus = 0;
  uint8 scsiStatus = 0;
  uint8 sense[kSenseLength] = {};
};

class ScsiTransport {
 public:
  virtual ~ScsiTransport();

  // The highest path (bus) id, or -1 when there is no bus at all.
  virtual int32 HighestPathId() = 0;
  // Executes one command. The returned value is the action's own result (it
  // is only logged); what happened to the command is in completion.
  virtual status_t Execute(const scsi_command& command, scsi_completion* completion) = 0;
};
