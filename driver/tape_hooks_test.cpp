/*
 * Runs the driver's discovery, open, close, read, write and control paths against a simulated
 * drive, whose conditions a test can set and whose received commands it can count. The fixture
 * initialises the driver first, and its tests open the drive at address 0/0/0 by name. Captured
 * log lines and command counts show what an operation did beyond the status it returned. Several
 * tests take a count before a step and compare it afterwards, since an open sends commands of its
 * own.
 */
#include "driver/tape_hooks.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "driver/DriveTestSupport_testutil.h"
#include "driver/TapeDriver.h"
#include "driver/dbg.h"
#include "driver/ioctls.h"
#include "driver/scsi_cmds.h"
#include "driver/scsi_functions.h"
#include "platform/Drivers.h"

namespace {

const char kName[] = "tape/scsi/0/0/0";

class DriverFrame : public ::testing::Test {
 protected:
  // The pause function only counts, so retries of a busy command take no time. The member order
  // matters: driver_ is given the transport of sim_, so sim_ has to be built before it and
  // destroyed after it.
  DriverFrame() : driver_(&sim_.Transport(), [this](bigtime_t) { pauses_++; }) {}

  void SetUp() override { ASSERT_EQ(B_OK, driver_.InitDriver()); }

  status_t Open(uint32 flags, tape_device** cookie) {
    return tape_open_hook(&driver_, kName, flags, cookie);
  }

  SimulatedDrive sim_;
  TapeDriver driver_;
  int pauses_ = 0;
};

TEST(Discovery, WithoutBusesFindsNothing) {
  CapturedLog log;
  SimulatedTransport transport(-1);
  TapeDriver driver(&transport);
  EXPECT_EQ(-1, driver.InitDriver());
  EXPECT_TRUE(log.Contains("TandroTape: No paths found in init_driver\n"));
  // The list is still ended by a null entry when nothing was found, so a caller can walk it after
  // a failed start.
  EXPECT_EQ(nullptr, driver.PublishDevices()[0]);
}

TEST(Discovery, WithoutTransportCannotGetTheBusManager) {
  CapturedLog log;
  TapeDriver driver(nullptr);
  EXPECT_EQ(-1, driver.InitDriver());
  // ffffffff is the status -1 printed as an unsigned 32-bit hexadecimal number.
  EXPECT_TRUE(log.Contains("TandroTape: Couldn't get_module ffffffff\n"));
}

TEST(Discovery, PublishesSixtyFourTapeDrivesInAddressOrderAndNothingElse) {
  TestDirectory folder;
  SimulatedTransport transport(1);
  transport.AddOtherDevice(0, 0, 1, 0);  // a disk
  int added = 0;
  for (uint8 path = 0; path < 2; path++) {
    // With four even luns on each of 16 targets, path 0 gets 63 drives here, as 0/0/0 is left out,
    // and path 1 gets the remaining 2 of the 65.
    for (uint8 target = 0; target < 16 && added < 65; target++) {
      for (uint8 lun = 0; lun < 8 && added < 65; lun += 2) {
        if (path == 0 && target == 0 && lun == 0) continue;
        transport.AddDrive(path, target, lun,
                           std::make_unique<SimulatedTapeDrive>(folder.Path(), 1 << 20, 0));
        added++;
      }
    }
  }
  // The lowest address is added last, yet must be published first, which shows that the order
  // comes from the address and not from the time of adding. It brings the drives to 66, two more
  // than are published.
  transport.AddDrive(0, 0, 0, std::make_unique<SimulatedTapeDrive>(folder.Path(), 1 << 20, 0));
  TapeDriver driver(&transport);
  ASSERT_EQ(B_OK, driver.InitDriver());
  const char** names = driver.PublishDevices();
  size_t count = 0;
  while (names[count] != nullptr) count++;
  EXPECT_EQ(64u, count);
  EXPECT_STREQ("tape/scsi/0/0/0", names[0]);
  EXPECT_STREQ("tape/scsi/0/0/2", names[1]);
  // The 64 drives of path 0 fill the list, so it ends at target 15, lun 6, and both drives on path
  // 1 are left out.
  EXPECT_STREQ("tape/scsi/0/15/6", names[63]);
  EXPECT_EQ(nullptr, driver.MapNameToTapeDevice("tape/scsi/0/15/7"));
  // This address holds the disk, which must not get a tape record.
  EXPECT_EQ(nullptr, driver.MapNameToTapeDevice("tape/scsi/0/0/1"));
  // A second load scans again.
  CapturedLog log;
  ASSERT_EQ(B_OK, driver.InitDriver());
  EXPECT_TRUE(log.Contains("TandroTape: free_devices\n"));
  // The count stays at 64 because the second scan replaces the first one's records instead of
  // adding to them.
  EXPECT_EQ(64u, driver.DeviceCount());
}

TEST_F(DriverFrame, SecondOpenIsBusyAndTheFirstStaysUsable) {
  CapturedLog log;
  tape_device* first = nullptr;
  ASSERT_EQ(B_OK, Open(O_RDWR, &first));
  EXPECT_TRUE(sim_.Drive().RemovalPrevented());
  tape_device* second = nullptr;
  // The refused open must take back only its own addition to the count. The first opener's flags
  // and medium lock stay as they were, which the block size change and the write below rely on.
  EXPECT_EQ(B_BUSY, Open(O_RDONLY, &second));
  EXPECT_EQ(nullptr, second);
  EXPECT_TRUE(log.Contains("TandroTape: tape/scsi/0/0/0 is EBUSY\n"));
  int32 blockSize = 1024;
  EXPECT_EQ(B_OK, tape_control_hook(first, kTapeSetBlockSize, &blockSize, sizeof(blockSize)));
  std::vector<uint8> block(1024, 3);
  size_t length = block.size();
  EXPECT_EQ(B_OK, tape_write_hook(first, 0, block.data(), &length));
  EXPECT_EQ(1024u, length);
  EXPECT_EQ(B_OK, tape_close_hook(first));
  EXPECT_FALSE(sim_.Drive().RemovalPrevented());
  EXPECT_EQ(B_OK, tape_close_hook(first));  // closed already: nothing
  EXPECT_EQ(B_OK, Open(O_RDONLY, &second));
  EXPECT_EQ(1024, second->blockSize);  // the size last in use is set again
  EXPECT_EQ(B_OK, tape_close_hook(second));
}

// An unknown name and a null name both fail at the lookup, before a record is claimed, so there is
// nothing to undo.
TEST_F(DriverFrame, UnknownNameIsFileNotFound) {
  CapturedLog log;
  tape_device* cookie = nullptr;
  EXPECT_EQ(B_FILE_NOT_FOUND, tape_open_hook(&driver_, "tape/scsi/0/0/1", O_RDONLY, &cookie));
  EXPECT_EQ(B_FILE_NOT_FOUND, tape_open_hook(&driver_, nullptr, O_RDONLY, &cookie));
  EXPECT_TRUE(
      log.Contains("TandroTape: Couldn't find tape/scsi/0/0/1 in map_name_to_tape_device\n"));
  EXPECT_TRUE(log.Contains("TandroTape: name == NULL in map_name_to_tape_device\n"));
}

TEST_F(DriverFrame, WriteProtectedTapeOpensForReadingOnly) {
  ASSERT_EQ(B_OK, sim_.Drive().SetWriteProtected(true));
  tape_device* cookie = nullptr;
  // Write protection is tested after the medium has been locked, so a refusal has to undo the
  // lock, the count and the flags. The second pass also depends on this: a count left at 1 would
  // turn its answer into B_BUSY.
  for (uint32 flags : {O_RDWR, O_WRONLY}) {
    EXPECT_EQ(B_READ_ONLY_DEVICE, Open(flags, &cookie));
    EXPECT_EQ(nullptr, cookie);
    EXPECT_FALSE(sim_.Drive().RemovalPrevented());
    EXPECT_EQ(0, driver_.DeviceAt(0)->openCount);
    EXPECT_EQ(0, driver_.DeviceAt(0)->openFlags);
  }
  EXPECT_EQ(B_OK, Open(O_RDONLY, &cookie));
  EXPECT_EQ(B_OK, tape_close_hook(cookie));
}

TEST_F(DriverFrame, UnitAttentionAtOpenLoadsAndTestsAgain) {
  ASSERT_EQ(B_OK, sim_.Drive().LoadImage("tape2.img"));
  sim_.Drive().AnswerBecomingReady(0);
  tape_device* cookie = nullptr;
  EXPECT_EQ(B_OK, Open(O_RDONLY, &cookie));
  // The first ready test reports the unit attention, the load follows, and the second test
  // succeeds: one load and two tests in all.
  EXPECT_EQ(1, sim_.Drive().CommandCount(kOpLoadUnload));
  EXPECT_EQ(2, sim_.Drive().CommandCount(kOpTestUnitReady));
  EXPECT_EQ(B_OK, tape_close_hook(cookie));
}

TEST_F(DriverFrame, ABecomingReadyDriveIsWaitedFor) {
  sim_.Drive().AnswerBecomingReady(3);
  tape_device* cookie = nullptr;
  EXPECT_EQ(B_OK, Open(O_RDONLY, &cookie));
  // Each becoming-ready answer costs one pause, so three answers give three pauses before the open
  // succeeds. Ten answers outlast the retries, and the failed open must bring the count back to 0.
  EXPECT_EQ(3, pauses_);
  EXPECT_EQ(B_OK, tape_close_hook(cookie));
  sim_.Drive().AnswerBecomingReady(10);
  EXPECT_EQ(kTapeBusy, Open(O_RDONLY, &cookie));
  EXPECT_EQ(0, driver_.DeviceAt(0)->openCount);
}

// A set of open flags and whether reading and writing must succeed under it.
struct AccessCase {
  uint32 flags;
  bool reads;
  bool writes;
};

// Each case gets a fixture of its own, so a block written under one set of flags is not there to
// be read under the next.
class AccessModes : public DriverFrame, public ::testing::WithParamInterface<AccessCase> {};

// Flags beyond the access mode (O_CREAT, O_APPEND, O_NONBLOCK) do not matter.
TEST_P(AccessModes, ReadAndWriteFollowTheAccessModeOnly) {
  const AccessCase& c = GetParam();
  tape_device* cookie = nullptr;
  ASSERT_EQ(B_OK, Open(c.flags, &cookie));
  int32 blockSize = 512;
  ASSERT_EQ(B_OK, tape_control_hook(cookie, kTapeSetBlockSize, &blockSize, 4));
  std::vector<uint8> block(512, 9);
  // Counted after the block size is set, so the difference covers the write alone: 1 command when
  // it is allowed, 0 when the hook refuses it before the drive is reached.
  int32 commands = sim_.Drive().CommandCount();
  size_t length = block.size();
  EXPECT_EQ(c.writes ? B_OK : B_IO_ERROR, tape_write_hook(cookie, 0, block.data(), &length));
  EXPECT_EQ(c.writes ? 512u : 0u, length);
  EXPECT_EQ(commands + (c.writes ? 1 : 0), sim_.Drive().CommandCount());
  ASSERT_EQ(B_OK, tape_control_hook(cookie, kTapeRewind, nullptr, 0));
  commands = sim_.Drive().CommandCount();
  length = block.size();
  EXPECT_EQ(c.reads ? B_OK : B_IO_ERROR, tape_read_hook(cookie, 0, block.data(), &length));
  // After the rewind, a read finds the 512 bytes only if this same open was able to write them.
  // Under read-only flags the tape is still blank, so the read succeeds with length 0; under
  // write-only flags it is refused, also with length 0.
  EXPECT_EQ(c.reads ? (c.writes ? 512u : 0u) : 0u, length);
  EXPECT_EQ(commands + (c.reads ? 1 : 0), sim_.Drive().CommandCount());
  EXPECT_EQ(B_OK, tape_close_hook(cookie));
}

INSTANTIATE_TEST_SUITE_P(Cases, AccessModes,
                         ::testing::Values(AccessCase{O_RDONLY, true, false},
                                           AccessCase{O_WRONLY, false, true},
                                           AccessCase{O_RDWR, true, true},
                                           AccessCase{O_RDONLY | O_NONBLOCK, true, false},
                                           AccessCase{O_WRONLY | O_APPEND, false, true},
                                           AccessCase{O_RDWR | O_CREAT, true, true}));

TEST_F(DriverFrame, EqualCompressionRequestsExchangeModesOnce) {
  tape_device* cookie = nullptr;
  ASSERT_EQ(B_OK, Open(O_RDWR, &cookie));
  int32 senses = sim_.Drive().CommandCount(kOpModeSense6);
  int32 selects = sim_.Drive().CommandCount(kOpModeSelect6);
  uint8 on = 1;
  EXPECT_EQ(B_OK, tape_control_hook(cookie, kTapeSetCompression, &on, 1));
  // compressionWanted starts as 1, so a request for 1 changes nothing and must not cost a mode
  // sense.
  EXPECT_EQ(senses, sim_.Drive().CommandCount(kOpModeSense6));
  uint8 off = 0;
  for (int request = 0; request < 2; request++)
    EXPECT_EQ(B_OK, tape_control_hook(cookie, kTapeSetCompression, &off, 1));
  // Both requests for 0 together may cost two mode senses and one mode select; a repeat that
  // selected again would raise the last count to 2.
  EXPECT_EQ(senses + 2, sim_.Drive().CommandCount(kOpModeSense6));
  EXPECT_EQ(selects + 1, sim_.Drive().CommandCount(kOpModeSelect6));
  EXPECT_EQ(0, sim_.Drive().Compression());
  EXPECT_EQ(B_OK, tape_close_hook(cookie));
}

TEST_F(DriverFrame, RefusedBlockSizeLeavesTheDrivesActualValue) {
  sim_.Drive().SetMaxBlockSize(65536);
  tape_device* cookie = nullptr;
  ASSERT_EQ(B_OK, Open(O_RDWR, &cookie));
  int32 blockSize = 32768;
  ASSERT_EQ(B_OK, tape_control_hook(cookie, kTapeSetBlockSize, &blockSize, 4));
  // The false 777 shows where the final size comes from. 131072 is above the drive's limit of
  // 65536 and is refused, after which the record must hold the 32768 still set in the drive,
  // neither 777 nor the refused size.
  cookie->blockSize = 777;  // what the record believes no longer matters
  blockSize = 131072;
  EXPECT_EQ(B_IO_ERROR, tape_control_hook(cookie, kTapeSetBlockSize, &blockSize, 4));
  EXPECT_EQ(32768, cookie->blockSize);
  int32 reported = 0;
  EXPECT_EQ(B_OK, tape_control_hook(cookie, kTapeGetBlockSize, &reported, 4));
  EXPECT_EQ(32768, reported);
  EXPECT_EQ(B_OK, tape_close_hook(cookie));
}

TEST_F(DriverFrame, ControlCodesAnswerAsTabled) {
  tape_device* cookie = nullptr;
  int32 block = 0;
  // The record is taken straight from the driver without an open, and the control hook refuses it.
  EXPECT_EQ(B_ERROR, tape_control_hook(driver_.DeviceAt(0), kTapeGetPosition, &block, 4));
  ASSERT_EQ(B_OK, Open(O_RDWR, &cookie));

  CapturedLog log;
  // This code is refused without a log line, whereas the unknown code 99 must log exactly one.
  EXPECT_EQ(B_ERROR, tape_control_hook(cookie, B_GET_MEDIA_STATUS, nullptr, 0));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(B_ERROR, tape_control_hook(cookie, 99, nullptr, 0));
  EXPECT_EQ(std::vector<std::string>({"TandroTape: unknown ioctl 99\n"}), log.Lines());

  device_geometry geometry = {};
  EXPECT_EQ(B_OK, tape_control_hook(cookie, B_GET_GEOMETRY, &geometry, sizeof(geometry)));
  EXPECT_EQ(1u, geometry.head_count);
  EXPECT_EQ(B_TAPE, geometry.device_type);
  EXPECT_TRUE(geometry.removable);
  EXPECT_FALSE(geometry.read_only);

  int32 blockSize = 512;
  ASSERT_EQ(B_OK, tape_control_hook(cookie, kTapeSetBlockSize, &blockSize, 4));
  std::vector<uint8> data(5 * 512, 1);
  size_t length = data.size();
  ASSERT_EQ(B_OK, tape_write_hook(cookie, 0, data.data(), &length));
  EXPECT_EQ(B_OK, tape_control_hook(cookie, kTapeGetPosition, &block, 4));
  // The position counts blocks, not bytes: 2560 bytes at a block size of 512 move it from 0 to 5.
  EXPECT_EQ(5, block);
  block = 2;
  log.Clear();
  EXPECT_EQ(B_OK, tape_control_hook(cookie, kTapeLocate, &block, 4));
  EXPECT_TRUE(log.Contains("TandroTape: Locate\n"));
  EXPECT_EQ(2u, sim_.Drive().Position());
  // An eject request behaves like a rewind here: the tape returns to block 0 and stays loaded.
  // Each pass first moves to block 2, so that position 0 can't be left over from the pass before.
  for (uint32 rewind : {(uint32)B_EJECT_DEVICE, (uint32)kTapeRewind}) {
    ASSERT_EQ(B_OK, tape_control_hook(cookie, kTapeLocate, &block, 4));
    EXPECT_EQ(B_OK, tape_control_hook(cookie, rewind, nullptr, 0));
    EXPECT_EQ(0u, sim_.Drive().Position());
    EXPECT_TRUE(sim_.Drive().Loaded());
  }
  EXPECT_EQ(B_OK, tape_control_hook(cookie, kTapeRetension, nullptr, 0));
  EXPECT_EQ(1, sim_.Drive().Retensions());
  EXPECT_EQ(B_OK, tape_control_hook(cookie, B_FORMAT_DEVICE, nullptr, 0));
  // Formatting removes the five records written above.
  EXPECT_EQ(0u, sim_.Drive().RecordCount());
  // Locate takes its target block from the argument, so a null one is a bad value.
  EXPECT_EQ(B_BAD_VALUE, tape_control_hook(cookie, kTapeLocate, nullptr, 0));
  EXPECT_EQ(B_OK, tape_close_hook(cookie));
}

}  // namespace
