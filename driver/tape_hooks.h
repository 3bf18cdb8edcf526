// The device operations of a published tape drive: open (the single opener,
// the ready test, block size and configuration, write protection), close,
// read and write. The cookie of an open device is its tape_device record.
#pragma once

#include <cstddef>

#include "driver/TapeDriver.h"
#include "driver/tape_device.h"

status_t tape_open_hook(TapeDriver* driver, const char* name, uint32 flags, tape_device** cookie);
status_t tape_close_hook(tape_device* device);
status_t tape_free_hook(tape_device* device);
// The position is ignored: a tape reads and writes where it stands.
status_t tape_read_hook(tape_device* device, off_t position, void* buffer, size_t* length);
status_t tape_write_hook(tape_device* device, off_t position, const void* buffer, size_t* length);
