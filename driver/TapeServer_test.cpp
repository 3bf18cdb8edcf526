/*
 * Runs a TapeServer in the test's own process against a simulated drive, with TapeDevice clients
 * connecting through its socket. Holding a command and reading driver_ and sim_ directly show what
 * a client alone cannot see.
 */
#include "driver/TapeServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "driver/DriveTestSupport_testutil.h"
#include "platform/Drivers.h"
#include "platform/TapeDevice.h"

namespace {

class ServedDrive : public ::testing::Test {
 protected:
  // The empty pause function lets busy retries go on without waiting.
  ServedDrive() : driver_(&sim_.Transport(), [](bigtime_t) {}) {}

  void SetUp() override {
    setenv("TANDRO_DEV_ROOT", devRoot_.Path().c_str(), 1);
    path_ = devRoot_.Path() + "/tape/scsi/0/0/0";
    ASSERT_EQ(B_OK, driver_.InitDriver());
    server_ = std::make_unique<TapeServer>(&driver_, driver_.DeviceAt(0), &sim_.Drive());
    ASSERT_EQ(B_OK, server_->Start(path_));
  }

  void TearDown() override {
    server_.reset();
    unsetenv("TANDRO_DEV_ROOT");
  }

  TestDirectory devRoot_;
  // sim_ stands before driver_, whose constructor takes the address of its transport.
  SimulatedDrive sim_;
  TapeDriver driver_;
  std::unique_ptr<TapeServer> server_;
  std::string path_;
};

TEST_F(ServedDrive, AnOpenDuringALongCommandOfTheOwnerIsBusyAtOnce) {
  TapeDevice owner;
  ASSERT_EQ(B_OK, owner.Open(path_.c_str(), O_RDWR));
  sim_.Drive().HoldNextCommand();
  auto erase = std::async(std::launch::async,
                          [&owner] { return owner.Control(B_FORMAT_DEVICE, nullptr, 0); });
  ASSERT_TRUE(sim_.Drive().WaitUntilHeld());

  TapeDevice other;
  auto open = std::async(std::launch::async,
                         [this, &other] { return other.Open(path_.c_str(), O_RDONLY); });
  bool answered = open.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // The held command is released before the assertion: a future from std::async waits in its
  // destructor, so a failed assertion would otherwise hang on the held erase.
  sim_.Drive().ReleaseHeldCommand();
  ASSERT_TRUE(answered);
  EXPECT_EQ(B_BUSY, open.get());
  EXPECT_EQ(B_OK, erase.get());
  EXPECT_EQ(B_OK, owner.Close());
  EXPECT_EQ(B_OK, other.Open(path_.c_str(), O_RDONLY));
}

TEST_F(ServedDrive, StoppingTheServerClosesTheDriveOfItsOwner) {
  TapeDevice owner;
  ASSERT_EQ(B_OK, owner.Open(path_.c_str(), O_RDWR));
  EXPECT_TRUE(sim_.Drive().RemovalPrevented());
  server_->Stop();
  EXPECT_FALSE(sim_.Drive().RemovalPrevented());
  EXPECT_EQ(0, driver_.DeviceAt(0)->openCount);
  // An empty write is enough to show that the owner's connection no longer works.
  size_t length = 0;
  EXPECT_NE(B_OK, owner.Write(nullptr, &length));
}

}  // namespace
