// What this machine allows of the SG_IO transport without tape hardware: the
// mapping of what the kernel reports onto CAM statuses (and through
// DecodeStatus onto the driver's results), and discovery where there are no
// sg devices. Sending real commands needs a drive and is not run here.
#include "driver/SgTransport.h"

#include <gtest/gtest.h>

#include "driver/DriveTestSupport_testutil.h"
#include "driver/TapeDriver.h"
#include "driver/scsi_functions.h"

namespace {

// One row: the raw outcome, the CAM status the mapping must give, and the driver result once that
// status has gone through DecodeStatus.
struct MappingCase {
  const char* name;
  scsi_generic_outcome outcome;
  uint8 camStatus;
  status_t result;  // after DecodeStatus, with a NO SENSE + filemark sense
};

// The SCSI status comes before the host and driver statuses, so Outcome(0, 0, 0x03, 0, 0, 0) is a
// host timeout whose SCSI status is still 0.
scsi_generic_outcome Outcome(int32 error, uint8 scsiStatus, uint16 host, uint16 driver,
                             int32 residual, uint8 senseLength) {
  scsi_generic_outcome outcome;
  outcome.error = error;
  outcome.scsiStatus = scsiStatus;
  outcome.hostStatus = host;
  outcome.driverStatus = driver;
  outcome.residual = residual;
  outcome.senseLength = senseLength;
  return outcome;
}

class SgMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(SgMapping, GivesTheCamStatusTheCommandLayerDecodes) {
  const MappingCase& c = GetParam();
  uint8 camStatus = cam_status_from_scsi_generic(c.outcome);
  EXPECT_EQ(c.camStatus, camStatus);
  tape_device device;
  // The same filemark sense is planted for every row, whether or not the outcome carried any.
  // CheckWithoutSense therefore proves that DecodeStatus leaves it alone when the autosense bit is
  // missing: status 0x04 gives B_IO_ERROR, while 0x84 gives kTapeNotComplete.
  device.sense[0] = 0x70;
  device.sense[2] = 0x80;
  device.sense[13] = 0x01;
  EXPECT_EQ(c.result, DecodeStatus(0, camStatus, c.outcome.scsiStatus, &device));
}

// BusyStatus and ReservationConflict map to the general error 0x04 and become kTapeBusy only
// because DecodeStatus also sees the SCSI status; TaskSetFull is already turned into 0x05 by the
// mapping.
INSTANTIATE_TEST_SUITE_P(
    Cases, SgMapping,
    ::testing::Values(
        MappingCase{"Good", Outcome(0, 0, 0, 0, 0, 0), 0x01, B_OK},
        MappingCase{"GoodShortRead", Outcome(0, 0, 0, 0, 512, 0), 0x01, B_OK},
        MappingCase{"Overrun", Outcome(0, 0, 0, 0, -8, 0), 0x12, B_IO_ERROR},
        MappingCase{"CheckWithSense", Outcome(0, 2, 0, 0x08, 0, 18), 0x84, kTapeNotComplete},
        MappingCase{"CheckWithoutSense", Outcome(0, 2, 0, 0, 0, 0), 0x04, B_IO_ERROR},
        MappingCase{"BusyStatus", Outcome(0, 8, 0, 0, 0, 0), 0x04, kTapeBusy},
        MappingCase{"ReservationConflict", Outcome(0, 0x18, 0, 0, 0, 0), 0x04, kTapeBusy},
        MappingCase{"TaskSetFull", Outcome(0, 0x28, 0, 0, 0, 0), 0x05, kTapeBusy},
        MappingCase{"NoConnect", Outcome(0, 0, 0x01, 0, 0, 0), 0x0A, B_IO_ERROR},
        MappingCase{"BusBusy", Outcome(0, 0, 0x02, 0, 0, 0), 0x05, kTapeBusy},
        MappingCase{"HostTimeout", Outcome(0, 0, 0x03, 0, 0, 0), 0x0B, kTapeBusy},
        MappingCase{"DriverTimeout", Outcome(0, 0, 0, 0x06, 0, 0), 0x0B, kTapeBusy},
        MappingCase{"HostError", Outcome(0, 0, 0x07, 0, 0, 0), 0x04, B_IO_ERROR},
        MappingCase{"IoctlRefused", Outcome(EINVAL, 0, 0, 0, 0, 0), 0x06, B_IO_ERROR},
        MappingCase{"IoctlBusy", Outcome(EBUSY, 0, 0, 0, 0, 0), 0x05, kTapeBusy}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SgTransport, WithoutScsiGenericDevicesHasNoPaths) {
  TestDirectory folder;
  // A regular file with a device's name must not be taken for a drive, so the name alone cannot be
  // enough for discovery.
  folder.MakeFile("sg0", "not a device");
  folder.MakeFile("sda", "");
  SgTransport transport(folder.Path());
  EXPECT_EQ(-1, transport.HighestPathId());
  CapturedLog log;
  TapeDriver driver(&transport);
  // With a highest path of -1 the driver has nothing to scan, so it fails and logs the reason.
  EXPECT_EQ(-1, driver.InitDriver());
  EXPECT_TRUE(log.Contains("TandroTape: No paths found in init_driver\n"));
}

}  // namespace
