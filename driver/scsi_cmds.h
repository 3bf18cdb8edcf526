// Builders of the SCSI-2 sequential-access command blocks the driver sends,
// and the big-endian helpers for numbers in command blocks and data. Every
// block carries the logical unit in bits 5-7 of byte 1 and a control byte 0.
#pragma once

#include <cstddef>

#include "platform/SupportDefs.h"

enum : uint8 {
  kOpTestUnitReady = 0x00,
  kOpRewind = 0x01,
  kOpReadBlockLimits = 0x05,
  kOpRead6 = 0x08,
  kOpWrite6 = 0x0A,
  kOpWriteFilemarks = 0x10,
  kOpInquiry = 0x12,
  kOpModeSelect6 = 0x15,
  kOpErase = 0x19,
  kOpModeSense6 = 0x1A,
  kOpLoadUnload = 0x1B,
  kOpPreventAllowMediumRemoval = 0x1E,
  kOpLocate = 0x2B,
  kOpReadPosition = 0x34,
};

struct scsi_cdb {
  uint8 bytes[10] = {};
  size_t length = 0;
};

uint32 b2_uint32(const uint8* bytes);
uint32 b3_uint32(const uint8* bytes);
uint32 b4_uint32(const uint8* bytes);
void uint32_b3(uint32 value, uint8* bytes);
void uint32_b4(uint32 value, uint8* bytes);

scsi_cdb build_test_unit_ready_cdb(uint8 lun);
scsi_cdb build_rewind_cdb(uint8 lun);
scsi_cdb build_read_block_limits_cdb(uint8 lun);
// FIXED 1, SILI 0; the transfer length counts blocks.
scsi_cdb build_read_cdb(uint8 lun, uint32 blocks);
scsi_cdb build_write_cdb(uint8 lun, uint32 blocks);
scsi_cdb build_write_filemarks_cdb(uint8 lun, uint32 count);
scsi_cdb build_inquiry_cdb(uint8 lun, uint8 allocationLength);
// PF 1, SP 0.
scsi_cdb build_mode_select_cdb(uint8 lun, uint8 parameterListLength);
// IMMED 0, LONG 1.
scsi_cdb build_erase_cdb(uint8 lun);
// pageControl: 0 current values, 1 changeable values.
scsi_cdb build_mode_sense_cdb(uint8 lun, bool disableBlockDescriptors, uint8 pageControl,
                              uint8 pageCode, uint8 allocationLength);
scsi_cdb build_load_unload_cdb(uint8 lun, bool load, bool retension);
scsi_cdb build_prevent_allow_cdb(uint8 lun, bool prevent);
// BT 0, CP 0, IMMED 0, partition 0; bytes 3-6 the block address.
scsi_cdb build_locate_cdb(uint8 lun, uint32 block);
// BT 0.
scsi_cdb build_read_position_cdb(uint8 lun);
