// The operations the driver frame calls on one drive. Each builds its SCSI
// command blocks, sends them through the drive's transport (retrying while
// the drive is busy), and turns the outcome into one of the driver's result
// codes with DecodeStatus, which also records the conditions the drive
// reported (filemark, setmark, blank check, end of medium, partition ends).
#pragma once

#include <cstddef>

#include "driver/tape_device.h"
#include "platform/Drivers.h"
#include "platform/SupportDefs.h"

status_t DecodeStatus(int32 actionResult, uint8 camStatus, uint8 scsiStatus, tape_device* device);

status_t IsUnitReady(tape_device* device);
status_t RewindDrive(tape_device* device);
status_t ReadBlockLimits(tape_device* device);
status_t ReadData(tape_device* device, void* buffer, size_t* length);
status_t WriteData(tape_device* device, const void* buffer, size_t* length);
status_t SetBlockSize(tape_device* device);
status_t GetBlockSize(tape_device* device);
status_t SetPartitionAndCompression(tape_device* device);
status_t EraseDrive(tape_device* device);
status_t LoadUnloadDrive(tape_device* device);
status_t RetentionTape(tape_device* device);
status_t PreventAllowMediumRemoval(tape_device* device, int32 prevent);
status_t SeekToBlock(tape_device* device, int32 block);
status_t ReadTapePosition(tape_device* device, int32* position);
