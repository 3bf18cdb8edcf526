/*
 * Probes the addresses of every path, 16 targets with 8 units each, by INQUIRY until the limit on
 * drives is reached, and builds the tables from the hits. The strings in names_ own the text that
 * the records and the devices_ array point to, so the three are built and dropped together. A
 * repeated InitDriver frees the old tables first, which ends every record pointer handed out
 * before.
 */
#include "driver/TapeDriver.h"

#include <cstdio>
#include <cstring>

#include "driver/dbg.h"
#include "driver/scsi_cmds.h"

namespace {

struct drive_address {
  uint8 pathId;
  uint8 targetId;
  uint8 lun;
};

}  // namespace

TapeDriver::TapeDriver(ScsiTransport* transport, retry_pause_func pause)
    : transport_(transport), pause_(std::move(pause)) {}

TapeDriver::~TapeDriver() { UninitDriver(); }

status_t TapeDriver::InitHardware() {
  dbg_printf("init_hardware");
  return B_OK;
}

bool TapeDriver::IsTapeDrive(uint8 pathId, uint8 targetId, uint8 lun) {
  // Zeroed so that a command that completes without data leaves type 0 and is not taken for a tape
  // drive.
  uint8 inquiry[36] = {};
  scsi_cdb cdb = build_inquiry_cdb(lun, sizeof(inquiry));
  scsi_command command;
  command.pathId = pathId;
  command.targetId = targetId;
  command.lun = lun;
  command.commandBlock = cdb.bytes;
  command.commandBlockLength = cdb.length;
  command.direction = kScsiDataIn;
  command.data = inquiry;
  command.dataLength = sizeof(inquiry);
  command.timeoutSeconds = 5;
  scsi_completion completion;
  status_t action = transport_->Execute(command, &completion);
  // Both results count: Execute can return B_OK while camStatus holds a selection timeout. The
  // mask drops flag bits beside the status code.
  if (action != B_OK || (completion.camStatus & kCamStatusMask) != kCamRequestCompleted)
    return false;
  // Peripheral qualifier 0 (a device is connected) and type 1 (sequential access).
  return inquiry[0] == 0x01;
}

void TapeDriver::FreeDevices() {
  records_.clear();
  names_.clear();
  devices_.clear();
}

status_t TapeDriver::InitDriver() {
  dbg_on = 1;
  dbg_printf("init_driver");
  if (transport_ == nullptr) {
    dbg_printf("Couldn't get_module %x", (unsigned)B_ERROR);
    return -1;
  }
  dbg_printf("get_max_path");
  int32 highestPath = transport_->HighestPathId();
  if (highestPath < 0) {
    dbg_printf("No paths found in init_driver");
    return -1;
  }
  if (!records_.empty() || !devices_.empty()) {
    dbg_printf("free_devices");
    FreeDevices();
  }

  std::vector<drive_address> found;
  // Every loop tests the count, so the last permitted hit ends all three. One path takes at most
  // 128 probes. The int32 counter can pass 255, where a uint8 would wrap to 0.
  for (int32 path = 0; path <= highestPath && found.size() < kMaxDrives; path++) {
    for (uint8 target = 0; target < 16 && found.size() < kMaxDrives; target++) {
      for (uint8 lun = 0; lun < 8 && found.size() < kMaxDrives; lun++) {
        if (IsTapeDrive((uint8)path, target, lun)) found.push_back({(uint8)path, target, lun});
      }
    }
  }

  for (const drive_address& where : found) {
    char name[64];
    snprintf(name, sizeof(name), "tape/scsi/%d/%d/%d", where.pathId, where.targetId, where.lun);
    // Each string has its own allocation, so the pointer from c_str() stays valid when names_
    // grows and moves its elements.
    names_.push_back(std::make_unique<std::string>(name));
    auto record = std::make_unique<tape_device>();
    record->pathId = where.pathId;
    record->targetId = where.targetId;
    record->lun = where.lun;
    record->name = names_.back()->c_str();
    record->compressionWanted = 1;
    record->transport = transport_;
    record->pause = pause_;
    records_.push_back(std::move(record));
  }
  for (const auto& name : names_) devices_.push_back(name->c_str());
  // The terminator goes in even when no drive was found.
  devices_.push_back(nullptr);
  return B_OK;
}

const char** TapeDriver::PublishDevices() {
  // Before InitDriver or after UninitDriver the caller still gets a terminated, empty list.
  if (devices_.empty()) devices_.push_back(nullptr);
  return devices_.data();
}

void TapeDriver::UninitDriver() { FreeDevices(); }

tape_device* TapeDriver::MapNameToTapeDevice(const char* name) {
  dbg_printf("map_name_to_tape_device");
  if (name == nullptr) {
    dbg_printf("name == NULL in map_name_to_tape_device");
    return nullptr;
  }
  for (const auto& record : records_) {
    if (strcmp(record->name, name) == 0) return record.get();
  }
  dbg_printf("Couldn't find %s in map_name_to_tape_device", name);
  return nullptr;
}
