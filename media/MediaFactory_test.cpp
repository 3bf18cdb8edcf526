/*
 * Calls MakeBacker with items of different types and checks the class of the result by
 * dynamic_cast, the fields copied from the item and the reported status. Only the file medium is
 * also opened, written and read back.
 */
#include "media/MediaFactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "media/DeviceBacker.h"
#include "media/FileBacker.h"
#include "media/MediaTest_testutil.h"
#include "media/TapeBacker.h"
#include "store/GMedia.h"

namespace {

TEST(MediaFactoryTest, FileMediaGiveAWorkingFileMedium) {
  ScratchDir dir;
  BPath location(dir.Child("backup file").c_str());
  GMedia media(strdup("Backup file"), location, GMedia::kFileMedia);
  media.mediaNumber = 3;
  // Starts as an error, so that B_OK below proves MakeBacker wrote the status.
  status_t status = B_ERROR;
  std::unique_ptr<Backer> backer(MakeBacker(&media, &status));
  ASSERT_NE(backer, nullptr);
  EXPECT_EQ(status, B_OK);
  EXPECT_NE(dynamic_cast<FileBacker*>(backer.get()), nullptr);
  EXPECT_EQ(backer->mediaNumber, 3u);
  EXPECT_TRUE(backer->startFresh);

  ASSERT_EQ(backer->OpenForBackup(), B_OK);
  ASSERT_EQ(backer->Write("stream", 6), 6);
  ASSERT_EQ(backer->Close(), B_OK);
  // The same object is closed and opened again for reading, so one medium has to serve both
  // directions.
  ASSERT_EQ(backer->OpenForRestore(), B_OK);
  char buffer[6] = {};
  ASSERT_EQ(backer->Read(buffer, sizeof buffer), 6);
  EXPECT_EQ(memcmp(buffer, "stream", 6), 0);
  ASSERT_EQ(backer->Close(), B_OK);
  EXPECT_EQ(ReadBytes(dir.Child("backup file")), "stream");
}

TEST(MediaFactoryTest, RemovableMediaGiveADeviceMedium) {
  // The medium is made but not opened here, so the test does not need this drive.
  BPath location("/dev/disk/by-label/BACKUP");
  GMedia media(strdup("Drive"), location, GMedia::kRemovableMedia);
  media.mediaNumber = 2;
  media.startFresh = false;
  status_t status = B_ERROR;
  std::unique_ptr<Backer> backer(MakeBacker(&media, &status));
  EXPECT_EQ(status, B_OK);
  ASSERT_NE(dynamic_cast<DeviceBacker*>(backer.get()), nullptr);
  EXPECT_EQ(backer->mediaNumber, 2u);
  EXPECT_FALSE(backer->startFresh);
}

TEST(MediaFactoryTest, TapeMediaGiveATapeMediumThatGoesOnBehindTheLastBlock) {
  BPath location("/dev/tape/scsi/0/0/0");
  GMedia media(strdup("tape"), location, GMedia::kTapeMedia);
  media.mediaNumber = 2;
  media.startFresh = false;
  // A value other than zero, so that a forgotten copy of lastBlock would show.
  media.lastBlock = 1234;
  status_t status = B_ERROR;
  std::unique_ptr<Backer> backer(MakeBacker(&media, &status));
  ASSERT_EQ(status, B_OK);
  TapeBacker* tape = dynamic_cast<TapeBacker*>(backer.get());
  ASSERT_NE(tape, nullptr);
  EXPECT_EQ(tape->mediaNumber, 2u);
  EXPECT_EQ(tape->lastBlock, 1234u);
  EXPECT_FALSE(tape->startFresh);
}

TEST(MediaFactoryTest, OtherMediaGiveNoMediumAndSayWhy) {
  struct Case {
    int32 type;
    // Types 4 and 0 match no case label and end in the default branch, unlike network media, which
    // is known but refused.
    status_t status;
  } cases[] = {{GMedia::kNetworkMedia, B_UNSUPPORTED}, {4, B_BAD_TYPE}, {0, B_BAD_TYPE}};
  for (const Case& c : cases) {
    BPath location("/dev/null");
    GMedia media(strdup("m"), location, c.type);
    status_t status = B_OK;
    EXPECT_EQ(MakeBacker(&media, &status), nullptr) << c.type;
    EXPECT_EQ(status, c.status) << c.type;
    // Leaves out the status, whose default is a null pointer that must not be written through.
    EXPECT_EQ(MakeBacker(&media), nullptr);
  }
  status_t status = B_OK;
  EXPECT_EQ(MakeBacker(nullptr, &status), nullptr);
  EXPECT_EQ(status, B_BAD_VALUE);
}

}  // namespace
