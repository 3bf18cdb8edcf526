/*
 * Opens, closes, reads and writes a tape drive for one opener at a time. An open claims the record
 * through openCount, then readies the drive, locks the medium and settles block size, compression
 * and write protection; a failure after the claim goes through FailOpen, which gives the record
 * back. Reads and writes go by the openFlags that the open stored, and a refused one sends no
 * command and reports length 0.
 */
#include "driver/tape_hooks.h"

#include "driver/dbg.h"
#include "driver/scsi_functions.h"

namespace {

constexpr uint32 kAccessModeMask = 3;
constexpr uint32 kReadOnly = 0;
constexpr uint32 kWriteOnly = 1;
constexpr uint32 kReadWrite = 2;

// Keeps the low two bits: read-write (2) with higher flag bits added still gives 2. The value 3
// matches no mode, so reading and writing both refuse it.
uint32 AccessMode(const tape_device* device) { return (uint32)device->openFlags & kAccessModeMask; }

bool IsOpen(const tape_device* device) { return device != nullptr && device->openCount > 0; }

// Undoes the steps of an open that failed.
status_t FailOpen(tape_device* device, tape_device** cookie, status_t failure) {
  if (device->removalPrevented) {
    status_t allowed = PreventAllowMediumRemoval(device, 0);
    if (allowed != B_OK) dbg_printf("allowing medium removal failed: %x", (unsigned)allowed);
  }
  device->openFlags = 0;
  // The count drops after the flags are cleared, because the next opener may claim the record as
  // soon as it reaches 0.
  device->openCount--;
  *cookie = nullptr;
  return failure;
}

// A unit attention is answered with one load and one more test; if that test fails too, its status
// fails the open.
status_t WaitUntilReady(tape_device* device) {
  status_t status = IsUnitReady(device);
  if (status != kTapeUnitAttention) return status;
  status = LoadUnloadDrive(device);
  if (status != B_OK) return status;
  return IsUnitReady(device);
}

}  // namespace

status_t tape_open_hook(TapeDriver* driver, const char* name, uint32 flags, tape_device** cookie) {
  *cookie = nullptr;
  tape_device* device = driver->MapNameToTapeDevice(name);
  if (device == nullptr) return B_FILE_NOT_FOUND;
  // fetch_add returns the count before the addition: 0 claims the drive, anything higher means it
  // is taken and the addition is undone. Two openers can't both see 0.
  if (device->openCount.fetch_add(1) > 0) {
    device->openCount--;
    dbg_printf("%s is EBUSY", name);
    return B_BUSY;
  }
  device->openFlags = (int32)flags;
  *cookie = device;

  status_t status = WaitUntilReady(device);
  if (status != B_OK) return FailOpen(device, cookie, status);
  status = PreventAllowMediumRemoval(device, 1);
  if (status != B_OK) return FailOpen(device, cookie, status);
  status = ReadBlockLimits(device);
  if (status != B_OK) return FailOpen(device, cookie, status);
  // The block size last in use is asked for; what counts is what the drive reports.
  if (SetBlockSize(device) != B_OK) dbg_printf("block size %d not taken", device->blockSize);
  status = GetBlockSize(device);
  if (status != B_OK) return FailOpen(device, cookie, status);
  if (SetPartitionAndCompression(device) != B_OK) dbg_printf("configuration not taken");
  uint32 mode = AccessMode(device);
  if ((mode == kWriteOnly || mode == kReadWrite) && device->writeProtected)
    return FailOpen(device, cookie, B_READ_ONLY_DEVICE);
  int32 position = 0;
  status = ReadTapePosition(device, &position);
  if (status != B_OK) return FailOpen(device, cookie, status);
  return B_OK;
}

status_t tape_close_hook(tape_device* device) {
  // A repeated close ends here, so the count can't fall below 0.
  if (!IsOpen(device)) return B_OK;
  status_t status = PreventAllowMediumRemoval(device, 0);
  device->openFlags = 0;
  device->openCount--;
  return status;
}

status_t tape_free_hook(tape_device* device) { return B_OK; }

// Only the access mode of the open flags counts; other flags are ignored.
status_t tape_read_hook(tape_device* device, off_t position, void* buffer, size_t* length) {
  // A closed device gets the mode that reading refuses, so one test covers both cases.
  uint32 mode = IsOpen(device) ? AccessMode(device) : kWriteOnly;
  if (mode != kReadOnly && mode != kReadWrite) {
    *length = 0;
    return B_IO_ERROR;
  }
  return ReadData(device, buffer, length);
}

status_t tape_write_hook(tape_device* device, off_t position, const void* buffer, size_t* length) {
  uint32 mode = IsOpen(device) ? AccessMode(device) : kReadOnly;
  if (mode != kWriteOnly && mode != kReadWrite) {
    *length = 0;
    return B_IO_ERROR;
  }
  return WriteData(device, buffer, length);
}
