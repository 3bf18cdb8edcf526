// Device control codes and their argument layouts, as device drivers and
// their clients share them: the platform's general codes the tape driver
// answers, the tape driver's own codes (the first values above the reserved
// range), and the geometry record.
#pragma once

#include "platform/SupportDefs.h"

enum : uint32 {
  B_GET_GEOMETRY = 7,
  B_FORMAT_DEVICE = 11,
  B_EJECT_DEVICE = 12,
  B_GET_MEDIA_STATUS = 15,
};

// Codes of the tape driver. Argument: pointer to int32, except where noted.
enum : uint32 {
  kTapeLocate = 10000,          // logical block number to stand before
  kTapeGetPosition = 10001,     // written: the current logical block
  kTapeSetBlockSize = 10002,    // block length in bytes
  kTapeGetBlockSize = 10003,    // written: block length in bytes
  kTapeRewind = 10004,          // no argument
  kTapeSetCompression = 10005,  // pointer to one byte: 0 off, non-zero on
  kTapeRetension = 10006,       // no argument
};

// Results of the tape driver beside the platform's own status codes.
enum : int32 {
  // The drive stopped at a filemark, setmark, end of medium or a block of
  // another length, or found blank medium.
  kTapeNotComplete = (int32)0x80010000,
  // Busy or not ready; a caller may try again later.
  kTapeBusy = (int32)0x80010001,
  // Medium changed or drive reset.
  kTapeUnitAttention = (int32)0x80010002,
};

enum : uint8 { B_DISK = 0, B_TAPE = 1 };

struct device_geometry {
  uint32 bytes_per_sector;
  uint32 sectors_per_track;
  uint32 cylinder_count;
  uint32 head_count;
  uint8 device_type;
  bool removable;
  bool read_only;
  bool write_once;
};
static_assert(sizeof(device_geometry) == 20, "device_geometry crosses sockets as 20 bytes");

// Bytes of the argument of a tape driver control code: 0 for none (and for
// codes the driver does not know).
size_t tape_control_argument_size(uint32 code);
