// The standard message codes of the application kit.
#pragma once

#include "platform/SupportDefs.h"

// Gives message codes as four-character constants in a uint32; B_QUIT_REQUESTED and
// B_CLOSE_REQUESTED share one value, as do B_WINDOW_ACTIVATED and B_APP_ACTIVATED, so one switch
// cannot have a case for both names of a pair.
enum : uint32 {
  B_ABOUT_REQUESTED = '_ABR',
  B_CANCEL = '_CNC',
  B_KEY_DOWN = '_KYD',
  B_MOUSE_DOWN = '_MDN',
  B_NO_REPLY = '_NRP',
  B_PULSE = '_PUL',
  B_QUIT_REQUESTED = '_QRQ',
  B_READY_TO_RUN = '_RTR',
  B_REFS_RECEIVED = 'RREF',
  B_SAVE_REQUESTED = '_SAV',
  B_SIMPLE_DATA = 'DATA',
  B_WINDOW_ACTIVATED = '_ACT',
  B_NODE_MONITOR = 'NDMN',
  B_QUERY_UPDATE = 'QUPD',
  B_REPLY = 'RPLY',
  B_ARGV_RECEIVED = '_ARG',
  B_APP_ACTIVATED = '_ACT',
  B_SET_PROPERTY = 'PSET',
  B_GET_PROPERTY = 'PGET',
  B_CLOSE_REQUESTED = '_QRQ',
};
