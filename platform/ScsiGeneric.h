// Linux SCSI generic devices (/dev/sg*): finding them with their address
// (host, channel, target, lun from SG_GET_SCSI_ID) and executing one command
// block on one with SG_IO. What the kernel reports comes back unchanged; the
// tape driver maps it onto its own statuses.
#pragma once

#include <string>
#include <vector>

#include "platform/SupportDefs.h"

struct scsi_generic_device {
  std::string path;
  int32 hostNumber = 0;
  int32 channel = 0;
  int32 targetId = 0;
  int32 lun = 0;
  int32 peripheralType = 0;
};

enum scsi_generic_direction { kSgNoData, kSgFromDevice, kSgToDevice };

struct scsi_generic_outcome {
  int32 error = 0;  // errno of the ioctl, 0 when it ran
  uint8 scsiStatus = 0;
  uint16 hostStatus = 0;
  uint16 driverStatus = 0;
  int32 residual = 0;
  uint8 senseLength = 0;  // sense bytes the kernel wrote
};

// The sg devices in <folder> (normally "/dev"), in name order; those that
// cannot be opened are left out.
status_t list_scsi_generic_devices(const std::string& folder,
                                   std::vector<scsi_generic_device>* devices);
status_t open_scsi_generic(const std::string& path, int* fd);
void close_scsi_generic(int fd);
// One command. sense receives up to senseSize bytes of autosense data.
void scsi_generic_io(int fd, const uint8* commandBlock, size_t commandBlockLength,
                     scsi_generic_direction direction, uint8* data, size_t dataLength,
                     uint32 timeoutMilliseconds, uint8* sense, size_t senseSize,
                     scsi_generic_outcome* outcome);
