/*
 * Wires a simulated tape drive, its transport and a driver record together for tests. Commands can
 * go through the driver's record or, with SendDirect, straight to the transport. Log lines and
 * retry pauses are collected in vectors through callbacks that capture the owning object.
 */
#include "driver/DriveTestSupport_testutil.h"

#include <algorithm>

#include "driver/dbg.h"
#include "driver/scsi_functions.h"

CapturedLog::CapturedLog() {
  set_dbg_sink([this](const char* line) { lines_.push_back(line); });
}

CapturedLog::~CapturedLog() { set_dbg_sink(dbg_sink()); }

bool CapturedLog::Contains(const std::string& line) const {
  return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

SimulatedDrive::SimulatedDrive(uint64 capacity, uint64 earlyWarning) {
  auto drive = std::make_unique<SimulatedTapeDrive>(folder_.Path(), capacity, earlyWarning);
  // The transport takes ownership; drive_ is only a borrowed pointer.
  drive_ = transport_.AddDrive(0, 0, 0, std::move(drive));
  if (drive_->LoadImage("tape1.img", false) != B_OK) drive_ = nullptr;
  device_.transport = &transport_;
  device_.pause = [this](bigtime_t microseconds) { pauses_.push_back(microseconds); };
}

uint8 SimulatedDrive::SendDirect(const uint8* cdb, size_t length, uint8* data, size_t dataLength) {
  scsi_command command;
  command.commandBlock = cdb;
  command.commandBlockLength = length;
  command.data = data;
  command.dataLength = dataLength;
  command.direction = data == nullptr ? kScsiNoData : kScsiDataIn;
  scsi_completion completion;
  // 0 means Execute itself failed, and matches none of the named CAM status values.
  if (transport_.Execute(command, &completion) != B_OK) return 0;
  return completion.camStatus;
}

status_t SimulatedDrive::UseBlockSize(int32 blockSize) {
  device_.blockSize = blockSize;
  return SetBlockSize(&device_);
}

std::vector<uint8> NumberedBlock(size_t length, uint32 number) {
  std::vector<uint8> block(length);
  // Block 2 starts 62, 63, 64; block 9 starts at 279 - 256 = 23. Numbers 256 apart give equal
  // blocks.
  for (size_t i = 0; i < length; i++) block[i] = (uint8)(number * 31 + i);
  return block;
}
