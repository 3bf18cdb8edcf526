/*
 * Fills SCSI command blocks byte by byte; nothing here sends them. The two private helpers set the
 * opcode, the logical unit and the length, and the builders add their own fields to the zeroed
 * block. Bits for byte 1 are therefore added with |=, since a plain assignment would erase the
 * logical unit.
 */
#include "driver/scsi_cmds.h"

namespace {

scsi_cdb SixByteBlock(uint8 opcode, uint8 lun) {
  scsi_cdb cdb;
  cdb.length = 6;
  cdb.bytes[0] = opcode;
  // Unit 2 gives 0x40; the mask keeps the number within three bits, so 9 is sent as 1.
  cdb.bytes[1] = (uint8)((lun & 7) << 5);
  return cdb;
}

// Bytes 6 to 9 are already zero from the initialiser, so just the length differs.
scsi_cdb TenByteBlock(uint8 opcode, uint8 lun) {
  scsi_cdb cdb = SixByteBlock(opcode, lun);
  cdb.length = 10;
  return cdb;
}

}  // namespace

uint32 b2_uint32(const uint8* bytes) { return (uint32)bytes[0] << 8 | bytes[1]; }

uint32 b3_uint32(const uint8* bytes) {
  return (uint32)bytes[0] << 16 | (uint32)bytes[1] << 8 | bytes[2];
}

uint32 b4_uint32(const uint8* bytes) {
  return (uint32)bytes[0] << 24 | (uint32)bytes[1] << 16 | (uint32)bytes[2] << 8 | bytes[3];
}

// Keeps the low 24 bits: 0x00012345 becomes 01 23 45, and a value above 0xFFFFFF loses its top
// byte.
void uint32_b3(uint32 value, uint8* bytes) {
  bytes[0] = (uint8)(value >> 16);
  bytes[1] = (uint8)(value >> 8);
  bytes[2] = (uint8)value;
}

void uint32_b4(uint32 value, uint8* bytes) {
  bytes[0] = (uint8)(value >> 24);
  // The low three bytes follow the top one, so 4096 becomes 00 00 10 00.
  uint32_b3(value, bytes + 1);
}

scsi_cdb build_test_unit_ready_cdb(uint8 lun) { return SixByteBlock(kOpTestUnitReady, lun); }

scsi_cdb build_rewind_cdb(uint8 lun) { return SixByteBlock(kOpRewind, lun); }

scsi_cdb build_read_block_limits_cdb(uint8 lun) { return SixByteBlock(kOpReadBlockLimits, lun); }

scsi_cdb build_read_cdb(uint8 lun, uint32 blocks) {
  scsi_cdb cdb = SixByteBlock(kOpRead6, lun);
  cdb.bytes[1] |= 0x01;
  uint32_b3(blocks, cdb.bytes + 2);
  return cdb;
}

scsi_cdb build_write_cdb(uint8 lun, uint32 blocks) {
  scsi_cdb cdb = SixByteBlock(kOpWrite6, lun);
  cdb.bytes[1] |= 0x01;
  uint32_b3(blocks, cdb.bytes + 2);
  return cdb;
}

scsi_cdb build_write_filemarks_cdb(uint8 lun, uint32 count) {
  scsi_cdb cdb = SixByteBlock(kOpWriteFilemarks, lun);
  uint32_b3(count, cdb.bytes + 2);
  return cdb;
}

scsi_cdb build_inquiry_cdb(uint8 lun, uint8 allocationLength) {
  scsi_cdb cdb = SixByteBlock(kOpInquiry, lun);
  cdb.bytes[4] = allocationLength;
  return cdb;
}

scsi_cdb build_mode_select_cdb(uint8 lun, uint8 parameterListLength) {
  scsi_cdb cdb = SixByteBlock(kOpModeSelect6, lun);
  cdb.bytes[1] |= 0x10;
  cdb.bytes[4] = parameterListLength;
  return cdb;
}

scsi_cdb build_erase_cdb(uint8 lun) {
  scsi_cdb cdb = SixByteBlock(kOpErase, lun);
  cdb.bytes[1] |= 0x01;
  return cdb;
}

scsi_cdb build_mode_sense_cdb(uint8 lun, bool disableBlockDescriptors, uint8 pageControl,
                              uint8 pageCode, uint8 allocationLength) {
  scsi_cdb cdb = SixByteBlock(kOpModeSense6, lun);
  if (disableBlockDescriptors) cdb.bytes[1] |= 0x08;
  // Changeable values (1) of page 0x10 give 0x50: the page control sits in bits 6-7, the page code
  // below.
  cdb.bytes[2] = (uint8)((pageControl & 3) << 6 | (pageCode & 0x3F));
  cdb.bytes[4] = allocationLength;
  return cdb;
}

scsi_cdb build_load_unload_cdb(uint8 lun, bool load, bool retension) {
  scsi_cdb cdb = SixByteBlock(kOpLoadUnload, lun);
  // Loading with retension gives 0x03, a plain load 0x01, a plain unload 0x00.
  cdb.bytes[4] = (uint8)((load ? 0x01 : 0) | (retension ? 0x02 : 0));
  return cdb;
}

scsi_cdb build_prevent_allow_cdb(uint8 lun, bool prevent) {
  scsi_cdb cdb = SixByteBlock(kOpPreventAllowMediumRemoval, lun);
  cdb.bytes[4] = prevent ? 1 : 0;
  return cdb;
}

scsi_cdb build_locate_cdb(uint8 lun, uint32 block) {
  scsi_cdb cdb = TenByteBlock(kOpLocate, lun);
  uint32_b4(block, cdb.bytes + 3);
  return cdb;
}

scsi_cdb build_read_position_cdb(uint8 lun) { return TenByteBlock(kOpReadPosition, lun); }
