/*
 * Checks the tape frame functions over a connected pair of local sockets, and the path test of
 * TapeDevice. Each socket test gets a fresh pair from the fixture, then writes at one end and
 * reads at the other in the same thread, so a frame has to fit in the socket buffers. Frames the
 * writers would refuse or never leave unfinished are laid out by hand as raw bytes.
 */
#include "platform/TapeFrame.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/TapeDevice.h"

namespace {

class SocketPair : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds_)); }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  int fds_[2] = {-1, -1};
};

TEST_F(SocketPair, RequestsAndRepliesCrossWhole) {
  tape_request request;
  request.op = kTapeOpWrite;
  request.argument = 0xA1B2C3D4;
  // 70000 is more than 16 bits can hold, so a length cut to two bytes would show.
  request.payload.assign(70000, 0x5C);
  ASSERT_EQ(B_OK, write_tape_request(fds_[0], request));
  tape_request received;
  ASSERT_EQ(B_OK, read_tape_request(fds_[1], 1000000, &received));
  EXPECT_EQ(request.op, received.op);
  EXPECT_EQ(request.argument, received.argument);
  EXPECT_EQ(request.payload, received.payload);

  tape_reply reply;
  reply.op = kTapeOpRead;
  // The top bit is set, so a negative status has to survive the unsigned header field.
  reply.status = (int32)0x80010000;
  reply.value = 4096;
  reply.payload.assign(4096, 7);
  ASSERT_EQ(B_OK, write_tape_reply(fds_[1], reply));
  tape_reply got;
  ASSERT_EQ(B_OK, read_tape_reply(fds_[0], 1000000, &got));
  EXPECT_EQ(reply.status, got.status);
  EXPECT_EQ(reply.value, got.value);
  EXPECT_EQ(reply.payload, got.payload);
}

TEST_F(SocketPair, FramesBeyondTheirBoundsAreNotWritten) {
  tape_request request;
  request.op = kTapeOpWrite;
  request.payload.resize(kMaxTapeTransfer + 1);
  EXPECT_EQ(B_BAD_VALUE, write_tape_request(fds_[0], request));
  request.op = kTapeOpOpen;
  request.payload.resize(1);
  EXPECT_EQ(B_BAD_VALUE, write_tape_request(fds_[0], request));
  // The payload is empty now, so only the unknown operation can be the reason for the refusal.
  request.op = 99;
  request.payload.clear();
  EXPECT_EQ(B_BAD_VALUE, write_tape_request(fds_[0], request));
  tape_reply reply;
  reply.op = kTapeOpControl;
  reply.payload.resize(kMaxTapeControlArgument + 1);
  EXPECT_EQ(B_BAD_VALUE, write_tape_reply(fds_[1], reply));
}

TEST_F(SocketPair, AHeaderPromisingTooMuchIsRefusedBeforeItsPayload) {
  const uint8 header[16] = {'T', 'T', 'R', 'Q', 1,    0,    kTapeOpWrite, 0,
                            0,   0,   0,   0,   0x01, 0x00, 0x10,         0x00};  // 1 MiB + 1
  ASSERT_EQ(16, write(fds_[0], header, sizeof(header)));
  tape_request request;
  // No payload was sent, so a reader that went on to wait for it would time out instead of
  // answering B_BAD_DATA.
  EXPECT_EQ(B_BAD_DATA, read_tape_request(fds_[1], 1000000, &request));
}

TEST_F(SocketPair, APeerThatLeavesMidFrameIsABustedPipe) {
  // The length bytes 00 10 00 00 announce 4096 bytes, of which only three follow.
  const uint8 header[16] = {'T', 'T', 'R', 'Q', 1,    0,    kTapeOpWrite, 0,
                            0,   0,   0,   0,   0x00, 0x10, 0x00,         0x00};
  ASSERT_EQ(16, write(fds_[0], header, sizeof(header)));
  ASSERT_EQ(3, write(fds_[0], "abc", 3));
  close(fds_[0]);
  // TearDown closes both entries, so this one gets a live descriptor again in place of the closed
  // number.
  fds_[0] = socket(AF_UNIX, SOCK_STREAM, 0);
  tape_request request;
  EXPECT_EQ(B_BUSTED_PIPE, read_tape_request(fds_[1], 1000000, &request));
}

TEST(TapeDevicePath, IsAnythingBelowTheTapeFolderOfTheDeviceRoot) {
  setenv("TANDRO_DEV_ROOT", "/tmp/devs", 1);
  EXPECT_TRUE(TapeDevice::IsTapeDevicePath("/tmp/devs/tape/scsi/0/0/0"));
  EXPECT_FALSE(TapeDevice::IsTapeDevicePath("/tmp/devs/tape/"));
  // Starts with the right folder but climbs out of it through the dots.
  EXPECT_FALSE(TapeDevice::IsTapeDevicePath("/tmp/devs/tape/../disk/raw"));
  EXPECT_FALSE(TapeDevice::IsTapeDevicePath("/dev/tape/scsi/0/0/0"));
  EXPECT_FALSE(TapeDevice::IsTapeDevicePath(nullptr));
  unsetenv("TANDRO_DEV_ROOT");
  EXPECT_TRUE(TapeDevice::IsTapeDevicePath("/dev/tape/scsi/0/0/0"));
}

}  // namespace
