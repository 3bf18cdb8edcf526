// Reserving room in a file before writing it: a writer that collects data in
// memory reserves the blocks first, so that a full disk is reported when the
// data is handed over, never later when the collected data is written out.
#pragma once

#include <sys/types.h>

#include "platform/SupportDefs.h"

class BFile;

// Allocates blocks for [offset, offset + length) without changing the file's
// size. B_DEVICE_FULL when the room is not there; B_UNSUPPORTED where the
// file system cannot reserve.
status_t reserve_file_space(BFile* file, off_t offset, off_t length);

// Gives back reserved blocks beyond the file's end.
status_t release_file_space(BFile* file);
