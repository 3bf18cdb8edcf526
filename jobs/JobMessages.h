// The platform's window messages that the jobs post and handle.
#pragma once

#include "platform/SupportDefs.h"

enum : uint32 {
  B_QUIT_REQUESTED = '_QRQ',
};
