// Test support for the driver: a simulated drive at 0/0/0 whose tapes live
// in a fresh folder, a drive record that reaches it through the simulated
// transport, retry pauses that are counted instead of waited, and the log
// lines the driver writes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver/SimulatedTransport.h"
#include "driver/tape_device.h"
#include "platform/TestDirectory_testutil.h"

class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog();
  const std::vector<std::string>& Lines() const { return lines_; }
  bool Contains(const std::string& line) const;
  void Clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
};

class SimulatedDrive {
 public:
  explicit SimulatedDrive(uint64 capacity = SimulatedTapeDrive::kDefaultCapacity,
                          uint64 earlyWarning = SimulatedTapeDrive::kDefaultEarlyWarning);

  const TestDirectory& Folder() const { return folder_; }
  SimulatedTransport& Transport() { return transport_; }
  SimulatedTapeDrive& Drive() { return *drive_; }
  tape_device& Device() { return device_; }
  const std::vector<bigtime_t>& Pauses() const { return pauses_; }

  // Sends a command block straight to the drive, as a tool would, to set a
  // tape up (filemarks, which the driver never writes). The CAM status.
  uint8 SendDirect(const uint8* cdb, size_t length, uint8* data = nullptr, size_t dataLength = 0);
  // Sets the drive's fixed block size through the driver and the record.
  status_t UseBlockSize(int32 blockSize);

 private:
  TestDirectory folder_;
  SimulatedTransport transport_;
  SimulatedTapeDrive* drive_ = nullptr;
  tape_device device_;
  std::vector<bigtime_t> pauses_;
};

// A block of length bytes whose content tells its number.
std::vector<uint8> NumberedBlock(size_t length, uint32 number);
