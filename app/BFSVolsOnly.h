// BFSVolsOnly: when true (the default), the volume lists offered to the user
// hold only volumes that answer queries, and the selector editors treat
// predicates accordingly. Vesk clears it at start-up when its program file
// carries the attribute "non bfs volumes". It is defined with the device
// discovery (store/DeviceDiscovery.cpp), whose volume lists read it.
#pragma once

extern bool BFSVolsOnly;
