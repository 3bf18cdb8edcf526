/*
 * Runs the drive operations against a simulated drive and checks their result codes, the device
 * flags they leave behind and the command bytes the drive received. A test usually builds a
 * SimulatedDrive, sets its block size, which block transfers need first, and then prepares the
 * tape or queues busy answers before calling the operation. The tape_device carries block size and
 * condition flags from one call to the next, so the order of calls within a test matters. Retry,
 * status decoding and device configuration run as tables of cases, the other tests as short
 * sequences on a fresh drive.
 */
#include "driver/scsi_functions.h"

#include <gtest/gtest.h>

#include <cstring>

#include "driver/DriveTestSupport_testutil.h"
#include "driver/dbg.h"
#include "driver/scsi_cmds.h"

namespace {

constexpr uint32 kBlock = 4096;

// Writes one block per WriteData call, each filled from its own number, so that a later read can
// tell which block it got. WriteData can return B_OK with a length of 0, as it does near the end
// of the tape. The length check turns that into B_IO_ERROR, so a setup that ran short cannot pass
// unnoticed.
status_t WriteBlocks(tape_device* device, uint32 firstNumber, uint32 count, uint32 blockSize) {
  for (uint32 i = 0; i < count; i++) {
    std::vector<uint8> block = NumberedBlock(blockSize, firstNumber + i);
    size_t length = block.size();
    status_t status = WriteData(device, block.data(), &length);
    if (status != B_OK) return status;
    if (length != blockSize) return B_IO_ERROR;
  }
  return B_OK;
}

// One run of an operation against a drive that first gives busyAnswers busy replies. The number of
// tries depends on the operation: rewind and erase give up after four, IsUnitReady after ten. Nine
// not-ready answers therefore still end in B_OK on the tenth sending, while ten end in kTapeBusy.
struct BusyCase {
  const char* name;
  status_t (*operation)(tape_device*);
  int32 busyAnswers;
  bool notReady;  // 02/04/01 instead of BUSY status
  status_t expected;
  size_t pauses;
};

class BusyRetry : public ::testing::TestWithParam<BusyCase> {};

TEST_P(BusyRetry, PausesAfterEveryBusyAnswerAndGivesUpAfterTheTries) {
  const BusyCase& c = GetParam();
  SimulatedDrive sim;
  if (c.notReady)
    sim.Drive().AnswerBecomingReady(c.busyAnswers);
  else
    sim.Drive().AnswerBusy(c.busyAnswers);
  int32 before = sim.Drive().CommandCount();
  EXPECT_EQ(c.expected, c.operation(&sim.Device()));
  EXPECT_EQ(c.pauses, sim.Pauses().size());
  for (bigtime_t pause : sim.Pauses()) EXPECT_EQ(100000, pause);
  // A pause follows every busy answer, the last one included. Giving up after four busy answers
  // means four pauses and four commands; success after three means three pauses and a fourth
  // command that went through.
  size_t sendings = c.expected == kTapeBusy ? c.pauses : c.pauses + 1;
  EXPECT_EQ((int32)sendings, sim.Drive().CommandCount() - before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BusyRetry,
    ::testing::Values(BusyCase{"ThreeBusyThenGood", RewindDrive, 3, false, B_OK, 3},
                      BusyCase{"FourBusy", RewindDrive, 4, false, kTapeBusy, 4},
                      BusyCase{"NineNotReadyThenReady", IsUnitReady, 9, true, B_OK, 9},
                      BusyCase{"TenNotReady", IsUnitReady, 10, true, kTapeBusy, 10},
                      BusyCase{"EraseBusyFourTimes", EraseDrive, 4, false, kTapeBusy, 4},
                      BusyCase{"LoadBecomingReadyTwice", LoadUnloadDrive, 2, true, B_OK, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// This operation has no retry: a single busy answer comes straight back as kTapeBusy with one
// command sent. That call uses up the queued answer, so the same call succeeds the next time.
TEST(PreventAllowMediumRemoval, IsSentOnceEvenWhenBusy) {
  SimulatedDrive sim;
  sim.Drive().AnswerBusy(1);
  EXPECT_EQ(kTapeBusy, PreventAllowMediumRemoval(&sim.Device(), 1));
  EXPECT_EQ(1, sim.Drive().CommandCount());
  EXPECT_EQ(B_OK, PreventAllowMediumRemoval(&sim.Device(), 1));
  EXPECT_TRUE(sim.Drive().RemovalPrevented());
  EXPECT_EQ(B_OK, PreventAllowMediumRemoval(&sim.Device(), 0));
  EXPECT_FALSE(sim.Drive().RemovalPrevented());
}

// One drive answer and what DecodeStatus should make of it. In senseByte2 the top three bits
// report filemark, end of medium and incorrect length, and the low four bits hold the sense key.
// 0x40 is thus an end of medium with key 0, and 0x08 is a blank check with no bits set.
struct DecodeCase {
  const char* name;
  uint8 camStatus;
  uint8 scsiStatus;
  uint8 senseByte2;
  uint8 code;
  uint8 qualifier;
  status_t expected;
  const char* logLine;
  uint8 tape_device::*flag;  // set afterwards, or null
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, MapsStatusAndSenseToResultAndCondition) {
  const DecodeCase& c = GetParam();
  CapturedLog log;
  tape_device device;
  // All six flags start at 1, so the test also proves that DecodeStatus clears the conditions this
  // answer does not report. Starting from 0 would hide a flag left over from an earlier command.
  device.filemarkSeen = device.setmarkSeen = device.blankCheckSeen = 1;
  device.endOfMediumSeen = device.beginningOfPartition = device.endOfPartition = 1;
  // 0x70 marks fixed-format sense data, the layout in which byte 2 holds the key and bytes 12 and
  // 13 the code and qualifier.
  device.sense[0] = 0x70;
  device.sense[2] = c.senseByte2;
  device.sense[12] = c.code;
  device.sense[13] = c.qualifier;
  // The 7 is an arbitrary action result. It shows up again in the expected "action status 7" log
  // lines.
  EXPECT_EQ(c.expected, DecodeStatus(7, c.camStatus, c.scsiStatus, &device));
  EXPECT_TRUE(log.Contains(std::string("TandroTape: ") + c.logLine + "\n")) << c.logLine;
  for (uint8 tape_device::*flag :
       {&tape_device::filemarkSeen, &tape_device::setmarkSeen, &tape_device::blankCheckSeen,
        &tape_device::endOfMediumSeen, &tape_device::beginningOfPartition,
        &tape_device::endOfPartition}) {
    // A null c.flag matches none of the six, so such a case demands that all of them are 0.
    // Otherwise exactly the named flag must be 1.
    EXPECT_EQ(flag == c.flag ? 1 : 0, device.*flag);
  }
}

// Sense data counts only when the autosense bit is present. CheckWithoutSense has unit attention
// in its sense bytes but lacks the bit, and so ends in B_IO_ERROR instead of kTapeUnitAttention.
// The bit is left out of the logged status: HardwareError logs 4 as well.
constexpr uint8 kCheck = kCamCompletedWithError | kCamAutosenseValid;

// Filemark and setmark arrive with the same 0x80 bit, and the qualifier decides between them: 1
// gives the filemark, 0 the setmark.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decode,
    ::testing::Values(
        DecodeCase{"CamBusy", 0x05, 0, 0, 0, 0, kTapeBusy, "CAM busy", nullptr},
        DecodeCase{"CamTimeout", 0x0B, 0, 0, 0, 0, kTapeBusy, "CAM busy", nullptr},
        DecodeCase{"InvalidRequest", 0x06, 0, 0, 0, 0, B_IO_ERROR, "Invalid CAM request", nullptr},
        DecodeCase{"OtherCamStatus", 0x12, 0, 0, 0, 0, B_IO_ERROR,
                   "Unknown CAM error 12 action status 7", nullptr},
        DecodeCase{"ScsiBusy", 0x04, 0x08, 0, 0, 0, kTapeBusy, "scsi busy", nullptr},
        DecodeCase{"ReservationConflict", 0x04, 0x18, 0, 0, 0, kTapeBusy, "scsi busy", nullptr},
        DecodeCase{"CheckWithoutSense", 0x04, 0x02, 0x06, 0, 0, B_IO_ERROR,
                   "Unknown CAM error 4 action status 7", nullptr},
        DecodeCase{"Filemark", kCheck, 2, 0x80, 0, 1, kTapeNotComplete, "found filemark",
                   &tape_device::filemarkSeen},
        DecodeCase{"Setmark", kCheck, 2, 0x80, 0, 0, kTapeNotComplete, "found setmark",
                   &tape_device::setmarkSeen},
        DecodeCase{"EarlyWarning", kCheck, 2, 0x40, 0, 2, kTapeNotComplete, "found eom",
                   &tape_device::endOfMediumSeen},
        DecodeCase{"IncorrectLength", kCheck, 2, 0x20, 0, 0, kTapeNotComplete, "not complete",
                   nullptr},
        DecodeCase{"RecoveredWithoutBits", kCheck, 2, 0x01, 0x17, 0, B_IO_ERROR, "no sense error",
                   nullptr},
        DecodeCase{"NotReady", kCheck, 2, 0x02, 4, 1, kTapeBusy, "scsi_sense_not_ready", nullptr},
        DecodeCase{"IllegalRequest", kCheck, 2, 0x05, 0x24, 0, B_IO_ERROR,
                   "scsi_sense_illegal_request", nullptr},
        DecodeCase{"UnitAttention", kCheck, 2, 0x06, 0x28, 0, kTapeUnitAttention,
                   "scsi_sense_unit_attention", nullptr},
        DecodeCase{"DataProtect", kCheck, 2, 0x07, 0x27, 0, B_PERMISSION_DENIED,
                   "scsi_sense_data_protect", nullptr},
        DecodeCase{"BlankCheck", kCheck, 2, 0x08, 0, 5, kTapeNotComplete, "scsi_sense_blank_check",
                   &tape_device::blankCheckSeen},
        DecodeCase{"VolumeOverflow", kCheck, 2, 0x0D, 0, 2, B_DEVICE_FULL,
                   "scsi_sense_volume_overflow", nullptr},
        DecodeCase{"HardwareError", kCheck, 2, 0x04, 0x44, 0, B_IO_ERROR,
                   "Unknown CAM error 4 action status 7", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadData, StopsAtAFilemarkAndGoesOnAfterIt) {
  SimulatedDrive sim;
  ASSERT_EQ(B_OK, sim.UseBlockSize(kBlock));
  ASSERT_EQ(B_OK, WriteBlocks(&sim.Device(), 0, 2, kBlock));
  // The filemark is sent as a raw command because none of the operations under test writes one.
  // The tape then holds block 0, block 1, the mark and block 2.
  scsi_cdb filemark = build_write_filemarks_cdb(0, 1);
  ASSERT_EQ(kCamRequestCompleted, sim.SendDirect(filemark.bytes, filemark.length));
  ASSERT_EQ(B_OK, WriteBlocks(&sim.Device(), 2, 1, kBlock));
  ASSERT_EQ(B_OK, RewindDrive(&sim.Device()));

  std::vector<uint8> buffer(3 * kBlock);
  size_t length = buffer.size();
  EXPECT_EQ(kTapeNotComplete, ReadData(&sim.Device(), buffer.data(), &length));
  // At a filemark the length stays as requested, here 12288, although only two blocks came before
  // the mark. The caller learns of the stop from kTapeNotComplete and filemarkSeen, not from the
  // length.
  EXPECT_EQ(buffer.size(), length);
  EXPECT_EQ(1, sim.Device().filemarkSeen);
  EXPECT_EQ(0, memcmp(buffer.data() + kBlock, NumberedBlock(kBlock, 1).data(), kBlock));

  // The tape now stands behind the mark, so the next read delivers block 2 without any
  // repositioning.
  length = kBlock;
  EXPECT_EQ(B_OK, ReadData(&sim.Device(), buffer.data(), &length));
  EXPECT_EQ(kBlock, length);
  EXPECT_EQ(0, memcmp(buffer.data(), NumberedBlock(kBlock, 2).data(), kBlock));
}

TEST(ReadData, InBlankMediumGivesNothingTwiceAndSendsOnlyOnce) {
  SimulatedDrive sim;
  ASSERT_EQ(B_OK, sim.UseBlockSize(kBlock));
  std::vector<uint8> buffer(kBlock);
  for (int read = 0; read < 2; read++) {
    // The length must be set again for each read, since the call before left it at 0. The second
    // read gives the same empty result without another READ command reaching the drive.
    size_t length = kBlock;
    EXPECT_EQ(B_OK, ReadData(&sim.Device(), buffer.data(), &length));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(1, sim.Device().blankCheckSeen);
  }
  EXPECT_EQ(1, sim.Drive().CommandCount(kOpRead6));
}

TEST(WriteData, IntoTheEarlyWarningZoneStopsTheWriterWithoutFurtherCommands) {
  // Room for ten blocks, the last three in the early warning zone. Blocks 0 to 6 end exactly at
  // its edge and raise no warning; block 7 is the first to enter it. From then on WriteData
  // answers B_OK with length 0, which tells a writer to stop.
  SimulatedDrive sim(10 * kBlock, 3 * kBlock);
  ASSERT_EQ(B_OK, sim.UseBlockSize(kBlock));
  ASSERT_EQ(B_OK, WriteBlocks(&sim.Device(), 0, 7, kBlock));
  std::vector<uint8> block = NumberedBlock(kBlock, 7);
  size_t length = kBlock;
  EXPECT_EQ(B_OK, WriteData(&sim.Device(), block.data(), &length));
  EXPECT_EQ(0u, length);
  EXPECT_EQ(1, sim.Device().endOfMediumSeen);
  int32 writes = sim.Drive().CommandCount(kOpWrite6);
  for (int again = 0; again < 2; again++) {
    length = kBlock;
    EXPECT_EQ(B_OK, WriteData(&sim.Device(), block.data(), &length));
    EXPECT_EQ(0u, length);
  }
  EXPECT_EQ(writes, sim.Drive().CommandCount(kOpWrite6));
}

TEST(WriteData, AtThePhysicalEndIsDeviceFull) {
  // With no early warning zone the writer meets the physical end unwarned. Three of the four
  // blocks reach the tape, yet the length is 0: on this failure it does not count what was
  // recorded.
  SimulatedDrive sim(3 * kBlock, 0);
  ASSERT_EQ(B_OK, sim.UseBlockSize(kBlock));
  std::vector<uint8> data(4 * kBlock, 0x5A);
  size_t length = data.size();
  EXPECT_EQ(B_DEVICE_FULL, WriteData(&sim.Device(), data.data(), &length));
  EXPECT_EQ(0u, length);
  EXPECT_EQ(3u, sim.Drive().RecordCount());
}

TEST(WriteData, WritesWholeBlocksOnly) {
  SimulatedDrive sim;
  ASSERT_EQ(B_OK, sim.UseBlockSize(kBlock));
  // 10000 bytes hold two whole blocks of 4096. The remaining 1808 bytes are not sent, and the
  // returned 8192 tells the caller where to go on.
  std::vector<uint8> data(10000, 1);
  size_t length = data.size();
  EXPECT_EQ(B_OK, WriteData(&sim.Device(), data.data(), &length));
  EXPECT_EQ(8192u, length);
  EXPECT_EQ(2u, sim.Drive().RecordCount());
  std::vector<uint8> cdb = sim.Drive().LastCommandBlock(kOpWrite6);
  ASSERT_EQ(6u, cdb.size());
  // The 0x01 selects fixed-block mode, in which the transfer length counts blocks, 2 here, and not
  // bytes.
  EXPECT_EQ(std::vector<uint8>({0x0A, 0x01, 0, 0, 2, 0}), cdb);
}

TEST(WriteData, OnAWriteProtectedTapeIsRefused) {
  SimulatedDrive sim;
  ASSERT_EQ(B_OK, sim.UseBlockSize(kBlock));
  ASSERT_EQ(B_OK, sim.Drive().SetWriteProtected(true));
  std::vector<uint8> data(kBlock);
  size_t length = data.size();
  EXPECT_EQ(B_PERMISSION_DENIED, WriteData(&sim.Device(), data.data(), &length));
  EXPECT_EQ(0u, length);
  EXPECT_EQ(0u, sim.Drive().RecordCount());
}

// Variable-length mode (block size 0), as a drive may report at open.
TEST(Transfers, WithBlockSizeZeroAreBadValueWithoutACommand) {
  SimulatedDrive sim;
  std::vector<uint8> data(kBlock);
  size_t length = data.size();
  EXPECT_EQ(B_BAD_VALUE, WriteData(&sim.Device(), data.data(), &length));
  EXPECT_EQ(0u, length);
  length = data.size();
  EXPECT_EQ(B_BAD_VALUE, ReadData(&sim.Device(), data.data(), &length));
  EXPECT_EQ(0u, length);
  EXPECT_EQ(0, sim.Drive().CommandCount());
}

TEST(BlockSize, IsSetAndReadBackThroughTheModePages) {
  SimulatedDrive sim;
  sim.Device().densityCode = 0x40;
  ASSERT_EQ(B_OK, sim.UseBlockSize(65536));
  EXPECT_EQ(65536u, sim.Drive().BlockSize());
  // Both fields are cleared so that the values checked below can only have come from the drive.
  sim.Device().blockSize = 0;
  sim.Device().densityCode = 0;
  EXPECT_EQ(B_OK, GetBlockSize(&sim.Device()));
  EXPECT_EQ(65536, sim.Device().blockSize);
  EXPECT_EQ(0x40, sim.Device().densityCode);
  // The drive refuses a block size of 2 MiB and keeps the one it had.
  EXPECT_EQ(B_IO_ERROR, sim.UseBlockSize(2 * 1024 * 1024));
  EXPECT_EQ(65536u, sim.Drive().BlockSize());
}

// One drive behaviour and wish for compression. Two MODE SENSE commands are the normal number, for
// the current and the changeable values; a drive that ignores the request to leave out block
// descriptors costs a third, as the read is repeated in the long form. Where compression is fixed,
// a wish of 0 leaves it at 1 and the call still succeeds.
struct ConfigurationCase {
  const char* name;
  bool ignoresDbd;
  bool compressionChangeable;
  uint8 wish;
  uint8 compressionAfter;
  int32 modeSenses;
  bool longForm;
};

class DeviceConfiguration : public ::testing::TestWithParam<ConfigurationCase> {};

TEST_P(DeviceConfiguration, IsReadChangedAndSelected) {
  const ConfigurationCase& c = GetParam();
  CapturedLog log;
  SimulatedDrive sim;
  sim.Drive().SetIgnoresDisableBlockDescriptors(c.ignoresDbd);
  sim.Drive().SetCompressionChangeable(c.compressionChangeable);
  sim.Device().compressionWanted = c.wish;
  EXPECT_EQ(B_OK, SetPartitionAndCompression(&sim.Device()));
  EXPECT_EQ(c.compressionAfter, sim.Drive().Compression());
  EXPECT_EQ(c.modeSenses, sim.Drive().CommandCount(kOpModeSense6));
  EXPECT_EQ(1, sim.Drive().CommandCount(kOpModeSelect6));
  // The list sent back is 20 bytes in both forms: a 4-byte header and the 16-byte page. The 8-byte
  // block descriptor makes the long read 28 bytes but is not sent back.
  EXPECT_EQ(std::vector<uint8>({0x15, 0x10, 0, 0, 20, 0}),
            sim.Drive().LastCommandBlock(kOpModeSelect6));
  EXPECT_EQ(c.longForm, log.Contains("TandroTape: Trying again with data block descriptor\n"));
  EXPECT_EQ(c.longForm, log.Contains("TandroTape: using data block descriptor\n"));
  std::vector<uint8> changeable = sim.Drive().LastCommandBlock(kOpModeSense6);
  EXPECT_EQ(c.longForm ? 28 : 20, changeable[4]);
  // 0x40 asks for the changeable values and 0x10 is the device configuration page. In the next
  // check, 0x08 is the bit that disables block descriptors; the long form leaves it clear.
  EXPECT_EQ(0x50, changeable[2]);
  EXPECT_EQ(c.longForm ? 0x00 : 0x08, changeable[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceConfiguration,
    ::testing::Values(ConfigurationCase{"CompressionOff", false, true, 0, 0, 2, false},
                      ConfigurationCase{"CompressionOn", false, true, 1, 1, 2, false},
                      ConfigurationCase{"DbdIgnoredLongForm", true, true, 0, 0, 3, true},
                      ConfigurationCase{"CompressionFixed", false, false, 0, 1, 2, false},
                      ConfigurationCase{"DbdIgnoredAndFixed", true, false, 0, 1, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Busy answers to the reading of the current values are retried; a step
// still busy after its four tries goes on to the next.
TEST(DeviceConfigurationBusy, RetriesEachStepAndGoesOnAfterItsTries) {
  // Both cases come to five MODE SENSE commands: three busy, one good and one for the changeable
  // values, or four busy and one for the changeable values.
  struct {
    int32 busy;
    status_t expected;
    int32 modeSenses;
    size_t pauses;
  } cases[] = {{3, B_OK, 5, 3}, {4, B_IO_ERROR, 5, 4}};
  for (const auto& c : cases) {
    SimulatedDrive sim;
    sim.Drive().AnswerBusy(c.busy);
    // After four busy answers the current values were never read: the
    // page selected back is all zero, which the drive refuses.
    EXPECT_EQ(c.expected, SetPartitionAndCompression(&sim.Device())) << c.busy;
    EXPECT_EQ(c.modeSenses, sim.Drive().CommandCount(kOpModeSense6)) << c.busy;
    EXPECT_EQ(1, sim.Drive().CommandCount(kOpModeSelect6)) << c.busy;
    EXPECT_EQ(c.pauses, sim.Pauses().size()) << c.busy;
  }
}

TEST(DeviceConfigurationProtection, ReadsTheWriteProtectTab) {
  SimulatedDrive sim;
  ASSERT_EQ(B_OK, sim.Drive().SetWriteProtected(true));
  EXPECT_EQ(B_OK, SetPartitionAndCompression(&sim.Device()));
  EXPECT_EQ(1, sim.Device().writeProtected);
  // The second pass shows that the flag is also cleared again, not just set once.
  ASSERT_EQ(B_OK, sim.Drive().SetWriteProtected(false));
  EXPECT_EQ(B_OK, SetPartitionAndCompression(&sim.Device()));
  EXPECT_EQ(0, sim.Device().writeProtected);
}

TEST(SeekToBlock, SendsTheBlockAddressBigEndianAndTheDriveGoesThere) {
  SimulatedDrive sim;
  ASSERT_EQ(B_OK, sim.UseBlockSize(512));
  // 1001 blocks, so that block 1000 exists as the last one. Its address is 0x03E8, found in bytes
  // 3 to 6 of the command with the high byte first. Block 5000 lies beyond the data, and seeking
  // there ends in a blank check.
  std::vector<uint8> data(1001 * 512, 7);
  size_t length = data.size();
  ASSERT_EQ(B_OK, WriteData(&sim.Device(), data.data(), &length));
  EXPECT_EQ(B_OK, SeekToBlock(&sim.Device(), 1000));
  EXPECT_EQ(std::vector<uint8>({0x2B, 0, 0, 0x00, 0x00, 0x03, 0xE8, 0, 0, 0}),
            sim.Drive().LastCommandBlock(kOpLocate));
  int32 position = -5;
  EXPECT_EQ(B_OK, ReadTapePosition(&sim.Device(), &position));
  EXPECT_EQ(1000, position);
  EXPECT_EQ(0, sim.Device().beginningOfPartition);
  EXPECT_EQ(kTapeNotComplete, SeekToBlock(&sim.Device(), 5000));
  EXPECT_EQ(1, sim.Device().blankCheckSeen);
}

TEST(ReadTapePosition, AtTheBeginningSetsTheFlag) {
  SimulatedDrive sim;
  int32 position = -5;
  EXPECT_EQ(B_OK, ReadTapePosition(&sim.Device(), &position));
  EXPECT_EQ(0, position);
  EXPECT_EQ(1, sim.Device().beginningOfPartition);
  EXPECT_EQ(0, sim.Device().endOfPartition);
}

// An unknown position is not an error: the call returns B_OK, so callers must check for -1
// themselves. After a rewind the drive still reports the beginning of the partition, which is
// enough to give 0.
TEST(ReadTapePosition, ThatTheDriveCannotTellIsZeroAtTheBeginningElseMinusOne) {
  CapturedLog log;
  SimulatedDrive sim;
  ASSERT_EQ(B_OK, sim.UseBlockSize(kBlock));
  ASSERT_EQ(B_OK, WriteBlocks(&sim.Device(), 0, 2, kBlock));
  sim.Drive().SetPositionUnknown(true);
  int32 position = 5;
  EXPECT_EQ(B_OK, ReadTapePosition(&sim.Device(), &position));
  EXPECT_EQ(-1, position);
  EXPECT_TRUE(log.Contains("TandroTape: block position unknown\n"));
  ASSERT_EQ(B_OK, RewindDrive(&sim.Device()));
  EXPECT_EQ(B_OK, ReadTapePosition(&sim.Device(), &position));
  EXPECT_EQ(0, position);
}

TEST(ReadTapePosition, InTheEarlyWarningZoneSetsTheEndOfPartition) {
  SimulatedDrive sim(4 * kBlock, 2 * kBlock);
  ASSERT_EQ(B_OK, sim.UseBlockSize(kBlock));
  ASSERT_EQ(B_OK, WriteBlocks(&sim.Device(), 0, 2, kBlock));
  int32 position = 0;
  EXPECT_EQ(B_OK, ReadTapePosition(&sim.Device(), &position));
  EXPECT_EQ(0, sim.Device().endOfPartition);
  std::vector<uint8> block = NumberedBlock(kBlock, 2);
  size_t length = kBlock;
  EXPECT_EQ(B_OK, WriteData(&sim.Device(), block.data(), &length));
  EXPECT_EQ(0u, length);
  EXPECT_EQ(B_OK, ReadTapePosition(&sim.Device(), &position));
  // The drive counts three blocks although the last WriteData reported length 0: the block that
  // enters the early warning zone is on the tape all the same.
  EXPECT_EQ(3, position);
  EXPECT_EQ(1, sim.Device().endOfPartition);
}

TEST(EraseAndRetension, EraseEndsTheDataAndRetensionRewinds) {
  SimulatedDrive sim;
  ASSERT_EQ(B_OK, sim.UseBlockSize(kBlock));
  ASSERT_EQ(B_OK, WriteBlocks(&sim.Device(), 0, 3, kBlock));
  EXPECT_EQ(B_OK, RetentionTape(&sim.Device()));
  EXPECT_EQ(1, sim.Drive().Retensions());
  EXPECT_EQ(0u, sim.Drive().Position());
  // 0x03 combines the load bit and the retension bit.
  EXPECT_EQ(std::vector<uint8>({0x1B, 0, 0, 0, 0x03, 0}),
            sim.Drive().LastCommandBlock(kOpLoadUnload));
  EXPECT_EQ(B_OK, EraseDrive(&sim.Device()));
  EXPECT_EQ(std::vector<uint8>({0x19, 0x01, 0, 0, 0, 0}), sim.Drive().LastCommandBlock(kOpErase));
  EXPECT_EQ(0u, sim.Drive().RecordCount());
  EXPECT_EQ(B_OK, ReadBlockLimits(&sim.Device()));
}

// A second drive object opened on the same folder stands in for the restart. Its tape_device is
// built by hand, so transport and block size must be set before SetBlockSize passes the size to
// the new drive. The freshly loaded tape is read from block 0 without a rewind.
TEST(TapeImage, KeepsItsBlocksAcrossARestartOfTheDrive) {
  SimulatedDrive sim;
  ASSERT_EQ(B_OK, sim.UseBlockSize(kBlock));
  ASSERT_EQ(B_OK, WriteBlocks(&sim.Device(), 0, 3, kBlock));

  SimulatedTransport transport;
  SimulatedTapeDrive* restarted = transport.AddDrive(
      0, 0, 0, std::make_unique<SimulatedTapeDrive>(sim.Folder().Path(), 1 << 30, 0));
  ASSERT_EQ(B_OK, restarted->LoadImage("tape1.img", false));
  EXPECT_EQ(3u, restarted->RecordCount());
  tape_device device;
  device.transport = &transport;
  device.blockSize = kBlock;
  ASSERT_EQ(B_OK, SetBlockSize(&device));
  std::vector<uint8> buffer(3 * kBlock);
  size_t length = buffer.size();
  EXPECT_EQ(B_OK, ReadData(&device, buffer.data(), &length));
  EXPECT_EQ(0, memcmp(buffer.data() + 2 * kBlock, NumberedBlock(kBlock, 2).data(), kBlock));
}

TEST(Log, LinesAreCutAt255CharactersAndEndWithANewline) {
  CapturedLog log;
  dbg_printf("%s", std::string(400, 'x').c_str());
  dbg_printf("short %d", 5);
  ASSERT_EQ(2u, log.Lines().size());
  // The limit covers the whole line: 12 characters of prefix, 242 of the 400 x's and the newline.
  EXPECT_EQ(255u, log.Lines()[0].size());
  EXPECT_EQ('\n', log.Lines()[0].back());
  EXPECT_EQ("TandroTape: short 5\n", log.Lines()[1]);
  dbg_on = 0;
  dbg_printf("hidden");
  // dbg_on is global, so it has to be turned on again, or later tests that look into the log would
  // find nothing.
  dbg_on = 1;
  EXPECT_EQ(2u, log.Lines().size());
}

}  // namespace
