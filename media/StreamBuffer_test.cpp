/*
 * Runs StreamBuffer over in-memory targets, so that what has reached the target can be told apart
 * from what is still pending. Small capacities force full buffers, direct writes and window
 * refills with little data. Targets and a reserver that refuse or shorten requests stand in for
 * full disks and slow devices, and the tests check both the status returned and the bytes left
 * behind.
 */
#include "media/StreamBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "media/FaultyIO_testutil.h"

namespace {

// Shows only what has reached the target; pending bytes appear after a flush.
std::string Contents(const BMallocIO& io) {
  return std::string(static_cast<const char*>(io.Buffer()), io.BufferLength());
}

// A target that fails every write after `allowed` bytes.
class FailingIO : public BMallocIO {
 public:
  explicit FailingIO(size_t allowed) : allowed_(allowed) {}
  ssize_t WriteAt(off_t position, const void* buffer, size_t size) override {
    // Judges a write by where it ends and refuses it whole: with 4 allowed, 10 bytes at offset 0
    // store nothing.
    if (static_cast<size_t>(position) + size > allowed_) return B_DEVICE_FULL;
    return BMallocIO::WriteAt(position, buffer, size);
  }

 private:
  size_t allowed_;
};

TEST(StreamBuffer, CollectsWritesAndPatchesAPendingSlot) {
  BMallocIO file;
  StreamBuffer buffer(64);
  buffer.SetTarget(&file);
  EXPECT_EQ(buffer.Write("head", 4), static_cast<ssize_t>(4));
  off_t slot = buffer.Position();
  EXPECT_EQ(buffer.Write("____", 4), static_cast<ssize_t>(4));
  EXPECT_EQ(buffer.Write("tail", 4), static_cast<ssize_t>(4));
  EXPECT_EQ(file.BufferLength(), 0u);  // nothing reached the file yet
  off_t size = 0;
  EXPECT_EQ(buffer.GetSize(&size), B_OK);
  // The target is still empty, so all 12 bytes come from the pending range.
  EXPECT_EQ(size, 12);
  EXPECT_EQ(buffer.WriteAt(slot, "SLOT", 4), 4);
  // The patch at offset 4 must not move the place where the next Write goes on.
  EXPECT_EQ(buffer.Position(), 12);
  ASSERT_EQ(B_OK, buffer.Flush());
  EXPECT_EQ(Contents(file), "headSLOTtail");
}

TEST(StreamBuffer, LargeAndSpanningWritesArriveInOrder) {
  BMallocIO file;
  StreamBuffer buffer(16);
  buffer.SetTarget(&file);
  std::string expected;
  for (int i = 0; i < 20; i++) {
    // Lengths run 1, 4, 7 up to 58 against a buffer of 16. The piece of 10 finds 12 bytes pending,
    // fills the last 4 places and leaves 6 for the next run. The piece of 25 also finds 12
    // pending; after its first 4 bytes, the other 21 go straight to the target.
    std::string piece(static_cast<size_t>(i * 3 + 1), static_cast<char>('a' + i));
    ASSERT_EQ(buffer.Write(piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    expected += piece;
  }
  ASSERT_EQ(B_OK, buffer.Flush());
  EXPECT_EQ(Contents(file), expected);
}

TEST(StreamBuffer, ReadsThroughAWindowThatSurvivesSeeks) {
  BMallocIO file;
  std::string text;
  for (int i = 0; i < 100; i++) text += std::to_string(i) + ",";
  EXPECT_EQ(file.Write(text.data(), text.size()), static_cast<ssize_t>(text.size()));
  StreamBuffer buffer(32);
  buffer.SetTarget(&file);
  char piece[8] = {};
  EXPECT_EQ(buffer.Seek(10, SEEK_SET), static_cast<off_t>(10));
  ASSERT_EQ(buffer.Read(piece, 5), 5);
  EXPECT_EQ(std::string(piece, 5), text.substr(10, 5));
  // The first read loaded offsets 10 to 41 and ended at 15. Moving on to 17 stays inside that
  // window, so the next 8 bytes come from memory.
  EXPECT_GE(buffer.Seek(2, SEEK_CUR), 0);
  ASSERT_EQ(buffer.Read(piece, 8), 8);
  EXPECT_EQ(std::string(piece, 8), text.substr(17, 8));
  // Asks for 10 bytes more than the 290 there are. The request exceeds the buffer and is read
  // directly, and the short count marks the end.
  std::string all(text.size() + 10, '\0');
  EXPECT_EQ(buffer.Seek(0, SEEK_SET), static_cast<off_t>(0));
  ASSERT_EQ(buffer.Read(all.data(), all.size()), static_cast<ssize_t>(text.size()));
  EXPECT_EQ(all.substr(0, text.size()), text);
  EXPECT_EQ(buffer.Read(piece, 1), 0);
}

TEST(StreamBuffer, ReadAfterWriteSeesTheWrite) {
  BMallocIO file;
  StreamBuffer buffer(64);
  buffer.SetTarget(&file);
  EXPECT_EQ(buffer.Write("abcdef", 6), static_cast<ssize_t>(6));
  // Leaves the end of the pending run, so the six bytes are flushed here, before the read.
  EXPECT_EQ(buffer.Seek(2, SEEK_SET), static_cast<off_t>(2));
  char piece[3];
  ASSERT_EQ(buffer.Read(piece, 3), 3);
  EXPECT_EQ(std::string(piece, 3), "cde");
  EXPECT_GE(buffer.Seek(0, SEEK_END), 0);
  EXPECT_EQ(buffer.Write("gh", 2), static_cast<ssize_t>(2));
  EXPECT_EQ(buffer.Seek(0, SEEK_SET), static_cast<off_t>(0));
  char all[8];
  ASSERT_EQ(buffer.Read(all, 8), 8);
  EXPECT_EQ(std::string(all, 8), "abcdefgh");
}

TEST(StreamBuffer, SetSizeCutsPendingBytes) {
  BMallocIO file;
  StreamBuffer buffer(64);
  buffer.SetTarget(&file);
  EXPECT_EQ(buffer.Write("keep", 4), static_cast<ssize_t>(4));
  EXPECT_EQ(buffer.Flush(), B_OK);
  EXPECT_EQ(buffer.Write("dropped", 7), static_cast<ssize_t>(7));
  // "dropped" is pending from offset 4, so a size of 6 keeps "dr" in the buffer and cuts the
  // target to 4.
  ASSERT_EQ(B_OK, buffer.SetSize(6));
  // The position is still 11 after the cut. Offset 6 is the end of the kept bytes, so this seek
  // flushes nothing and "!" joins them.
  ASSERT_EQ(6, buffer.Seek(6, SEEK_SET));
  EXPECT_EQ(buffer.Write("!", 1), static_cast<ssize_t>(1));
  ASSERT_EQ(B_OK, buffer.Flush());
  EXPECT_EQ(Contents(file), "keepdr!");
  ASSERT_EQ(B_OK, buffer.SetSize(2));
  EXPECT_EQ(Contents(file), "ke");
}

TEST(StreamBuffer, FailedFlushReportsAndDropsPendingBytes) {
  FailingIO file(4);
  StreamBuffer buffer(64);
  buffer.SetTarget(&file);
  // Succeeds because ten bytes fit in the buffer; the target's refusal shows only at the flush.
  EXPECT_EQ(buffer.Write("0123456789", 10), static_cast<ssize_t>(10));
  EXPECT_EQ(B_DEVICE_FULL, buffer.Flush());
  EXPECT_EQ(B_OK, buffer.Flush());  // nothing left to retry
  EXPECT_EQ(file.BufferLength(), 0u);
}

}  // namespace

namespace {

// Stands in for a disk with `room` bytes.
class LimitedRoom : public SpaceReserver {
 public:
  explicit LimitedRoom(off_t room, bool supported = true) : room_(room), supported_(supported) {}
  // Keeps no account of earlier grants: a request fits when its end lies within the room.
  status_t Reserve(off_t offset, off_t length) override {
    if (!supported_) return B_UNSUPPORTED;
    return offset + length <= room_ ? B_OK : B_DEVICE_FULL;
  }

 private:
  off_t room_;
  bool supported_;
};

TEST(StreamBuffer, ReservesRoomBeforeTakingBytes) {
  BMallocIO file;
  StreamBuffer buffer(64);
  LimitedRoom room(20);
  buffer.SetTarget(&file);
  buffer.SetReserver(&room);
  // The requests for 4 MiB ahead and for the whole buffer of 64 exceed the room of 20; the last
  // one, for just 10 bytes, fits.
  ASSERT_EQ(buffer.Write("0123456789", 10), 10);
  EXPECT_TRUE(buffer.PendingIsReserved());
  // These bytes would end at 26, beyond the room, so none are taken. The first ten keep their
  // reservation, which the next check confirms.
  EXPECT_EQ(buffer.Write("0123456789abcdef", 16), B_DEVICE_FULL);
  EXPECT_TRUE(buffer.PendingIsReserved());
  ASSERT_EQ(B_OK, buffer.Flush());
  EXPECT_EQ(Contents(file).substr(0, 10), "0123456789");
}

TEST(StreamBuffer, WithoutReservationPendingBytesAreNotSafe) {
  BMallocIO file;
  StreamBuffer buffer(64);
  LimitedRoom unsupported(0, false);
  buffer.SetTarget(&file);
  buffer.SetReserver(&unsupported);
  ASSERT_EQ(buffer.Write("abc", 3), 3);
  // The write itself succeeds without a reservation, but the buffer must not claim that the room
  // is assured.
  EXPECT_FALSE(buffer.PendingIsReserved());
  ASSERT_EQ(B_OK, buffer.Flush());
  // With nothing pending there is nothing left to reserve, so the answer is true again.
  EXPECT_TRUE(buffer.PendingIsReserved());
}

// A target that takes only a few bytes per write: every way into it (the
// pending buffer, a large piece, a patch behind what was written out) still
// ends with every byte in place.
TEST(StreamBuffer, ShortWritesOfTheTargetAreCarriedOn) {
  BMallocIO file;
  FaultyIO cut(&file);
  cut.CutWritesTo(3);
  StreamBuffer buffer(64);
  buffer.SetTarget(&cut);
  std::string large(200, 'L');
  EXPECT_EQ(buffer.Write("head", 4), 4);
  EXPECT_EQ(buffer.Write(large.data(), large.size()), static_cast<ssize_t>(large.size()));
  EXPECT_EQ(buffer.Write("tail", 4), 4);
  ASSERT_EQ(buffer.Flush(), B_OK);
  EXPECT_EQ(buffer.WriteAt(0, "HEAD", 4), 4);  // no longer pending: straight to the target
  EXPECT_EQ(Contents(file), "HEAD" + large + "tail");
  // At 3 bytes a call, the first full buffer of 64 takes 22 calls, the direct part 26 until 62
  // bytes remain, the second full buffer 22, the last 2 bytes 1 and the patch 2: 73 in all.
  EXPECT_GT(cut.WriteCalls(), 70);
}

}  // namespace
