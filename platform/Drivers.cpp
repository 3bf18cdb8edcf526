/*
 * Gives the argument length of each tape control code, so that a caller knows how many bytes to
 * carry.
 */
#include "platform/Drivers.h"

size_t tape_control_argument_size(uint32 code) {
  switch (code) {
    case B_GET_GEOMETRY:
      return sizeof(device_geometry);
    case kTapeLocate:
    case kTapeGetPosition:
    case kTapeSetBlockSize:
    case kTapeGetBlockSize:
      return sizeof(int32);
    case kTapeSetCompression:
      return 1;
    default:
      return 0;
  }
}
