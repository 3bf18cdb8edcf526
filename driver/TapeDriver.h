// The driver frame of Tandrotape: finds the tape drives a transport reaches
// (every address answering INQUIRY as a sequential-access device, at most 64
// of them), names them "tape/scsi/P/T/L" and keeps one tape_device record per
// drive from load to unload.
// Threads: not locked; InitDriver, PublishDevices and UninitDriver run on the
// main thread while no drive is served, and each record is then used by its
// drive's TapeServer alone.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver/ScsiTransport.h"
#include "driver/tape_device.h"
#include "platform/SupportDefs.h"

class TapeDriver {
 public:
  static constexpr int32 kApiVersion = 2;
  static constexpr size_t kMaxDrives = 64;

  // transport may be null (no bus manager). pause: the retry pause of every
  // drive's record; empty for a real pause.
  explicit TapeDriver(ScsiTransport* transport, retry_pause_func pause = retry_pause_func());
  ~TapeDriver();
  TapeDriver(const TapeDriver&) = delete;
  TapeDriver& operator=(const TapeDriver&) = delete;

  status_t InitHardware();
  // Scans the transport and builds the tables: 0, or -1 (logged).
  status_t InitDriver();
  // The names, null-terminated; valid until the next InitDriver or UninitDriver.
  const char** PublishDevices();
  void UninitDriver();

  // map_name_to_tape_device: the record of that name, or null (logged).
  tape_device* MapNameToTapeDevice(const char* name);
  size_t DeviceCount() const { return records_.size(); }
  tape_device* DeviceAt(size_t index) { return records_[index].get(); }

 private:
  bool IsTapeDrive(uint8 pathId, uint8 targetId, uint8 lun);
  void FreeDevices();

  ScsiTransport* transport_;
  retry_pause_func pause_;
  std::vector<std::unique_ptr<std::string>> names_;
  std::vector<std::unique_ptr<tape_device>> records_;
  std::vector<const char*> devices_;
};
