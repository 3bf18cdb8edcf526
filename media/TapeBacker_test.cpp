// The tape medium on the real Tandrotape with a simulated drive: the block
// layer (where writes land, padding, pending blocks), tape changes when a
// tape is full and when a record lies on another tape, a declined change,
// reading behind the recorded data, and drives that cannot be used.
#include "media/TapeBacker.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "media/TapeTest_testutil.h"
#include "platform/Drivers.h"
#include "platform/Path.h"
#include "platform/TapeDevice.h"

namespace {

constexpr uint32 kBlock = TapeBacker::kBlockSize;

// Within a block the pattern repeats after 256 bytes, and 65536 is a multiple of 256, so without
// the i >> 16 term each block would hold the same bytes. With it, seed 3 starts block 0 with 3 and
// block 1 with 4, and a block that lands in the wrong place fails the comparison.
std::vector<uint8> Bytes(size_t length, uint8 seed) {
  std::vector<uint8> bytes(length);
  for (size_t i = 0; i < length; i++) bytes[i] = static_cast<uint8>(seed + i * 7 + (i >> 16));
  return bytes;
}

class TapeBackerTest : public ::testing::Test {
 protected:
  explicit TapeBackerTest(uint64 capacity = 0, uint64 earlyWarning = 0)
      : driver_(capacity, earlyWarning), prompter_(&driver_) {}

  void SetUp() override { ASSERT_TRUE(driver_.Ready()); }

  // lastBlock and mediaNumber stand for what an earlier run left behind. They have to be set
  // before the open, which takes from them where a backup goes on and which tape it asks for. The
  // prompter stays the fixture's, so the tape must not outlive the test.
  std::unique_ptr<TapeBacker> MakeTape(bool startFresh, uint32 lastBlock = 0,
                                       uint32 mediaNumber = 0) {
    auto tape = std::make_unique<TapeBacker>(BPath(driver_.DevicePath().c_str()), startFresh);
    tape->lastBlock = lastBlock;
    tape->mediaNumber = mediaNumber;
    tape->prompter = &prompter_;
    return tape;
  }

  // Writes `blocks` whole blocks on a fresh tape through the medium.
  void WriteBlocks(uint32 blocks) {
    // A failed ASSERT in here returns from this helper only; the calling test goes on and fails at
    // its own checks.
    std::unique_ptr<TapeBacker> tape = MakeTape(true);
    ASSERT_EQ(B_OK, tape->OpenForBackup());
    std::vector<uint8> data = Bytes(static_cast<size_t>(blocks) * kBlock, 3);
    ASSERT_EQ(static_cast<ssize_t>(data.size()), tape->Write(data.data(), data.size()));
    ASSERT_EQ(B_OK, tape->Close());
  }

  // Declared before prompter_, which is built with its address: the driver is constructed first
  // and destroyed last.
  SimulatedTapeDriver driver_;
  LoadingPrompter prompter_;
};

// Seven blocks fill indexes 0 to 6, so an appending run puts its header in block 7 and ends with
// lastBlock 8. A fresh run puts it in block 0 and leaves a single block: the other six old ones
// are no longer readable.
TEST_F(TapeBackerTest, ABackupGoesOnBehindTheLastBlockUnlessItStartsFresh) {
  struct Case {
    bool startFresh;
    uint32 headerBlock;
  } cases[] = {{false, 7}, {true, 0}};
  for (const Case& c : cases) {
    // Each case needs a tape of exactly seven blocks, and the one before it has changed the tape.
    WriteBlocks(7);
    std::unique_ptr<TapeBacker> tape = MakeTape(c.startFresh, 7);
    ASSERT_EQ(B_OK, tape->OpenForBackup());
    // For a backup the end is the place where the next byte goes: 7 * 65536 = 458752 when
    // appending, 0 when fresh.
    ASSERT_EQ(static_cast<off_t>(c.headerBlock) * kBlock, tape->Seek(0, SEEK_END));
    std::vector<uint8> header = Bytes(108, 99);
    ASSERT_EQ(108, tape->Write(header.data(), header.size()));
    ASSERT_EQ(B_OK, tape->Close());
    // The 108 bytes take up a whole padded block, so the count grows by one.
    EXPECT_EQ(c.headerBlock + 1, tape->lastBlock) << c.startFresh;
    std::vector<std::vector<uint8>> blocks = driver_.ReadTape();
    ASSERT_EQ(c.headerBlock + 1, blocks.size()) << c.startFresh;
    EXPECT_EQ(0, memcmp(blocks[c.headerBlock].data(), header.data(), header.size()));
  }
}

TEST_F(TapeBackerTest, ClosingWritesThePendingBlockPaddedWithZeroBytes) {
  std::unique_ptr<TapeBacker> tape = MakeTape(true);
  ASSERT_EQ(B_OK, tape->OpenForBackup());
  ASSERT_EQ(10, tape->Write("0123456789", 10));
  // Ten bytes do not fill the buffer, so nothing has reached the tape yet and the count still
  // stands at 0. Only Close writes the block, and it must update lastBlock as well, since that is
  // what a later run appends behind.
  EXPECT_EQ(0u, tape->lastBlock);
  ASSERT_EQ(B_OK, tape->Close());
  EXPECT_EQ(1u, tape->lastBlock);
  std::vector<std::vector<uint8>> blocks = driver_.ReadTape();
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ(0, memcmp(blocks[0].data(), "0123456789", 10));
  EXPECT_EQ(std::vector<uint8>(kBlock - 10, 0),
            std::vector<uint8>(blocks[0].begin() + 10, blocks[0].end()));
}

// In each case blocksOnTape * 65536 + cursor is before + length, the value Position has to report
// whether or not the last block is still pending. For the last case, 5 + 3 * 65536 = 196613 bytes
// make three written blocks and 5 bytes in the buffer.
TEST_F(TapeBackerTest, AFullBlockIsWrittenAtOnceOnlyWhenMoreFollows) {
  struct Case {
    size_t before;  // bytes already in the block
    size_t length;  // bytes written then
    uint32 blocksOnTape;
    bool pending;
    size_t cursor;
  } cases[] = {
      {1000, kBlock - 1000, 1, false, 0},  // exactly the room left
      {0, 2 * kBlock, 1, true, kBlock},    // the second block waits
      {0, kBlock - 1, 0, true, kBlock - 1},
      {5, 3 * kBlock, 3, true, 5},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TapeBacker> tape = MakeTape(true);
    ASSERT_EQ(B_OK, tape->OpenForBackup());
    std::vector<uint8> data = Bytes(c.before + c.length, 1);
    ASSERT_EQ(static_cast<ssize_t>(c.before), tape->Write(data.data(), c.before));
    ASSERT_EQ(static_cast<ssize_t>(c.length), tape->Write(data.data() + c.before, c.length));
    // These have to be read before Close, which writes the pending block and so changes them.
    EXPECT_EQ(c.blocksOnTape, tape->CurrentBlock()) << c.length;
    EXPECT_EQ(c.pending, tape->Dirty()) << c.length;
    EXPECT_EQ(c.cursor, tape->CursorOffset()) << c.length;
    EXPECT_EQ(static_cast<off_t>(data.size()), tape->Position());
    ASSERT_EQ(B_OK, tape->Close());
    std::vector<std::vector<uint8>> blocks = driver_.ReadTape();
    std::vector<uint8> onTape;
    for (const auto& block : blocks) onTape.insert(onTape.end(), block.begin(), block.end());
    // The tape may hold more than was written because of the padding: 65535 bytes come back as
    // 65536. Only the leading data.size() bytes are compared.
    ASSERT_GE(onTape.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), onTape.begin())) << c.length;
  }
}

TEST_F(TapeBackerTest, RestIsZeroSaysWhetherOnlyPaddingFollowsTheCursor) {
  std::unique_ptr<TapeBacker> tape = MakeTape(true);
  EXPECT_EQ(B_NOT_ALLOWED, tape->RestIsZero());
  ASSERT_EQ(B_OK, tape->OpenForBackup());
  ASSERT_EQ(3, tape->Write("abc", 3));
  ASSERT_EQ(B_OK, tape->Close());
  ASSERT_EQ(B_OK, tape->OpenForRestore());
  char bytes[3];
  ASSERT_EQ(1, tape->Read(bytes, 1));
  // After one byte the cursor stands before "bc", so the rest is not zero. Two bytes later only
  // the 65533 bytes of padding are left and the answer turns to 1.
  EXPECT_EQ(0, tape->RestIsZero());
  ASSERT_EQ(2, tape->Read(bytes, 2));
  EXPECT_EQ(1, tape->RestIsZero());
}

// Tapes of four blocks. With an early-warning zone the fourth block ends in
// it and is written with the end-of-medium report; without one, the fifth
// block does not fit and is not written.
constexpr uint32 kBlocksPerTape = 4;

// The parameter is the size of the early-warning zone. Each TEST_P below runs with both ways of
// learning that the tape is full, and its expectations must hold for both: four blocks on the
// first tape, none lost and none written twice.
class SmallTapeTest : public TapeBackerTest, public ::testing::WithParamInterface<uint64> {
 protected:
  SmallTapeTest() : TapeBackerTest(kBlocksPerTape * kBlock, GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(EarlyWarningOrOverflow, SmallTapeTest,
                         ::testing::Values(uint64{kBlock}, uint64{0}));

// The data is 6 * 65536 + 100 = 393316 bytes. Blocks 0 to 3 fill the first tape; blocks 4 and 5
// and the last 100 bytes go to the second, so lastBlock counts from zero again there and ends at
// 3.
TEST_P(SmallTapeTest, AFullTapeAsksForTheNextAndTheSameBlockBecomesItsFirst) {
  std::unique_ptr<TapeBacker> tape = MakeTape(true);
  ASSERT_EQ(B_OK, tape->OpenForBackup());
  std::vector<uint8> data = Bytes((kBlocksPerTape + 2) * kBlock + 100, 5);
  ASSERT_EQ(static_cast<ssize_t>(data.size()), tape->Write(data.data(), data.size()));
  ASSERT_EQ(B_OK, tape->Close());
  EXPECT_EQ(1u, tape->mediaNumber);
  EXPECT_EQ(3u, tape->lastBlock);  // two whole blocks and the padded rest

  ASSERT_EQ(2u, prompter_.asked.size());
  EXPECT_EQ(MediumQuestion::kMountTape, prompter_.asked[0].first);
  EXPECT_EQ(0u, prompter_.asked[0].second);  // the first open asks for segment 1
  EXPECT_EQ(1u, prompter_.asked[1].second);  // then segment mediaNumber + 2
  std::vector<std::vector<uint8>> second = driver_.ReadTape();
  ASSERT_EQ(3u, second.size());
  EXPECT_TRUE(
      std::equal(second[0].begin(), second[0].end(), data.begin() + kBlocksPerTape * kBlock));
  // The second tape is still in the drive, so the first has to be loaded again before its blocks
  // can be read.
  ASSERT_EQ(B_OK, driver_.Load(SimulatedTapeDriver::ImageOf(0)));
  std::vector<std::vector<uint8>> first = driver_.ReadTape();
  ASSERT_EQ(kBlocksPerTape, first.size());
  for (uint32 i = 0; i < kBlocksPerTape; i++)
    EXPECT_TRUE(std::equal(first[i].begin(), first[i].end(), data.begin() + i * kBlock)) << i;
}

TEST_P(SmallTapeTest, ARecordOnTheSecondTapeIsReadThereAndAReadAcrossTapesGoesOn) {
  std::unique_ptr<TapeBacker> tape = MakeTape(true);
  ASSERT_EQ(B_OK, tape->OpenForBackup());
  std::vector<uint8> data = Bytes((kBlocksPerTape + 2) * kBlock, 9);
  ASSERT_EQ(static_cast<ssize_t>(data.size()), tape->Write(data.data(), data.size()));
  ASSERT_EQ(B_OK, tape->Close());
  ASSERT_EQ(B_OK, driver_.Load(SimulatedTapeDriver::ImageOf(0)));
  // Forgets the questions of the writing run, so that the count below is the reader's alone.
  prompter_.asked.clear();

  // A record at byte 70000 of tape 2.
  std::unique_ptr<TapeBacker> reader = MakeTape(false);
  // The number counts from zero and picks the tape that the open asks for.
  reader->mediaNumber = 1;
  ASSERT_EQ(B_OK, reader->OpenForRestore());
  ASSERT_EQ(1u, prompter_.asked.size());
  EXPECT_EQ(1u, prompter_.asked[0].second);
  // Offsets count from the start of the current tape, not of the whole stream. 70000 is byte 4464
  // of block 1 on this tape, and byte 4 * 65536 + 70000 = 332144 of the data.
  ASSERT_EQ(70000, reader->Seek(70000, SEEK_SET));
  std::vector<uint8> got(5000);
  ASSERT_EQ(5000, reader->Read(got.data(), got.size()));
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + kBlocksPerTape * kBlock + 70000));
  ASSERT_EQ(B_OK, reader->Close());

  // From the last bytes of tape 1 on into tape 2.
  reader->mediaNumber = 0;
  // The same object is opened again with the number set back to 0, which makes it ask for the
  // first tape while the second is still loaded.
  ASSERT_EQ(B_OK, reader->OpenForRestore());
  off_t nearEnd = kBlocksPerTape * kBlock - 100;
  ASSERT_EQ(nearEnd, reader->Seek(nearEnd, SEEK_SET));
  // 100 bytes come from the end of the first tape and 4900 from the start of the second. The
  // caller gets the full count in one call and learns of the change only through mediaNumber.
  ASSERT_EQ(5000, reader->Read(got.data(), got.size()));
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + nearEnd));
  EXPECT_EQ(1u, reader->mediaNumber);
  ASSERT_EQ(B_OK, reader->Close());
}

TEST_P(SmallTapeTest, AFullTapeLeftInTheDriveIsNeverWrittenOver) {
  prompter_.keepTapeOnce = 1;
  std::unique_ptr<TapeBacker> tape = MakeTape(true);
  ASSERT_EQ(B_OK, tape->OpenForBackup());
  std::vector<uint8> data = Bytes((kBlocksPerTape + 2) * kBlock, 13);
  ASSERT_EQ(static_cast<ssize_t>(data.size()), tape->Write(data.data(), data.size()));
  ASSERT_EQ(B_OK, tape->Close());
  // Segment 2 was asked for again after OK with the full tape still in.
  ASSERT_EQ(3u, prompter_.asked.size());
  EXPECT_EQ(1u, prompter_.asked[1].second);
  EXPECT_EQ(1u, prompter_.asked[2].second);
  EXPECT_EQ(2u, driver_.ReadTape().size());
  ASSERT_EQ(B_OK, driver_.Load(SimulatedTapeDriver::ImageOf(0)));
  std::vector<std::vector<uint8>> first = driver_.ReadTape();
  ASSERT_EQ(kBlocksPerTape, first.size());
  for (uint32 i = 0; i < kBlocksPerTape; i++)
    EXPECT_TRUE(std::equal(first[i].begin(), first[i].end(), data.begin() + i * kBlock)) << i;
}

// OK after OK with the same tape in the drive: the medium gives up after a
// few questions, whether it writes or reads, instead of asking for ever.
TEST_P(SmallTapeTest, ATapeThatIsNeverChangedEndsTheRunAfterAFewQuestions) {
  prompter_.neverChange = true;
  std::unique_ptr<TapeBacker> tape = MakeTape(true);
  ASSERT_EQ(B_OK, tape->OpenForBackup());
  std::vector<uint8> data = Bytes((kBlocksPerTape + 2) * kBlock, 17);
  // The failed change must leave mediaNumber and lastBlock describing the full tape, 0 and 4,
  // because that is where the data ends. The four questions are one at the open and
  // kTapeChangeAsks = 3 for the change.
  EXPECT_EQ(B_DEVICE_FULL, tape->Write(data.data(), data.size()));
  EXPECT_EQ(0u, tape->mediaNumber);
  EXPECT_EQ(kBlocksPerTape, tape->lastBlock);
  EXPECT_EQ(1u + TapeBacker::kTapeChangeAsks, prompter_.asked.size());
  EXPECT_EQ(B_OK, tape->Close());
  EXPECT_EQ(kBlocksPerTape, driver_.ReadTape().size());

  prompter_.asked.clear();
  ASSERT_EQ(B_OK, tape->OpenForRestore());
  ASSERT_EQ(static_cast<off_t>(kBlock), tape->Seek(kBlock, SEEK_SET));
  // Starting at block 1, only three of the four blocks asked for are on this tape, so the read
  // needs the next one. It returns the error and not the 196608 bytes that were there.
  std::vector<uint8> got(kBlocksPerTape * kBlock);
  EXPECT_EQ(B_ERROR, tape->Read(got.data(), got.size()));
  EXPECT_EQ(1u + TapeBacker::kTapeChangeAsks, prompter_.asked.size());
  EXPECT_EQ(0u, tape->mediaNumber);
  EXPECT_EQ(B_OK, tape->Close());
}

TEST_P(SmallTapeTest, ADeclinedTapeChangeEndsWritingAndKeepsTheFullTape) {
  // The open's question is still accepted; the first one turned down is the change to the second
  // tape.
  prompter_.declineFrom = 1;
  std::unique_ptr<TapeBacker> tape = MakeTape(true);
  ASSERT_EQ(B_OK, tape->OpenForBackup());
  std::vector<uint8> data = Bytes((kBlocksPerTape + 2) * kBlock, 11);
  EXPECT_EQ(B_CANCELED, tape->Write(data.data(), data.size()));
  // The medium says which tape holds the end of the data, and how far.
  EXPECT_EQ(0u, tape->mediaNumber);
  EXPECT_EQ(kBlocksPerTape, tape->lastBlock);
  // After the failure the medium takes no more data, since anything written now would follow a gap
  // in the stream.
  EXPECT_EQ(B_NOT_ALLOWED, tape->Write(data.data(), 10));
  EXPECT_EQ(B_OK, tape->Close());
  ASSERT_EQ(B_OK, driver_.Load(SimulatedTapeDriver::ImageOf(0)));
  std::vector<std::vector<uint8>> first = driver_.ReadTape();
  ASSERT_EQ(kBlocksPerTape, first.size());
  for (uint32 i = 0; i < kBlocksPerTape; i++)
    EXPECT_TRUE(std::equal(first[i].begin(), first[i].end(), data.begin() + i * kBlock)) << i;
}

TEST_F(TapeBackerTest, ReadingBehindTheRecordedDataEndsWithAStatus) {
  WriteBlocks(2);
  struct Case {
    uint32 declineFrom;  // the next tape: declined, or loaded blank
    const char* what;
  } cases[] = {{1, "declined"}, {0xffffffff, "blank"}};
  for (const Case& c : cases) {
    // Puts the recorded tape back, as the case before may have left a blank one in the drive.
    ASSERT_EQ(B_OK, driver_.Load(SimulatedTapeDriver::ImageOf(0)));
    prompter_.declineFrom = c.declineFrom;
    std::unique_ptr<TapeBacker> tape = MakeTape(false);
    ASSERT_EQ(B_OK, tape->OpenForRestore());
    // The tape ends after block 1, so a seek to block 5 runs into the change of tape and has to
    // end with a status, not at some other position.
    EXPECT_LT(tape->Seek(5 * kBlock, SEEK_SET), 0) << c.what;
    ASSERT_EQ(B_OK, tape->Close());
    ASSERT_EQ(B_OK, tape->OpenForRestore());
    ASSERT_EQ(kBlock + 10, tape->Seek(kBlock + 10, SEEK_SET));
    std::vector<uint8> got(2 * kBlock);
    // From byte 65546 there are 65526 recorded bytes left, fewer than the 131072 asked for. The
    // result is negative even so, never a short count.
    ssize_t read = tape->Read(got.data(), got.size());
    EXPECT_LT(read, 0) << c.what;
    ASSERT_EQ(B_OK, tape->Close());
  }
}

TEST_F(TapeBackerTest, DrivesThatCannotBeUsedFailTheOpenWithTheDriversStatus) {
  // Busy: another program holds the drive.
  {
    // The inner scope ends holder's hold on the drive, which WriteBlocks needs to open afterwards.
    TapeDevice holder;
    ASSERT_EQ(B_OK, holder.Open(driver_.DevicePath().c_str(), O_RDONLY));
    std::unique_ptr<TapeBacker> tape = MakeTape(true);
    EXPECT_EQ(B_BUSY, tape->OpenForBackup());
    EXPECT_EQ(B_BUSY, tape->OpenForRestore());
    // A failed open leaves the medium closed, so the write is refused here and does not reach the
    // drive.
    EXPECT_EQ(B_NOT_ALLOWED, tape->Write("x", 1));
  }
  // Write-protected: it can be read, not written.
  WriteBlocks(1);
  ASSERT_EQ(B_OK, driver_.Load(SimulatedTapeDriver::ImageOf(0), true));
  std::unique_ptr<TapeBacker> tape = MakeTape(false);
  EXPECT_EQ(B_READ_ONLY_DEVICE, tape->OpenForBackup());
  ASSERT_EQ(B_OK, tape->OpenForRestore());
  uint8 byte = 0;
  EXPECT_EQ(1, tape->Read(&byte, 1));
  ASSERT_EQ(B_OK, tape->Close());
}

TEST_F(TapeBackerTest, EveryOpenSetsTheBlockSize) {
  // A drive left at another block size (0 is variable length).
  for (int32 leftAt : {0, 512}) {
    {
      // This connection has its own scope too: the drive must be free again before the tape opens
      // it, while the block size set here stays with the drive.
      TapeDevice other;
      ASSERT_EQ(B_OK, other.Open(driver_.DevicePath().c_str(), O_RDWR));
      int32 size = leftAt;
      ASSERT_EQ(B_OK, other.Control(kTapeSetBlockSize, &size, sizeof(size)));
    }
    std::unique_ptr<TapeBacker> tape = MakeTape(true);
    ASSERT_EQ(B_OK, tape->OpenForBackup());
    ASSERT_EQ(3, tape->Write("abc", 3));
    ASSERT_EQ(B_OK, tape->Close());
    std::vector<std::vector<uint8>> blocks = driver_.ReadTape();
    ASSERT_EQ(1u, blocks.size()) << leftAt;
    // At a fixed size of 512, one 65536-byte write would become 128 blocks on the tape.
    EXPECT_EQ(kBlock, blocks[0].size()) << leftAt;
  }
}

// B_NOT_ALLOWED answers a closed medium, a seek before the start or behind the end, and a write
// during a restore; B_UNSUPPORTED answers a change of size, which does not depend on the state.
TEST_F(TapeBackerTest, TheMediumRefusesWhatATapeCannotDo) {
  std::unique_ptr<TapeBacker> tape = MakeTape(true);
  char byte;
  EXPECT_EQ(B_NOT_ALLOWED, tape->Read(&byte, 1));
  EXPECT_EQ(B_NOT_ALLOWED, tape->Seek(0, SEEK_SET));
  ASSERT_EQ(B_OK, tape->OpenForBackup());
  EXPECT_EQ(B_UNSUPPORTED, tape->SetSize(0));
  EXPECT_EQ(B_NOT_ALLOWED, tape->Seek(-1, SEEK_SET));
  EXPECT_EQ(B_NOT_ALLOWED, tape->Seek(1, SEEK_END));
  ASSERT_EQ(B_OK, tape->Close());
  ASSERT_EQ(B_OK, tape->OpenForRestore());
  EXPECT_EQ(B_NOT_ALLOWED, tape->Write("x", 1));
  ASSERT_EQ(B_OK, tape->Close());
}

}  // namespace
