/*
 * Turns drive operations into SCSI commands, sends them through the device's transport and reduces
 * the answer to one status. Calls run from an operation through Send to SendOnce, which stores the
 * sense data in the record and lets DecodeStatus and DecodeSense interpret it. Busy answers are
 * repeated up to the operation's limit; other results go back at once. The record's flags describe
 * the latest command, and ReadData and WriteData consult them before sending, so a command in
 * between changes what they do. Operations on one record must not overlap.
 */
#include "driver/scsi_functions.h"

#include <cstring>

#include "driver/dbg.h"
#include "driver/scsi_cmds.h"
#include "platform/OS.h"

namespace {

constexpr size_t kDeviceConfigurationLength = 20;      // header + page 0x10
constexpr size_t kLongDeviceConfigurationLength = 28;  // header + descriptor + page
constexpr uint8 kDeviceConfigurationPage = 0x10;

// Carries the raw CAM status beside the decoded result, because a data overrun decodes to a plain
// B_IO_ERROR and SenseCurrentConfiguration must tell it apart.
struct command_outcome {
  status_t result = B_OK;
  uint8 camStatus = 0;
};

// One sending: the transport executes the block, the sense lands in the
// record, and the status is decoded.
command_outcome SendOnce(tape_device* device, const scsi_cdb& cdb, scsi_direction direction,
                         void* data, size_t length, uint32 timeoutSeconds) {
  scsi_command command;
  command.pathId = device->pathId;
  command.targetId = device->targetId;
  command.lun = device->lun;
  command.commandBlock = cdb.bytes;
  command.commandBlockLength = cdb.length;
  command.direction = data == nullptr ? kScsiNoData : direction;
  command.data = static_cast<uint8*>(data);
  command.dataLength = data == nullptr ? 0 : length;
  command.timeoutSeconds = timeoutSeconds;
  scsi_completion completion;
  status_t action = device->transport->Execute(command, &completion);
  memcpy(device->sense, completion.sense, kSenseLength);
  command_outcome outcome;
  outcome.camStatus = completion.camStatus;
  outcome.result = DecodeStatus(action, completion.camStatus, completion.scsiStatus, device);
  return outcome;
}

// Uses the record's own pause function when there is one. A snooze cut short is just logged, so
// the next try then comes early.
void PauseBeforeRetry(tape_device* device) {
  if (device->pause)
    device->pause(retryDelay);
  else if (snooze(retryDelay) != B_OK)
    dbg_printf("retry pause cut short");
}

// Sends until the answer is not busy or the tries are used up; every busy
// answer, the last one included, is followed by the retry pause.
status_t Send(tape_device* device, const scsi_cdb& cdb, scsi_direction direction, void* data,
              size_t length, uint32 timeoutSeconds, int32 tries) {
  status_t result = kTapeBusy;
  for (int32 attempt = 0; attempt < tries; attempt++) {
    result = SendOnce(device, cdb, direction, data, length, timeoutSeconds).result;
    if (result != kTapeBusy) return result;
    PauseBeforeRetry(device);
  }
  return result;
}

// Reads fixed-format sense: byte 2 holds the filemark, end-of-medium and length bits above a 4-bit
// key. With 0x48 the key is 8 and the end-of-medium bit is set, so both blankCheckSeen and
// endOfMediumSeen become 1 and the result is kTapeNotComplete.
status_t DecodeSense(uint8 camStatus, int32 actionResult, tape_device* device) {
  const uint8* sense = device->sense;
  bool filemark = (sense[2] & 0x80) != 0;
  bool endOfMedium = (sense[2] & 0x40) != 0;
  bool incorrectLength = (sense[2] & 0x20) != 0;
  uint8 senseKey = sense[2] & 0x0F;
  dbg_printf("status 0x%x", 0x70);
  dbg_printf("segment_number %d", sense[1]);
  dbg_printf("sense_key 0x%x", senseKey);
  dbg_printf("addtl_sense_code 0x%x", sense[12]);
  dbg_printf("addtl_sense_code_qualifier 0x%x", sense[13]);
  dbg_printf("ILI %d", incorrectLength ? 1 : 0);
  dbg_printf("eom %d", endOfMedium ? 1 : 0);
  dbg_printf("filemark %d", filemark ? 1 : 0);
  if (filemark) {
    if (sense[12] == 0 && sense[13] == 0) {
      device->setmarkSeen = 1;
      dbg_printf("found setmark");
    } else {
      device->filemarkSeen = 1;
      dbg_printf("found filemark");
    }
  }
  device->endOfMediumSeen = endOfMedium ? 1 : 0;
  if (endOfMedium) dbg_printf("found eom");

  switch (senseKey) {
    case 0x0:
    case 0x1:
    case 0x3:
      // These keys count as an early stop when one of the three bits explains it, as with 0x80 for
      // a filemark; without a bit they are an I/O error.
      if (filemark || endOfMedium || incorrectLength) {
        dbg_printf("not complete");
        return kTapeNotComplete;
      }
      dbg_printf("no sense error");
      return B_IO_ERROR;
    case 0x2:
      dbg_printf("scsi_sense_not_ready");
      // Reported as busy so that Send tries again while the drive gets ready.
      return kTapeBusy;
    case 0x5:
      dbg_printf("scsi_sense_illegal_request");
      return B_IO_ERROR;
    case 0x6:
      dbg_printf("scsi_sense_unit_attention");
      // Not busy, so Send returns it at once and the caller decides whether to repeat the command.
      return kTapeUnitAttention;
    case 0x7:
      dbg_printf("scsi_sense_data_protect");
      return B_PERMISSION_DENIED;
    case 0x8:
      dbg_printf("scsi_sense_blank_check");
      device->blankCheckSeen = 1;
      return kTapeNotComplete;
    case 0xD:
      dbg_printf("scsi_sense_volume_overflow");
      return B_DEVICE_FULL;
    default:
      dbg_printf("Unknown CAM error %x action status %d", camStatus & kCamStatusMask,
                 (int)actionResult);
      return B_IO_ERROR;
  }
}

// Current values of the device configuration page: MODE SENSE with DBD 1
// into the short buffer; a drive that answers with a data overrun (it sends a
// block descriptor anyway) is asked again with DBD 0 into the long buffer,
// and usesDescriptor tells so. Busy is retried, each try starting with DBD 1.
status_t SenseCurrentConfiguration(tape_device* device, uint8* shortBuffer, uint8* longBuffer,
                                   bool* usesDescriptor) {
  status_t result = kTapeBusy;
  for (int32 attempt = 0; attempt < 4; attempt++) {
    *usesDescriptor = false;
    scsi_cdb shortForm = build_mode_sense_cdb(device->lun, true, 0, kDeviceConfigurationPage,
                                              kDeviceConfigurationLength);
    command_outcome outcome =
        SendOnce(device, shortForm, kScsiDataIn, shortBuffer, kDeviceConfigurationLength, 5);
    if (outcome.camStatus == kCamDataRunError) {
      dbg_printf("Trying again with data block descriptor");
      *usesDescriptor = true;
      scsi_cdb longForm = build_mode_sense_cdb(device->lun, false, 0, kDeviceConfigurationPage,
                                               kLongDeviceConfigurationLength);
      outcome =
          SendOnce(device, longForm, kScsiDataIn, longBuffer, kLongDeviceConfigurationLength, 5);
    }
    result = outcome.result;
    if (result != kTapeBusy) return result;
    PauseBeforeRetry(device);
  }
  return result;
}

// Changeable values of the page, in the form the current values came in.
status_t SenseChangeableConfiguration(tape_device* device, uint8* shortBuffer, uint8* longBuffer,
                                      bool usesDescriptor) {
  if (usesDescriptor) {
    dbg_printf("using data block descriptor");
    return Send(device,
                build_mode_sense_cdb(device->lun, false, 1, kDeviceConfigurationPage,
                                     kLongDeviceConfigurationLength),
                kScsiDataIn, longBuffer, kLongDeviceConfigurationLength, 5, 4);
  }
  return Send(device,
              build_mode_sense_cdb(device->lun, true, 1, kDeviceConfigurationPage,
                                   kDeviceConfigurationLength),
              kScsiDataIn, shortBuffer, kDeviceConfigurationLength, 5, 4);
}

// The long form's header and page, without the block descriptor.
void FoldLongForm(const uint8* longBuffer, uint8* buffer) {
  // Bytes 4-11 of the long form are the descriptor; leaving them out moves the page from offset 12
  // to 4, where the short form has it.
  memcpy(buffer, longBuffer, 4);
  memcpy(buffer + 4, longBuffer + 12, 16);
}

// Edits the current page in place, guided by the mask, in which a 1 bit means the drive lets that
// bit change. Both buffers must be in the short form, with the page at offset 4.
void ChangeDeviceConfiguration(tape_device* device, uint8* current, const uint8* mask) {
  uint8* page = current + 4;
  const uint8* changeable = mask + 4;
  if (page[3] != device->partitionWanted && (changeable[2] & 0x40) != 0 && changeable[3] != 0) {
    page[2] |= 0x40;
    page[3] = device->partitionWanted;
  }
  // Bit 0x20 is switched on if it is set or changeable; bit 0x01 is switched off if changeable and
  // otherwise kept. A current 0x01 with a mask of 0x21 therefore becomes 0x20, and with a mask of
  // 0 stays 0x01.
  uint8 reportSetmarks = (uint8)((page[8] | changeable[8]) & 0x20);
  uint8 reportEarlyWarning = (uint8)(page[8] & ~changeable[8] & 0x01);
  page[8] = (uint8)((page[8] & ~0x21) | reportSetmarks | reportEarlyWarning);
  page[10] = (uint8)(page[10] | (changeable[10] & 0x08));
  if (changeable[14] != 0) page[14] = device->compressionWanted ? 1 : 0;
  // MODE SELECT reserves the mode data length, and a descriptor length of 0 matches the form
  // without a descriptor.
  current[0] = 0;
  current[3] = 0;
}

}  // namespace

// Clears the six flags first, so they describe this command alone, even when it succeeds; after an
// end of data, a successful rewind thus lets ReadData send again. The CAM status decides which way
// the answer is decoded, while actionResult just goes to the log.
status_t DecodeStatus(int32 actionResult, uint8 camStatus, uint8 scsiStatus, tape_device* device) {
  device->filemarkSeen = 0;
  device->setmarkSeen = 0;
  device->blankCheckSeen = 0;
  device->endOfMediumSeen = 0;
  device->beginningOfPartition = 0;
  device->endOfPartition = 0;

  uint8 status = camStatus & kCamStatusMask;
  switch (status) {
    case kCamRequestCompleted:
      return B_OK;
    case kCamBusy:
    case kCamCommandTimeout:
      dbg_printf("CAM busy");
      return kTapeBusy;
    case kCamInvalidRequest:
      dbg_printf("Invalid CAM request");
      return B_IO_ERROR;
    case kCamCompletedWithError: {
      bool senseValid = (camStatus & kCamAutosenseValid) != 0;
      // The mask drops bits 7 and 0, so 0xF0 and 0x71 are accepted like 0x70.
      uint8 errorCode = device->sense[0] & 0x7E;
      dbg_printf("CAM request error");
      dbg_printf("scsi status: %x", scsiStatus);
      dbg_printf("sense valid: %d", senseValid ? 1 : 0);
      dbg_printf("sense error code: %x", errorCode);
      if (scsiStatus == kScsiStatusBusy || scsiStatus == kScsiStatusReservationConflict) {
        dbg_printf("scsi busy");
        return kTapeBusy;
      }
      if (scsiStatus == kScsiStatusCheckCondition && senseValid && errorCode == 0x70)
        return DecodeSense(camStatus, actionResult, device);
      break;
    }
    default:
      break;
  }
  dbg_printf("Unknown CAM error %x action status %d", status, (int)actionResult);
  return B_IO_ERROR;
}

status_t IsUnitReady(tape_device* device) {
  dbg_printf("IsUnitReady");
  return Send(device, build_test_unit_ready_cdb(device->lun), kScsiNoData, nullptr, 0, 1, 10);
}

status_t RewindDrive(tape_device* device) {
  dbg_printf("RewindDrive");
  return Send(device, build_rewind_cdb(device->lun), kScsiNoData, nullptr, 0, 300, 4);
}

status_t ReadBlockLimits(tape_device* device) {
  dbg_printf("ReadBlockLimits");
  uint8 limits[6] = {};
  return Send(device, build_read_block_limits_cdb(device->lun), kScsiDataIn, limits, sizeof(limits),
              5, 4);
}

// Reads whole blocks: with a block size of 4096 a request of 10000 becomes 2 blocks and length
// 8192. A known end of data or medium, or one met by this command, gives B_OK with length 0. A
// filemark gives kTapeNotComplete with length left at the rounded request, so it is no count of
// the bytes received. Errors other than busy set it to 0.
status_t ReadData(tape_device* device, void* buffer, size_t* length) {
  dbg_printf("ReadData");
  if (device->blockSize <= 0) {
    *length = 0;
    return B_BAD_VALUE;
  }
  size_t blocks = *length / (size_t)device->blockSize;
  // Must come before Send, which would clear these flags.
  if (device->blankCheckSeen || device->endOfMediumSeen) {
    *length = 0;
    return B_OK;
  }
  *length = blocks * (size_t)device->blockSize;
  status_t result = Send(device, build_read_cdb(device->lun, (uint32)blocks), kScsiDataIn, buffer,
                         *length, 10, 4);
  if (result == B_OK || result == kTapeBusy) return result;
  if (result == kTapeNotComplete) {
    if (device->blankCheckSeen || device->endOfMediumSeen) {
      *length = 0;
      return B_OK;
    }
    return result;
  }
  *length = 0;
  return result;
}

// Rounds to whole blocks like ReadData, but heeds just the end-of-medium flag: an earlier blank
// check does not stop a write, so recording can go on at the end of data.
status_t WriteData(tape_device* device, const void* buffer, size_t* length) {
  dbg_printf("WriteData");
  if (device->blockSize <= 0) {
    *length = 0;
    return B_BAD_VALUE;
  }
  size_t blocks = *length / (size_t)device->blockSize;
  if (device->endOfMediumSeen) {
    *length = 0;
    return B_OK;
  }
  *length = blocks * (size_t)device->blockSize;
  status_t result = Send(device, build_write_cdb(device->lun, (uint32)blocks), kScsiDataOut,
                         const_cast<void*>(buffer), *length, 10, 4);
  if (result == B_OK || result == kTapeBusy) return result;
  if (result == kTapeNotComplete) {
    if (device->endOfMediumSeen) {
      *length = 0;
      return B_OK;
    }
    return result;
  }
  *length = 0;
  return result;
}

status_t SetBlockSize(tape_device* device) {
  dbg_printf("SetBlockSize");
  // A 4-byte header, then a block descriptor of 8 bytes, with the record's density first and the
  // block length in the last three. A size of 4096 gives 00 10 00.
  uint8 parameters[12] = {0, 0, 0x10, 8, device->densityCode, 0, 0, 0, 0};
  uint32_b3((uint32)device->blockSize, parameters + 9);
  return Send(device, build_mode_select_cdb(device->lun, sizeof(parameters)), kScsiDataOut,
              parameters, sizeof(parameters), 5, 4);
}

// Asks for the 4-byte header and the 8-byte descriptor. The density is kept as well, because
// SetBlockSize sends it back. Both fields change on success only; a size of 0 makes ReadData and
// WriteData answer B_BAD_VALUE.
status_t GetBlockSize(tape_device* device) {
  dbg_printf("GetBlockSize");
  uint8 response[12] = {};
  status_t result = Send(device, build_mode_sense_cdb(device->lun, false, 0, 0, sizeof(response)),
                         kScsiDataIn, response, sizeof(response), 5, 4);
  if (result != B_OK) return result;
  device->densityCode = response[4];
  device->blockSize = (int32)b3_uint32(response + 9);
  return B_OK;
}

// Reads the page and the mask of changeable bits, edits the page and writes it back, so settings
// the driver does not handle keep their values. writeProtected is refreshed on the way from the
// header of the current values.
status_t SetPartitionAndCompression(tape_device* device) {
  dbg_printf("SetPartitionAndCompression");
  uint8 current[kDeviceConfigurationLength] = {};
  uint8 longCurrent[kLongDeviceConfigurationLength] = {};
  uint8 mask[kDeviceConfigurationLength] = {};
  uint8 longMask[kLongDeviceConfigurationLength] = {};
  bool usesDescriptor = false;

  dbg_printf("Getting current values");
  status_t result = SenseCurrentConfiguration(device, current, longCurrent, &usesDescriptor);
  if (result != B_OK && result != kTapeBusy) return result;
  const uint8* currentHeader = usesDescriptor ? longCurrent : current;
  device->writeProtected = (currentHeader[2] & 0x80) != 0 ? 1 : 0;

  dbg_printf("Getting changeable values");
  result = SenseChangeableConfiguration(device, mask, longMask, usesDescriptor);
  if (result != B_OK && result != kTapeBusy) return result;

  if (usesDescriptor) {
    FoldLongForm(longCurrent, current);
    FoldLongForm(longMask, mask);
  }
  ChangeDeviceConfiguration(device, current, mask);

  dbg_printf("Setting values");
  return Send(device, build_mode_select_cdb(device->lun, kDeviceConfigurationLength), kScsiDataOut,
              current, kDeviceConfigurationLength, 5, 4);
}

status_t EraseDrive(tape_device* device) {
  dbg_printf("EraseDrive");
  return Send(device, build_erase_cdb(device->lun), kScsiNoData, nullptr, 0, 1200, 4);
}

status_t LoadUnloadDrive(tape_device* device) {
  dbg_printf("LoadUnloadDrive");
  return Send(device, build_load_unload_cdb(device->lun, true, false), kScsiNoData, nullptr, 0, 1,
              4);
}

status_t RetentionTape(tape_device* device) {
  dbg_printf("RetentionTape");
  return Send(device, build_load_unload_cdb(device->lun, true, true), kScsiNoData, nullptr, 0, 1200,
              4);
}

// Sent once, without a second try. removalPrevented follows the drive, so it changes after a
// success and keeps its old value otherwise.
status_t PreventAllowMediumRemoval(tape_device* device, int32 prevent) {
  dbg_printf("PreventAllowMediumRemoval");
  status_t result = Send(device, build_prevent_allow_cdb(device->lun, prevent != 0), kScsiNoData,
                         nullptr, 0, 1, 1);
  if (result == B_OK) device->removalPrevented = prevent != 0;
  return result;
}

// A locate is sent once with a long timeout; busy goes to the caller after one pause.
status_t SeekToBlock(tape_device* device, int32 block) {
  dbg_printf("SeekToBlock");
  return Send(device, build_locate_cdb(device->lun, (uint32)block), kScsiNoData, nullptr, 0, 1000,
              1);
}

status_t ReadTapePosition(tape_device* device, int32* position) {
  dbg_printf("ReadTapePosition");
  uint8 response[20] = {};
  status_t result = Send(device, build_read_position_cdb(device->lun), kScsiDataIn, response,
                         sizeof(response), 5, 4);
  if (result != B_OK) return result;
  // Set after Send, whose decoding cleared both flags.
  bool beginning = (response[0] & 0x80) != 0;
  device->beginningOfPartition = beginning ? 1 : 0;
  device->endOfPartition = (response[0] & 0x40) != 0 ? 1 : 0;
  // Bit 0x04 says the position is unknown. At the beginning it is 0 all the same; elsewhere -1 is
  // given with B_OK, so callers must check the value too.
  if ((response[0] & 0x04) == 0) {
    *position = (int32)b4_uint32(response + 4);
  } else if (beginning) {
    *position = 0;
  } else {
    dbg_printf("block position unknown");
    *position = -1;
  }
  return B_OK;
}
