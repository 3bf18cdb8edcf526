/*
 * Turns the control codes of an open drive into calls of the SCSI functions, or answers from fixed
 * values where no command is needed. tape_control_hook checks the device and the argument first,
 * so the helpers dereference their pointers without a check. Settings travel through the device
 * record: a helper changes the field and the SCSI function sends what the record holds.
 */
#include "driver/ioctls.h"

#include "driver/dbg.h"
#include "driver/scsi_functions.h"
#include "platform/Drivers.h"

namespace {

status_t ioctl_get_geometry(device_geometry* geometry) {
  geometry->bytes_per_sector = 0;
  geometry->sectors_per_track = 0;
  geometry->cylinder_count = 0;
  geometry->head_count = 1;
  geometry->device_type = B_TAPE;
  geometry->removable = true;
  geometry->read_only = false;
  geometry->write_once = false;
  return B_OK;
}

status_t ioctl_locate(tape_device* device, const int32* block) {
  dbg_printf("Locate");
  return SeekToBlock(device, *block);
}

status_t ioctl_set_block_size(tape_device* device, const int32* blockSize) {
  // SetBlockSize takes the size from the record, so the new value goes in first. After a refusal
  // the old one is put back, then GetBlockSize replaces it with what the drive reports; if that
  // fails too, the old value stays.
  int32 oldBlockSize = device->blockSize;
  device->blockSize = *blockSize;
  status_t status = SetBlockSize(device);
  if (status == B_OK) return B_OK;
  device->blockSize = oldBlockSize;
  if (GetBlockSize(device) != B_OK) dbg_printf("block size unknown after a refused change");
  return status;
}

status_t ioctl_get_block_size(tape_device* device, int32* blockSize) {
  status_t status = GetBlockSize(device);
  if (status == B_OK) *blockSize = device->blockSize;
  return status;
}

status_t ioctl_set_compression(tape_device* device, const uint8* wish) {
  // Reduced to 0 or 1 so that the comparison works: a wish of 7 equals a stored 1 and sends
  // nothing.
  uint8 wanted = *wish != 0 ? 1 : 0;
  if (wanted == device->compressionWanted) return B_OK;
  device->compressionWanted = wanted;
  return SetPartitionAndCompression(device);
}

// Codes that take no argument, such as a rewind, may come with null.
bool ArgumentMissing(uint32 code, const void* argument) {
  return argument == nullptr && tape_control_argument_size(code) > 0;
}

}  // namespace

status_t tape_control_hook(tape_device* device, uint32 code, void* argument, size_t length) {
  if (device == nullptr || device->openCount <= 0) return B_ERROR;
  if (ArgumentMissing(code, argument)) return B_BAD_VALUE;
  switch (code) {
    case B_GET_GEOMETRY:
      return ioctl_get_geometry(static_cast<device_geometry*>(argument));
    case B_FORMAT_DEVICE:
      return EraseDrive(device);
    case B_EJECT_DEVICE:
    case kTapeRewind:
      return RewindDrive(device);
    case B_GET_MEDIA_STATUS:
      return B_ERROR;
    case kTapeLocate:
      return ioctl_locate(device, static_cast<const int32*>(argument));
    case kTapeGetPosition:
      return ReadTapePosition(device, static_cast<int32*>(argument));
    case kTapeSetBlockSize:
      return ioctl_set_block_size(device, static_cast<const int32*>(argument));
    case kTapeGetBlockSize:
      return ioctl_get_block_size(device, static_cast<int32*>(argument));
    case kTapeSetCompression:
      return ioctl_set_compression(device, static_cast<const uint8*>(argument));
    case kTapeRetension:
      return RetentionTape(device);
    default:
      dbg_printf("unknown ioctl %d", (int)code);
      return B_ERROR;
  }
}
