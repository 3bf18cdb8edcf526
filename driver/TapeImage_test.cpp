/*
 * Exercises the image format through files in a test folder: recovery from a cut record, refusal
 * of foreign content and a flag that outlives its object. Inner scopes end the first image's life
 * before its file is cut or opened again. The refusal test also goes through a simulated drive to
 * see what the driver reports after failed loads.
 */
#include "driver/TapeImage.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "driver/DriveTestSupport_testutil.h"
#include "driver/scsi_functions.h"

namespace {

TEST(TapeImage, DropsARecordCutShortAtTheEnd) {
  TestDirectory folder;
  std::string path = folder.Child("tape1.img");
  {
    TapeImage image;
    ASSERT_EQ(B_OK, image.Open(path));
    std::vector<uint8> block = NumberedBlock(512, 1);
    ASSERT_EQ(B_OK, image.AppendBlock(block.data(), 512));
    ASSERT_EQ(B_OK, image.AppendMark(kTapeFilemark));
    ASSERT_EQ(B_OK, image.AppendBlock(block.data(), 512));
  }
  // The driver stopped halfway through the third record.
  ASSERT_EQ(0, truncate(path.c_str(), TapeImage::kHeaderSize + 2 * 8 + 512 + 100));
  // The file now has 660 bytes. The third record starts at 560, so its header and 92 of its 512
  // data bytes remain.
  TapeImage image;
  ASSERT_EQ(B_OK, image.Open(path));
  ASSERT_EQ(2u, image.RecordCount());
  EXPECT_EQ(kTapeDataBlock, image.KindOf(0));
  EXPECT_EQ(kTapeFilemark, image.KindOf(1));
  EXPECT_EQ(512u, image.DataBytesBefore(2));
  std::vector<uint8> block(512);
  EXPECT_EQ(B_OK, image.ReadBlock(0, block.data(), block.size()));
  EXPECT_EQ(NumberedBlock(512, 1), block);
}

TEST(TapeImage, ThatIsNotAnImageIsRefusedAndTheDriveReportsAMediumError) {
  TestDirectory folder;
  folder.MakeFile("tape1.img", std::string(64, 'x'));
  TapeImage image;
  EXPECT_EQ(B_BAD_DATA, image.Open(folder.Child("tape1.img")));
  // Four bytes are fewer than an image header, whereas the 64 bytes above fail on the magic.
  folder.MakeFile("junk.img", "junk");
  SimulatedTransport transport;
  SimulatedTapeDrive* drive =
      transport.AddDrive(0, 0, 0, std::make_unique<SimulatedTapeDrive>(folder.Path(), 1 << 20, 0));
  EXPECT_EQ(B_BAD_DATA, drive->LoadImage("junk.img", false));
  EXPECT_EQ(B_BAD_VALUE, drive->LoadImage("../junk.img", false));
  tape_device device;
  device.transport = &transport;
  EXPECT_EQ(B_IO_ERROR, IsUnitReady(&device));
  // The low four bits of sense byte 2 are the sense key, and byte 12 is the additional sense code.
  EXPECT_EQ(0x03, device.sense[2] & 0x0F);
  EXPECT_EQ(0x30, device.sense[12]);
}

TEST(TapeImage, KeepsTheWriteProtectTab) {
  TestDirectory folder;
  std::string path = folder.Child("tape1.img");
  {
    TapeImage image;
    ASSERT_EQ(B_OK, image.Open(path));
    ASSERT_EQ(B_OK, image.SetWriteProtected(true));
  }
  TapeImage image;
  ASSERT_EQ(B_OK, image.Open(path));
  EXPECT_TRUE(image.WriteProtected());
}

}  // namespace
