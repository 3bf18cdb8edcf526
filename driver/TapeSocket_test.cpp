// Tandrotape end to end: the real program serves a simulated drive on its
// socket, and clients in this and other processes use it through TapeDevice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "driver/DriveTestSupport_testutil.h"
#include "driver/TandrotapeProcess_testutil.h"
#include "driver/scsi_cmds.h"
#include "driver/scsi_functions.h"
#include "platform/DeviceSocketListener.h"
#include "platform/Drivers.h"
#include "platform/TapeDevice.h"
#include "platform/TapeFrame.h"

namespace {

constexpr size_t kBlock = 4096;

// Gives each test a device folder and a tape folder of its own. Tests start the driver program
// themselves, so they can pass options, restart it or leave it out. The variable is set in this
// process and inherited by forked children; path_ is where the driver publishes the simulated
// drive.
class TandrotapeEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    devices_ = devRoot_.Path();
    tapes_ = tapeFolder_.Path();
    setenv("TANDRO_DEV_ROOT", devices_.c_str(), 1);
    path_ = devices_ + "/tape/scsi/0/0/0";
  }
  void TearDown() override { unsetenv("TANDRO_DEV_ROOT"); }

  // extra follows the simulation arguments. The caller must check Ready() before using the drive,
  // as the returned object alone does not tell whether the program came up.
  std::unique_ptr<TandrotapeProcess> StartDriver(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"--simulate", tapes_};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return std::make_unique<TandrotapeProcess>(devices_, arguments);
  }

  status_t OpenWithBlockSize(TapeDevice* tape, uint32 flags) {
    status_t status = tape->Open(path_.c_str(), flags);
    if (status != B_OK) return status;
    int32 blockSize = kBlock;
    return tape->Control(kTapeSetBlockSize, &blockSize, sizeof(blockSize));
  }

  // A raw connection for frames that no TapeDevice would send.
  int Connect() {
    int fd = -1;
    EXPECT_EQ(B_OK, connect_device_socket(path_, &fd));
    return fd;
  }

  TestDirectory devRoot_;
  TestDirectory tapeFolder_;
  std::string devices_;
  std::string tapes_;
  std::string path_;
};

// Each block is made from its own number, so Blocks(2, 1) equals the third block of Blocks(0, 3)
// and a comparison shows data from the wrong place on the tape.
std::vector<uint8> Blocks(uint32 first, uint32 count) {
  std::vector<uint8> data;
  for (uint32 i = 0; i < count; i++) {
    std::vector<uint8> block = NumberedBlock(kBlock, first + i);
    data.insert(data.end(), block.begin(), block.end());
  }
  return data;
}

// Builds a request byte by byte: four of magic, two each for version and operation, four each for
// argument and length, low byte first, then zeros as payload. length is what the header claims and
// payloadBytes what really follows, so the two may differ. A length of 65536 becomes 00 00 01 00.
std::vector<uint8> Frame(const char* magic, uint16 version, uint16 op, uint32 argument,
                         uint32 length, size_t payloadBytes = 0) {
  std::vector<uint8> bytes(magic, magic + 4);
  bytes.push_back((uint8)version);
  bytes.push_back((uint8)(version >> 8));
  bytes.push_back((uint8)op);
  bytes.push_back((uint8)(op >> 8));
  for (uint32 value : {argument, length}) {
    for (int i = 0; i < 4; i++) bytes.push_back((uint8)(value >> (8 * i)));
  }
  bytes.resize(bytes.size() + payloadBytes, 0);
  return bytes;
}

// Opens the drive in a child process and gives the open's result.
status_t OpenFromAnotherProcess(const std::string& path, uint32 flags) {
  int results[2];
  if (pipe(results) != 0) return B_ERROR;
  pid_t child = fork();
  if (child == 0) {
    TapeDevice tape;
    status_t status = tape.Open(path.c_str(), flags);
    ssize_t written = write(results[1], &status, sizeof(status));
    // _exit skips destructors and exit handlers, so the child neither closes the tape itself nor
    // runs the test program's cleanup; the end of the process closes its connection.
    _exit(written == sizeof(status) ? 0 : 1);
  }
  // With the parent's writing end closed, read gives 0 when the child dies without a result,
  // instead of waiting forever.
  close(results[1]);
  status_t status = B_ERROR;
  if (read(results[0], &status, sizeof(status)) != sizeof(status)) status = B_ERROR;
  close(results[0]);
  waitpid(child, nullptr, 0);
  return status;
}

TEST_F(TandrotapeEndToEnd, WritesRewindsAndReadsBackToTheEndOfData) {
  auto driver = StartDriver();
  ASSERT_TRUE(driver->Ready());
  TapeDevice tape;
  ASSERT_EQ(B_OK, OpenWithBlockSize(&tape, O_RDWR));
  std::vector<uint8> written = Blocks(0, 3);
  size_t length = written.size();
  ASSERT_EQ(B_OK, tape.Write(written.data(), &length));
  EXPECT_EQ(written.size(), length);
  int32 position = -1;
  EXPECT_EQ(B_OK, tape.Control(kTapeGetPosition, &position, sizeof(position)));
  EXPECT_EQ(3, position);
  ASSERT_EQ(B_OK, tape.Control(kTapeRewind, nullptr, 0));

  std::vector<uint8> read(written.size() + kBlock);
  // Asking for one block more than recorded meets the end of data: nothing
  // is reported, and the next read sends no command.
  length = read.size();
  EXPECT_EQ(B_OK, tape.Read(read.data(), &length));
  EXPECT_EQ(0u, length);
  length = read.size();
  // The rewind also clears the end-of-data mark in the device record; without it the next read
  // would again give 0 without a command.
  ASSERT_EQ(B_OK, tape.Control(kTapeRewind, nullptr, 0));
  length = written.size();
  EXPECT_EQ(B_OK, tape.Read(read.data(), &length));
  EXPECT_EQ(written.size(), length);
  EXPECT_EQ(0, memcmp(read.data(), written.data(), written.size()));
  // The tape now stands after the last block, so this read meets the end of data, which is a
  // success of length 0.
  length = kBlock;
  EXPECT_EQ(B_OK, tape.Read(read.data(), &length));
  EXPECT_EQ(0u, length);
  device_geometry geometry = {};
  EXPECT_EQ(B_OK, tape.Control(B_GET_GEOMETRY, &geometry, sizeof(geometry)));
  EXPECT_EQ(B_TAPE, geometry.device_type);
  EXPECT_EQ(B_ERROR, tape.Control(99, nullptr, 0));
  EXPECT_TRUE(driver->WaitForLine("TandroTape: unknown ioctl 99\n"));
  EXPECT_EQ(B_OK, tape.Close());

  // The tape keeps its blocks when the driver starts again.
  EXPECT_EQ(0, driver->Stop());
  driver = StartDriver();
  ASSERT_TRUE(driver->Ready());
  ASSERT_EQ(B_OK, OpenWithBlockSize(&tape, O_RDONLY));
  length = written.size();
  EXPECT_EQ(B_OK, tape.Read(read.data(), &length));
  EXPECT_EQ(written.size(), length);
  EXPECT_EQ(0, memcmp(read.data(), written.data(), written.size()));
  length = kBlock;
  EXPECT_EQ(B_IO_ERROR, tape.Write(read.data(), &length));
  EXPECT_EQ(0u, length);
}

TEST_F(TandrotapeEndToEnd, ATapeChangeBringsAFilemarkAndTheEndOfData) {
  {
    // A cartridge recorded elsewhere: two blocks, a filemark, one block.
    SimulatedTransport transport;
    SimulatedTapeDrive* recorder =
        transport.AddDrive(0, 0, 0, std::make_unique<SimulatedTapeDrive>(tapes_, 1 << 30, 0));
    ASSERT_EQ(B_OK, recorder->LoadImage("marks.img", false));
    // The driver's functions need no open hook here: a record with a transport and a block size is
    // enough for them to send commands.
    tape_device device;
    device.transport = &transport;
    device.blockSize = kBlock;
    ASSERT_EQ(B_OK, SetBlockSize(&device));
    std::vector<uint8> first = Blocks(0, 2);
    size_t length = first.size();
    ASSERT_EQ(B_OK, WriteData(&device, first.data(), &length));
    // The filemark goes to the transport directly. Execute's status tells of the transport and
    // camStatus of the command, so both are checked.
    scsi_cdb filemark = build_write_filemarks_cdb(0, 1);
    scsi_command command;
    command.commandBlock = filemark.bytes;
    command.commandBlockLength = filemark.length;
    scsi_completion completion;
    ASSERT_EQ(B_OK, transport.Execute(command, &completion));
    ASSERT_EQ(kCamRequestCompleted, completion.camStatus);
    std::vector<uint8> last = Blocks(2, 1);
    length = last.size();
    ASSERT_EQ(B_OK, WriteData(&device, last.data(), &length));
  }
  // The recorder ended with the scope above, so from here the program alone uses the tape folder.
  auto driver = StartDriver();
  ASSERT_TRUE(driver->Ready());
  ASSERT_EQ(B_OK, TapeDevice::LoadTape(path_.c_str(), "marks.img", 0));
  TapeDevice tape;
  // The open meets the unit attention of the change, loads and goes on.
  ASSERT_EQ(B_OK, OpenWithBlockSize(&tape, O_RDONLY));
  EXPECT_TRUE(driver->WaitForLine("TandroTape: scsi_sense_unit_attention\n"));
  // Three blocks are asked for but the filemark follows the second, so the read ends as not
  // complete, with block 1 at offset 4096 of the buffer.
  std::vector<uint8> read(3 * kBlock);
  size_t length = read.size();
  EXPECT_EQ(kTapeNotComplete, tape.Read(read.data(), &length));
  EXPECT_TRUE(driver->WaitForLine("TandroTape: found filemark\n"));
  EXPECT_EQ(0, memcmp(read.data() + kBlock, Blocks(1, 1).data(), kBlock));
  length = kBlock;
  EXPECT_EQ(B_OK, tape.Read(read.data(), &length));
  EXPECT_EQ(kBlock, length);
  EXPECT_EQ(0, memcmp(read.data(), Blocks(2, 1).data(), kBlock));
  length = kBlock;
  EXPECT_EQ(B_OK, tape.Read(read.data(), &length));
  EXPECT_EQ(0u, length);

  // A change while the drive is open reaches its next command.
  ASSERT_EQ(B_OK, TapeDevice::LoadTape(path_.c_str(), "other.img", kTapeLoadProtect));
  int32 position = 0;
  // Unit attention is not retried, so the owner gets it from a command that has nothing to do with
  // the load.
  EXPECT_EQ(kTapeUnitAttention, tape.Control(kTapeGetPosition, &position, sizeof(position)));
  EXPECT_EQ(B_OK, tape.Close());
  EXPECT_EQ(B_READ_ONLY_DEVICE, tape.Open(path_.c_str(), O_RDWR));
  EXPECT_EQ(B_BAD_VALUE, TapeDevice::LoadTape(path_.c_str(), "../escape.img", 0));
}

TEST_F(TandrotapeEndToEnd, TheDriveHasOneOpenerAcrossProcesses) {
  auto driver = StartDriver();
  ASSERT_TRUE(driver->Ready());
  TapeDevice first;
  ASSERT_EQ(B_OK, OpenWithBlockSize(&first, O_RDWR));
  EXPECT_EQ(B_BUSY, OpenFromAnotherProcess(path_, O_RDONLY));
  EXPECT_TRUE(driver->WaitForLine("TandroTape: tape/scsi/0/0/0 is EBUSY\n"));
  TapeDevice second;
  EXPECT_EQ(B_BUSY, second.Open(path_.c_str(), O_RDONLY));
  std::vector<uint8> data = Blocks(0, 1);
  size_t length = data.size();
  EXPECT_EQ(B_OK, first.Write(data.data(), &length));
  EXPECT_EQ(kBlock, length);
  // A client that does not hold the drive reaches nothing.
  int fd = Connect();
  tape_request control;
  control.op = kTapeOpControl;
  control.argument = kTapeRewind;
  tape_reply reply;
  ASSERT_EQ(B_OK, write_tape_request(fd, control));
  ASSERT_EQ(B_OK, read_tape_reply(fd, 10000000, &reply));
  EXPECT_EQ(B_ERROR, reply.status);
  close_device_socket(fd);
  EXPECT_EQ(B_OK, first.Close());
  // The child ends without closing the tape, so the open after it also shows that a lost
  // connection frees the drive.
  EXPECT_EQ(B_OK, OpenFromAnotherProcess(path_, O_RDONLY));
  EXPECT_EQ(B_OK, second.Open(path_.c_str(), O_RDONLY));
}

TEST_F(TandrotapeEndToEnd, AClientKilledMidTransferFreesTheDrive) {
  auto driver = StartDriver();
  ASSERT_TRUE(driver->Ready());
  // The child reports through this pipe once its frame is sent; without the wait the parent could
  // open the drive first.
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  pid_t child = fork();
  if (child == 0) {
    // Opens on a raw connection, then sends a write frame that promises
    // 65536 bytes and delivers a few.
    int fd = -1;
    if (connect_device_socket(path_, &fd) != B_OK) _exit(1);
    tape_request open;
    open.op = kTapeOpOpen;
    open.argument = O_RDWR;
    tape_reply reply;
    if (write_tape_request(fd, open) != B_OK || read_tape_reply(fd, -1, &reply) != B_OK ||
        reply.status != B_OK)
      _exit(1);
    std::vector<uint8> partial = Frame("TTRQ", 1, kTapeOpWrite, 0, 65536, 100);
    if (send(fd, partial.data(), partial.size(), 0) != (ssize_t)partial.size()) _exit(1);
    if (write(ready[1], "r", 1) != 1) _exit(1);
    // Keeps the connection open and the frame unfinished until the parent kills the process.
    pause();
    _exit(0);
  }
  // Without this the read below would wait forever if the child failed before its report.
  close(ready[1]);
  char signal = 0;
  ASSERT_EQ(1, read(ready[0], &signal, 1));
  close(ready[0]);
  TapeDevice tape;
  EXPECT_EQ(B_BUSY, tape.Open(path_.c_str(), O_RDWR));
  // SIGKILL cannot be handled, so no client code runs to close the drive: the server must notice
  // the lost connection.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(B_OK, tape.Open(path_.c_str(), O_RDWR));
  EXPECT_EQ(B_OK, tape.Close());
}

// One frame and its answer. connectionEnds tells whether the server must hang up after the reply
// or go on serving the connection.
struct MalformedCase {
  const char* name;
  std::vector<uint8> bytes;
  status_t expected;
  bool connectionEnds;
};

class MalformedFrames : public TandrotapeEndToEnd,
                        public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedFrames, GetAnErrorReplyAndHarmNoOtherClient) {
  const MalformedCase& c = GetParam();
  auto driver = StartDriver();
  ASSERT_TRUE(driver->Ready());
  TapeDevice owner;
  ASSERT_EQ(B_OK, OpenWithBlockSize(&owner, O_RDWR));

  int fd = Connect();
  // MSG_NOSIGNAL turns a send on a closed socket into an error instead of a SIGPIPE that would end
  // the test program.
  ASSERT_EQ((ssize_t)c.bytes.size(), send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL));
  tape_reply reply;
  ASSERT_EQ(B_OK, read_tape_reply(fd, 10000000, &reply));
  EXPECT_EQ(c.expected, reply.status);
  if (c.connectionEnds) {
    EXPECT_EQ(B_BUSTED_PIPE, read_tape_reply(fd, 10000000, &reply));
  } else {
    // A close from a connection that does not own the drive still gets B_OK, which shows that the
    // connection is served.
    tape_request close;
    close.op = kTapeOpClose;
    ASSERT_EQ(B_OK, write_tape_request(fd, close));
    EXPECT_EQ(B_OK, read_tape_reply(fd, 10000000, &reply));
  }
  close_device_socket(fd);

  std::vector<uint8> data = Blocks(0, 2);
  size_t length = data.size();
  EXPECT_EQ(B_OK, owner.Write(data.data(), &length));
  EXPECT_EQ(data.size(), length);
  EXPECT_EQ(B_OK, owner.Close());
}

// Frames that break the format get B_BAD_DATA and lose the connection; well-formed requests with
// an unusable value get B_BAD_VALUE and keep it. WriteBeyondTheBound and ControlArgumentTooLong
// claim a payload that is not sent, so the server must answer from the header alone.
// ControlArgumentWrongSize delivers 2 bytes where a locate needs the 4 of an int32. The lambda
// names each case in the test output.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedFrames,
    ::testing::Values(
        MalformedCase{"BadMagic", Frame("XXXX", 1, kTapeOpOpen, 0, 0), B_BAD_DATA, true},
        MalformedCase{"OtherVersion", Frame("TTRQ", 2, kTapeOpOpen, 0, 0), B_BAD_DATA, true},
        MalformedCase{"UnknownOperation", Frame("TTRQ", 1, 77, 0, 0), B_BAD_DATA, true},
        MalformedCase{"WriteBeyondTheBound", Frame("TTRQ", 1, kTapeOpWrite, 0, 0x7FFFFFFF),
                      B_BAD_DATA, true},
        MalformedCase{"OpenWithPayload", Frame("TTRQ", 1, kTapeOpOpen, 0, 4, 4), B_BAD_DATA, true},
        MalformedCase{"ControlArgumentTooLong", Frame("TTRQ", 1, kTapeOpControl, 10000, 65),
                      B_BAD_DATA, true},
        MalformedCase{"ControlArgumentWrongSize",
                      Frame("TTRQ", 1, kTapeOpControl, kTapeLocate, 2, 2), B_BAD_VALUE, false},
        MalformedCase{"ReadBeyondTheBound", Frame("TTRQ", 1, kTapeOpRead, 0x7FFFFFFF, 0),
                      B_BAD_VALUE, false},
        MalformedCase{"LoadOfAFolderName", Frame("TTRQ", 1, kTapeOpLoad, 0, 1, 1), B_BAD_VALUE,
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

// 16384 bytes hold four blocks of 4096. The fifth overflows, and the length reported for the whole
// request is 0.
TEST_F(TandrotapeEndToEnd, TheCapacityGivenIsTheEndOfTheTape) {
  auto driver = StartDriver({"--capacity", "16384", "--early-warning", "0"});
  ASSERT_TRUE(driver->Ready());
  TapeDevice tape;
  ASSERT_EQ(B_OK, OpenWithBlockSize(&tape, O_WRONLY));
  std::vector<uint8> data = Blocks(0, 5);
  size_t length = data.size();
  EXPECT_EQ(B_DEVICE_FULL, tape.Write(data.data(), &length));
  EXPECT_EQ(0u, length);
  EXPECT_TRUE(driver->WaitForLine("TandroTape: scsi_sense_volume_overflow\n"));
}

TEST_F(TandrotapeEndToEnd, ASecondDriverDoesNotTakeAPublishedDrive) {
  auto driver = StartDriver();
  ASSERT_TRUE(driver->Ready());
  TapeDevice tape;
  ASSERT_EQ(B_OK, OpenWithBlockSize(&tape, O_RDWR));
  // It gets the same device folder and drive path as the first program, so publishing fails and it
  // ends with status 1, while the owner's connection goes on working.
  auto second = StartDriver();
  EXPECT_FALSE(second->Ready());
  EXPECT_EQ(1, second->Stop());
  EXPECT_TRUE(second->Logged("TandroTape: Couldn't publish " + path_ + ": " +
                             status_string(B_ALREADY_RUNNING) + "\n"));
  std::vector<uint8> data = Blocks(0, 1);
  size_t length = data.size();
  EXPECT_EQ(B_OK, tape.Write(data.data(), &length));
  EXPECT_EQ(kBlock, length);
}

// No driver runs here. The first two paths fail on their form, the second because it climbs out of
// the tape folder; the third is well formed and fails for lack of a published drive.
TEST_F(TandrotapeEndToEnd, PathsOutsideTheTapeFolderOrWithoutADriverAreRefused) {
  TapeDevice tape;
  EXPECT_EQ(B_BAD_VALUE, tape.Open((devices_ + "/disk/raw").c_str(), O_RDONLY));
  EXPECT_EQ(B_BAD_VALUE, tape.Open((devices_ + "/tape/../disk").c_str(), O_RDONLY));
  EXPECT_EQ(B_ENTRY_NOT_FOUND, tape.Open(path_.c_str(), O_RDONLY));
}

TEST(Tandrotape, WithoutDrivesEndsAfterSayingSo) {
  TestDirectory devRoot;
  TandrotapeProcess driver(devRoot.Path(), {});
  EXPECT_FALSE(driver.Ready());
  EXPECT_TRUE(driver.Logged("TandroTape: No paths found in init_driver\n") ||
              driver.Logged("TandroTape: no tape drives found\n"));
  EXPECT_EQ(1, driver.Stop());
}

TEST(Tandrotape, RefusesUnknownOptions) {
  TestDirectory devRoot;
  TandrotapeProcess driver(devRoot.Path(), {"--capacity", "12"});
  EXPECT_FALSE(driver.Ready());
  // Status 2 stands for refused options, as against 1 when no drive could be served.
  EXPECT_EQ(2, driver.Stop());
}

}  // namespace
