// The record of one tape drive: its address, its open state, what the driver
// knows of its block size, density, write protection and compression wish,
// the sense data and the conditions of the most recent command. It also names
// the transport that reaches the drive and the pause taken between retries of
// a busy command (a seam: tests count the pauses instead of waiting).
// Threads: used by its drive's server one request at a time; openCount is
// atomic, since a connection's thread reads it to refuse a second opener.
#pragma once

#include <atomic>
#include <functional>

#include "driver/ScsiTransport.h"
#include "platform/SupportDefs.h"

// Pause between retries of a busy command, in microseconds.
constexpr bigtime_t retryDelay = 100000;

typedef std::function<void(bigtime_t microseconds)> retry_pause_func;

struct tape_device {
  uint8 pathId = 0;
  uint8 targetId = 0;
  uint8 lun = 0;
  const char* name = nullptr;
  std::atomic<int32> openCount{0};
  int32 openFlags = 0;
  int32 blockSize = 0;
  uint8 densityCode = 0;
  uint8 partitionWanted = 0;
  uint8 writeProtected = 0;
  uint8 compressionWanted = 1;
  uint8 sense[kSenseLength] = {};
  uint8 filemarkSeen = 0;
  uint8 setmarkSeen = 0;
  uint8 blankCheckSeen = 0;
  uint8 endOfMediumSeen = 0;
  uint8 beginningOfPartition = 0;
  uint8 endOfPartition = 0;
  // Medium removal is prevented exactly while the device is open.
  bool removalPrevented = false;

  ScsiTransport* transport = nullptr;
  retry_pause_func pause;
};
