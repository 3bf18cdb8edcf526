// A simulated SCSI-2 sequential-access device (a tape drive) that decodes
// the command blocks the driver sends: fixed-length blocks, filemarks and
// setmarks, the end of recorded data, a capacity with an early-warning zone
// before its end, the cartridge's write-protect tab, and the mode pages of
// block size and device configuration. Its tapes are image files in one
// folder; loading another one is a medium change, reported to the next
// command as unit attention. Busy and not-ready answers can be injected, and
// two quirks of real drives can be switched on: ignoring DBD in MODE SENSE of
// the device configuration page, and a compression field that cannot change.
// Sense data are fixed-format, as real drives give them.
// Threads: its state is locked, so that a test's thread may change tapes,
// inject answers or hold a command while the server's thread runs one.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "driver/ScsiTransport.h"
#include "driver/TapeImage.h"
#include "platform/SupportDefs.h"

class SimulatedTapeDrive {
 public:
  static constexpr uint64 kDefaultCapacity = 4ULL * 1024 * 1024 * 1024;
  static constexpr uint64 kDefaultEarlyWarning = 16ULL * 1024 * 1024;
  static constexpr uint32 kMaxBlockSize = 1024 * 1024;

  SimulatedTapeDrive(const std::string& folder, uint64 capacity, uint64 earlyWarning);

  // Loads the image named leaf of the folder ("tape1.img"); a missing image
  // is a blank tape. mediumChange: report unit attention to the next command.
  status_t LoadImage(const std::string& leaf, bool mediumChange = true);
  std::string LoadedImage() const;

  void Execute(const scsi_command& command, scsi_completion* completion);

  // Injections and quirks.
  void AnswerBusy(int32 times);
  void AnswerBecomingReady(int32 times);
  void SetIgnoresDisableBlockDescriptors(bool ignores);
  void SetCompressionChangeable(bool changeable);
  status_t SetWriteProtected(bool writeProtected);
  void SetMaxBlockSize(uint32 maxBlockSize);
  // READ POSITION flags the block location as not valid (BPU), as drives do
  // after some movements.
  void SetPositionUnknown(bool unknown);

  // Makes the next command wait in the drive until ReleaseHeldCommand (a
  // long erase or rewind, for tests of what happens meanwhile).
  void HoldNextCommand();
  // Waits (a bounded time) until a command is held; false if none came.
  bool WaitUntilHeld();
  void ReleaseHeldCommand();

  // What tests look at.
  int32 CommandCount() const;
  int32 CommandCount(uint8 opcode) const;
  std::vector<uint8> LastCommandBlock(uint8 opcode) const;
  bool RemovalPrevented() const;
  bool Loaded() const;
  uint32 Position() const;
  uint32 BlockSize() const;
  uint8 Compression() const;
  int32 Retensions() const;
  size_t RecordCount() const;

 private:
  struct reply {
    uint8 camStatus = kCamRequestCompleted;
    uint8 scsiStatus = kScsiStatusGood;
    uint8 sense[kSenseLength] = {};
  };

  static reply CheckCondition(uint8 key, uint8 code, uint8 qualifier, uint8 flags = 0,
                              uint32 information = 0, bool informationValid = false);
  static reply Good() { return reply(); }

  reply Dispatch(const uint8* cdb, size_t cdbLength, uint8* data, size_t dataLength,
                 size_t* transferred, bool* overrun);
  reply Inquiry(const uint8* cdb, uint8* data, size_t dataLength, size_t* transferred);
  reply ReadBlocks(const uint8* cdb, uint8* data, size_t dataLength);
  reply WriteBlocks(const uint8* cdb, const uint8* data, size_t dataLength);
  reply WriteMarks(const uint8* cdb);
  reply ModeSense(const uint8* cdb, uint8* data, size_t dataLength, size_t* transferred,
                  bool* overrun);
  reply ModeSelect(const uint8* cdb, const uint8* data, size_t dataLength);
  reply SelectDeviceConfiguration(const uint8* page);
  reply ReadPosition(uint8* data, size_t dataLength, size_t* transferred);
  reply Locate(const uint8* cdb);
  reply LoadUnload(const uint8* cdb);
  reply Erase();
  reply BlockLimits(uint8* data, size_t dataLength, size_t* transferred);
  reply EarlyWarningOrGood() const;
  bool InEarlyWarningZone() const;
  void ChangeableDeviceConfiguration(uint8* page) const;
  static reply Respond(const std::vector<uint8>& bytes, size_t allocation, uint8* data,
                       size_t dataLength, size_t* transferred, bool* overrun);

  void WaitWhileHeld();

  std::mutex holdLock_;
  std::condition_variable holdChanged_;
  bool holdArmed_ = false;
  bool held_ = false;

  mutable std::mutex lock_;
  std::string folder_;
  std::string imageLeaf_;
  uint64 capacity_;
  uint64 earlyWarning_;
  TapeImage image_;
  bool imageUsable_ = false;
  bool loaded_ = true;
  bool unitAttention_ = false;
  bool removalPrevented_ = false;
  uint32 position_ = 0;
  uint32 blockSize_ = 0;
  uint8 density_ = 0;
  uint8 configuration_[16] = {};
  uint32 maxBlockSize_ = kMaxBlockSize;
  int32 busyAnswers_ = 0;
  int32 notReadyAnswers_ = 0;
  bool ignoresDbd_ = false;
  bool compressionChangeable_ = true;
  bool positionUnknown_ = false;
  int32 retensions_ = 0;
  std::vector<std::vector<uint8>> commands_;
};
