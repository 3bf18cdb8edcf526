// BFSVolsOnly: when true (the default), the volume lists offered to the user
// hold only volumes that answer queries, and the selector editors treat
// predicates accordingly. Vesk clears it at start-up when its program file
// carries the attribute "non bfs volumes". The flag itself lives with the
// device discovery that builds those lists.
// Threads: set once at start-up, before other threads read it.
#pragma once

#include "store/DeviceDiscovery.h"
