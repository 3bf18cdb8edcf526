// The control codes of an open tape drive: geometry, erase, rewind, locate
// and position, block size, compression and retension. On a device that is
// not open every code answers B_ERROR, as does a code the driver does not know.
#pragma once

#include <cstddef>

#include "driver/tape_device.h"

status_t tape_control_hook(tape_device* device, uint32 code, void* argument, size_t length);
