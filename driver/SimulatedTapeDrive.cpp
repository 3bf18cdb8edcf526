/*
 * Plays a tape drive in memory over an image file. Execute records each well-formed command, lets
 * pending conditions such as busy or unit attention answer first, and otherwise hands it to
 * Dispatch, whose handlers return a reply that is copied into the completion. The handlers share
 * position_, a record index in which blocks and marks count alike, and the block size and
 * configuration page set by MODE SELECT. They run with lock_ already held and must not take it
 * again; holding a command back uses a lock of its own.
 */
#include "driver/SimulatedTapeDrive.h"

#include <algorithm>
#include <cstring>

#include "driver/scsi_cmds.h"

namespace {

// Sense keys.
enum : uint8 {
  kNoSense = 0x0,
  kNotReady = 0x2,
  kMediumError = 0x3,
  kIllegalRequest = 0x5,
  kUnitAttention = 0x6,
  kDataProtect = 0x7,
  kBlankCheck = 0x8,
  kVolumeOverflow = 0xD,
};

// Flags of sense byte 2.
enum : uint8 { kFilemarkBit = 0x80, kEndOfMediumBit = 0x40, kIncorrectLengthBit = 0x20 };

constexpr uint8 kRequestSense = 0x03;

// The leaf is joined to the folder with a slash, so a slash or a dot name could lead out of the
// folder, and an embedded NUL would end the path early in a C call.
bool ValidLeaf(const std::string& leaf) {
  return !leaf.empty() && leaf != "." && leaf != ".." && leaf.find('/') == std::string::npos &&
         leaf.find('\0') == std::string::npos;
}

// LOAD UNLOAD has to be here, or an unloaded drive could not be loaded again by command.
bool AnsweredWithoutMedium(uint8 opcode) {
  return opcode == kOpInquiry || opcode == kRequestSense || opcode == kOpLoadUnload ||
         opcode == kOpPreventAllowMediumRemoval;
}

// Byte 0 is the page code and byte 1 the count of bytes after it: 0x0E is 14, so the page is 16
// bytes long. ModeSelect insists on the same two values.
void InitialDeviceConfiguration(uint8* page) {
  memset(page, 0, 16);
  page[0] = 0x10;
  page[1] = 0x0E;
  page[8] = 0x01;   // report early warning
  page[10] = 0x18;  // EOD defined, synchronize at early warning off
  page[14] = 0x01;  // compression on
}

}  // namespace

// Until LoadImage succeeds the drive counts as loaded but has no usable image, so commands that
// need the medium end in a medium error.
SimulatedTapeDrive::SimulatedTapeDrive(const std::string& folder, uint64 capacity,
                                       uint64 earlyWarning)
    : folder_(folder), capacity_(capacity), earlyWarning_(earlyWarning) {
  InitialDeviceConfiguration(configuration_);
}

// A bad leaf changes nothing. If the image cannot be opened, the drive still counts as loaded,
// with an unusable tape, and the new name stays visible through LoadedImage. Block size, density
// and configuration outlive the change of tape.
status_t SimulatedTapeDrive::LoadImage(const std::string& leaf, bool mediumChange) {
  if (!ValidLeaf(leaf)) return B_BAD_VALUE;
  std::lock_guard<std::mutex> hold(lock_);
  imageLeaf_ = leaf;
  status_t status = image_.Open(folder_ + "/" + leaf);
  imageUsable_ = status == B_OK;
  loaded_ = true;
  position_ = 0;
  // Assigned, not merely set: loading with mediumChange false also drops an attention still
  // pending from an earlier load.
  unitAttention_ = mediumChange;
  return status;
}

std::string SimulatedTapeDrive::LoadedImage() const {
  std::lock_guard<std::mutex> hold(lock_);
  return imageLeaf_;
}

// Replaces the remaining count rather than adding to it, so 0 cancels the injection.
void SimulatedTapeDrive::AnswerBusy(int32 times) {
  std::lock_guard<std::mutex> hold(lock_);
  busyAnswers_ = times;
}

void SimulatedTapeDrive::AnswerBecomingReady(int32 times) {
  std::lock_guard<std::mutex> hold(lock_);
  notReadyAnswers_ = times;
}

void SimulatedTapeDrive::SetIgnoresDisableBlockDescriptors(bool ignores) {
  std::lock_guard<std::mutex> hold(lock_);
  ignoresDbd_ = ignores;
}

void SimulatedTapeDrive::SetCompressionChangeable(bool changeable) {
  std::lock_guard<std::mutex> hold(lock_);
  compressionChangeable_ = changeable;
}

status_t SimulatedTapeDrive::SetWriteProtected(bool writeProtected) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!imageUsable_) return B_NO_INIT;
  return image_.SetWriteProtected(writeProtected);
}

void SimulatedTapeDrive::SetMaxBlockSize(uint32 maxBlockSize) {
  std::lock_guard<std::mutex> hold(lock_);
  maxBlockSize_ = maxBlockSize;
}

void SimulatedTapeDrive::SetPositionUnknown(bool unknown) {
  std::lock_guard<std::mutex> hold(lock_);
  positionUnknown_ = unknown;
}

// Arms a single hold. A test then starts the command on another thread, calls WaitUntilHeld and at
// last ReleaseHeldCommand. A release before the command arrives does not disarm the hold: that
// command would still wait for another release.
void SimulatedTapeDrive::HoldNextCommand() {
  std::lock_guard<std::mutex> hold(holdLock_);
  holdArmed_ = true;
}

// Waits on held_ and not just for a notification, so a command that was caught before this call is
// seen at once. After 20 seconds without one it returns false, which keeps a test from hanging
// here.
bool SimulatedTapeDrive::WaitUntilHeld() {
  std::unique_lock<std::mutex> hold(holdLock_);
  return holdChanged_.wait_for(hold, std::chrono::seconds(20), [this] { return held_; });
}

void SimulatedTapeDrive::ReleaseHeldCommand() {
  std::lock_guard<std::mutex> hold(holdLock_);
  held_ = false;
  holdChanged_.notify_all();
}

// Disarms before waiting, so that only one command is caught and those after it pass. The same
// condition variable serves both directions: it tells the test that the command is held, then
// tells the command to go on.
void SimulatedTapeDrive::WaitWhileHeld() {
  std::unique_lock<std::mutex> hold(holdLock_);
  if (!holdArmed_) return;
  holdArmed_ = false;
  held_ = true;
  holdChanged_.notify_all();
  holdChanged_.wait(hold, [this] { return !held_; });
}

int32 SimulatedTapeDrive::CommandCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return (int32)commands_.size();
}

int32 SimulatedTapeDrive::CommandCount(uint8 opcode) const {
  std::lock_guard<std::mutex> hold(lock_);
  // Reading cdb[0] needs no length check because Execute records only blocks of at least 6 bytes.
  // Commands answered busy or not ready were recorded too, so retries count.
  return (int32)std::count_if(commands_.begin(), commands_.end(),
                              [opcode](const std::vector<uint8>& cdb) { return cdb[0] == opcode; });
}

std::vector<uint8> SimulatedTapeDrive::LastCommandBlock(uint8 opcode) const {
  std::lock_guard<std::mutex> hold(lock_);
  // Searched from the newest back; an empty vector means that the opcode was not sent.
  for (auto it = commands_.rbegin(); it != commands_.rend(); ++it) {
    if ((*it)[0] == opcode) return *it;
  }
  return {};
}

bool SimulatedTapeDrive::RemovalPrevented() const {
  std::lock_guard<std::mutex> hold(lock_);
  return removalPrevented_;
}

bool SimulatedTapeDrive::Loaded() const {
  std::lock_guard<std::mutex> hold(lock_);
  return loaded_;
}

uint32 SimulatedTapeDrive::Position() const {
  std::lock_guard<std::mutex> hold(lock_);
  return position_;
}

uint32 SimulatedTapeDrive::BlockSize() const {
  std::lock_guard<std::mutex> hold(lock_);
  return blockSize_;
}

uint8 SimulatedTapeDrive::Compression() const {
  std::lock_guard<std::mutex> hold(lock_);
  return configuration_[14];
}

int32 SimulatedTapeDrive::Retensions() const {
  std::lock_guard<std::mutex> hold(lock_);
  return retensions_;
}

size_t SimulatedTapeDrive::RecordCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return image_.RecordCount();
}

// Builds fixed-format sense. For a read that stops at a filemark with 3 blocks left, byte 0 is
// 0xF0 (0x70 plus the valid bit), byte 2 is 0x80, and the information field from byte 3 holds 3.
SimulatedTapeDrive::reply SimulatedTapeDrive::CheckCondition(uint8 key, uint8 code, uint8 qualifier,
                                                             uint8 flags, uint32 information,
                                                             bool informationValid) {
  reply answer;
  answer.camStatus = kCamCompletedWithError | kCamAutosenseValid;
  answer.scsiStatus = kScsiStatusCheckCondition;
  answer.sense[0] = (uint8)(0x70 | (informationValid ? 0x80 : 0));
  answer.sense[2] = (uint8)(flags | key);
  uint32_b4(information, answer.sense + 3);
  // Ten more bytes follow byte 7, which makes 18 bytes of sense.
  answer.sense[7] = 10;
  answer.sense[12] = code;
  answer.sense[13] = qualifier;
  return answer;
}

void SimulatedTapeDrive::Execute(const scsi_command& command, scsi_completion* completion) {
  // Must come before lock_ is taken: a held command would otherwise block the accessors and
  // LoadImage, which tests call meanwhile.
  WaitWhileHeld();
  std::lock_guard<std::mutex> hold(lock_);
  *completion = scsi_completion();
  // Malformed requests are turned away before they are recorded. From here on the handlers may
  // read bytes 0 to 5 of the command block unchecked.
  if (command.commandBlock == nullptr || command.commandBlockLength < 6 ||
      command.commandBlockLength > kMaxCommandBlockLength ||
      (command.dataLength > 0 && command.data == nullptr)) {
    completion->camStatus = kCamInvalidRequest;
    return;
  }
  const uint8* cdb = command.commandBlock;
  commands_.emplace_back(cdb, cdb + command.commandBlockLength);
  uint8 opcode = cdb[0];

  reply answer;
  size_t transferred = 0;
  bool overrun = false;
  // INQUIRY goes ahead of the pending conditions and uses none of them up, as SCSI wants it. The
  // others are tested in a fixed order, one per command: after LoadImage and AnswerBusy(1), the
  // first TEST UNIT READY gets busy, the second the unit attention, the third succeeds.
  if (opcode == kOpInquiry) {
    answer = Inquiry(cdb, command.data, command.dataLength, &transferred);
  } else if (busyAnswers_ > 0) {
    busyAnswers_--;
    // Busy is a bare status, with no sense data and no autosense bit.
    answer.camStatus = kCamCompletedWithError;
    answer.scsiStatus = kScsiStatusBusy;
  } else if (unitAttention_) {
    unitAttention_ = false;
    answer = CheckCondition(kUnitAttention, 0x28, 0x00);
  } else if (notReadyAnswers_ > 0) {
    notReadyAnswers_--;
    answer = CheckCondition(kNotReady, 0x04, 0x01);
  } else if (!loaded_ && !AnsweredWithoutMedium(opcode)) {
    answer = CheckCondition(kNotReady, 0x3A, 0x00);
  } else if (!imageUsable_ && !AnsweredWithoutMedium(opcode)) {
    answer = CheckCondition(kMediumError, 0x30, 0x00);
  } else {
    answer = Dispatch(cdb, command.commandBlockLength, command.data, command.dataLength,
                      &transferred, &overrun);
  }
  // An overrun replaces only a success; a check condition keeps its own status and sense.
  completion->camStatus = overrun && answer.camStatus == kCamRequestCompleted
                              ? (uint8)kCamDataRunError
                              : answer.camStatus;
  completion->scsiStatus = answer.scsiStatus;
  memcpy(completion->sense, answer.sense, kSenseLength);
}

// Expects Execute to have dealt with pending conditions and a missing medium. An unknown opcode,
// or a ten-byte command sent in a shorter block, leaves the switch and is refused as an invalid
// operation code.
SimulatedTapeDrive::reply SimulatedTapeDrive::Dispatch(const uint8* cdb, size_t cdbLength,
                                                       uint8* data, size_t dataLength,
                                                       size_t* transferred, bool* overrun) {
  switch (cdb[0]) {
    case kOpTestUnitReady:
      return Good();
    case kOpRewind:
      position_ = 0;
      return Good();
    case kOpReadBlockLimits:
      return BlockLimits(data, dataLength, transferred);
    case kOpRead6:
      return ReadBlocks(cdb, data, dataLength);
    case kOpWrite6:
      return WriteBlocks(cdb, data, dataLength);
    case kOpWriteFilemarks:
      return WriteMarks(cdb);
    case kOpModeSelect6:
      return ModeSelect(cdb, data, dataLength);
    case kOpErase:
      return Erase();
    case kOpModeSense6:
      return ModeSense(cdb, data, dataLength, transferred, overrun);
    case kOpLoadUnload:
      return LoadUnload(cdb);
    case kOpPreventAllowMediumRemoval:
      removalPrevented_ = (cdb[4] & 1) != 0;
      return Good();
    case kOpLocate:
      // Locate reads up to byte 8, beyond the 6 bytes Execute vouches for.
      if (cdbLength < 10) break;
      return Locate(cdb);
    case kOpReadPosition:
      if (cdbLength < 10) break;
      return ReadPosition(data, dataLength, transferred);
    default:
      break;
  }
  return CheckCondition(kIllegalRequest, 0x20, 0x00);
}

SimulatedTapeDrive::reply SimulatedTapeDrive::Respond(const std::vector<uint8>& bytes,
                                                      size_t allocation, uint8* data,
                                                      size_t dataLength, size_t* transferred,
                                                      bool* overrun) {
  // Being cut by the allocation length is normal and no error. Exceeding the host's buffer is an
  // overrun: 28 bytes with an allocation of 28 and a buffer of 12 copy 12 and set the flag.
  size_t count = std::min(bytes.size(), allocation);
  if (count > dataLength) {
    *overrun = true;
    count = dataLength;
  }
  if (count > 0) memcpy(data, bytes.data(), count);
  *transferred = count;
  return Good();
}

SimulatedTapeDrive::reply SimulatedTapeDrive::Inquiry(const uint8* cdb, uint8* data,
                                                      size_t dataLength, size_t* transferred) {
  std::vector<uint8> bytes(36, 0);
  bytes[0] = 0x01;  // sequential-access device
  bytes[1] = 0x80;  // removable medium
  bytes[2] = 0x02;  // SCSI-2
  bytes[3] = 0x02;
  // Additional length: the bytes after this one, 36 - 5 = 31.
  bytes[4] = 31;
  memcpy(&bytes[8], "TANDRO  ", 8);
  memcpy(&bytes[16], "SIMULATED TAPE  ", 16);
  memcpy(&bytes[32], "0001", 4);
  bool overrun = false;
  // The overrun flag is local and dropped, so a short buffer just gets the first bytes and a good
  // status.
  return Respond(bytes, cdb[4], data, dataLength, transferred, &overrun);
}

SimulatedTapeDrive::reply SimulatedTapeDrive::BlockLimits(uint8* data, size_t dataLength,
                                                          size_t* transferred) {
  std::vector<uint8> bytes(6, 0);
  // The largest block length takes bytes 1 to 3 and the smallest bytes 4 and 5, so setting byte 5
  // gives a minimum of 1.
  uint32_b3(maxBlockSize_, &bytes[1]);
  bytes[5] = 1;
  bool overrun = false;
  return Respond(bytes, bytes.size(), data, dataLength, transferred, &overrun);
}

// An early warning of 0 switches the zone off. The test adds instead of computing capacity_ -
// earlyWarning_, which would wrap if the zone were larger than the tape. With capacity 1000 and a
// zone of 100, 900 bytes used is still outside and 901 is inside.
bool SimulatedTapeDrive::InEarlyWarningZone() const {
  uint64 used = image_.DataBytesBefore(position_);
  return earlyWarning_ > 0 && used + earlyWarning_ > capacity_;
}

SimulatedTapeDrive::reply SimulatedTapeDrive::EarlyWarningOrGood() const {
  // Not a failure: all was written, so the key is NO SENSE and the valid residue is 0. The
  // end-of-medium bit is what tells the host to finish soon.
  if (InEarlyWarningZone()) return CheckCondition(kNoSense, 0x00, 0x02, kEndOfMediumBit, 0, true);
  return Good();
}

// Reads until the count is met or something stops it, and reports the blocks not delivered as the
// residue. Reading 5 blocks where the third record is a filemark delivers 2, reports a residue of
// 3 and leaves the position just after the mark.
SimulatedTapeDrive::reply SimulatedTapeDrive::ReadBlocks(const uint8* cdb, uint8* data,
                                                         size_t dataLength) {
  bool fixed = (cdb[1] & 0x01) != 0;
  // Only fixed-block transfers are supported, and they need a block size set first through MODE
  // SELECT; it starts at 0.
  if (!fixed || blockSize_ == 0) return CheckCondition(kIllegalRequest, 0x24, 0x00);
  uint32 blocks = b3_uint32(cdb + 2);
  // Multiplied in 64 bits because 65536 blocks of 65536 bytes would wrap to 0 in 32 bits and pass
  // the check.
  if ((uint64)blocks * blockSize_ > dataLength) {
    reply invalid;
    invalid.camStatus = kCamInvalidRequest;
    return invalid;
  }
  for (uint32 done = 0; done < blocks; done++) {
    uint32 residue = blocks - done;
    // At the end of data the position stays put, so reading again gives the same answer and a
    // write would append there.
    if (position_ >= image_.RecordCount())
      return CheckCondition(kBlankCheck, 0x00, 0x05, 0, residue, true);
    tape_record_kind kind = image_.KindOf(position_);
    if (kind != kTapeDataBlock) {
      // Steps over the mark before reporting it, so that the next read starts behind it.
      position_++;
      uint8 qualifier = kind == kTapeSetmark ? 0x03 : 0x01;
      return CheckCondition(kNoSense, 0x00, qualifier, kFilemarkBit, residue, true);
    }
    uint32 length = image_.LengthOf(position_);
    if (image_.ReadBlock(position_, data + (size_t)done * blockSize_, blockSize_) != B_OK)
      return CheckCondition(kMediumError, 0x11, 0x00);
    position_++;
    // The block has been passed over, yet it still counts in the residue because it did not have
    // the expected length.
    if (length != blockSize_)
      return CheckCondition(kNoSense, 0x00, 0x00, kIncorrectLengthBit, residue, true);
  }
  return Good();
}

SimulatedTapeDrive::reply SimulatedTapeDrive::WriteBlocks(const uint8* cdb, const uint8* data,
                                                          size_t dataLength) {
  // Tested before the image is touched, since the truncation below would already destroy data.
  if (image_.WriteProtected()) return CheckCondition(kDataProtect, 0x27, 0x00);
  bool fixed = (cdb[1] & 0x01) != 0;
  if (!fixed || blockSize_ == 0) return CheckCondition(kIllegalRequest, 0x24, 0x00);
  uint32 blocks = b3_uint32(cdb + 2);
  if ((uint64)blocks * blockSize_ > dataLength) {
    reply invalid;
    invalid.camStatus = kCamInvalidRequest;
    return invalid;
  }
  // Writing on a tape ends the recorded data at that point, so older records from here on are
  // dropped before the new ones are appended.
  if (image_.TruncateAt(position_) != B_OK) return CheckCondition(kMediumError, 0x0C, 0x00);
  for (uint32 done = 0; done < blocks; done++) {
    uint64 used = image_.DataBytesBefore(position_);
    // Blocks already appended stay on the tape. With capacity 1000 and blocks of 400, writing 3 to
    // an empty tape stores 2 and fails on the third, since 800 + 400 exceeds 1000, with a residue
    // of 1.
    if (used + blockSize_ > capacity_) {
      return CheckCondition(kVolumeOverflow, 0x00, 0x02, kEndOfMediumBit, blocks - done, true);
    }
    if (image_.AppendBlock(data + (size_t)done * blockSize_, blockSize_) != B_OK)
      return CheckCondition(kMediumError, 0x0C, 0x00);
    position_++;
  }
  return EarlyWarningOrGood();
}

SimulatedTapeDrive::reply SimulatedTapeDrive::WriteMarks(const uint8* cdb) {
  if (image_.WriteProtected()) return CheckCondition(kDataProtect, 0x27, 0x00);
  uint32 count = b3_uint32(cdb + 2);
  // Must return before the truncation: writing zero marks leaves the records behind the position
  // intact.
  if (count == 0) return Good();
  tape_record_kind kind = (cdb[1] & 0x02) != 0 ? kTapeSetmark : kTapeFilemark;
  if (image_.TruncateAt(position_) != B_OK) return CheckCondition(kMediumError, 0x0C, 0x00);
  for (uint32 done = 0; done < count; done++) {
    // There is no capacity test for marks, so a full tape can still be closed with a filemark.
    if (image_.AppendMark(kind) != B_OK) return CheckCondition(kMediumError, 0x0C, 0x00);
    position_++;
  }
  return EarlyWarningOrGood();
}

// A set bit means that the host may change it. MODE SENSE reports this mask and
// SelectDeviceConfiguration enforces it, so both agree on what can change.
void SimulatedTapeDrive::ChangeableDeviceConfiguration(uint8* page) const {
  memset(page, 0, 16);
  page[0] = 0x10;
  page[1] = 0x0E;
  page[8] = 0x20;   // report setmarks
  page[10] = 0x08;  // synchronize at early warning
  page[14] = compressionChangeable_ ? 0xFF : 0x00;
}

// Builds a 4-byte header, an optional 8-byte block descriptor and an optional 16-byte page, then
// cuts the result to the allocation length. Page control 1 asks for the changeable masks, 3 for
// saved values, which are refused; 0 and 2 both get the current values.
SimulatedTapeDrive::reply SimulatedTapeDrive::ModeSense(const uint8* cdb, uint8* data,
                                                        size_t dataLength, size_t* transferred,
                                                        bool* overrun) {
  bool disableDescriptors = (cdb[1] & 0x08) != 0;
  uint8 pageControl = cdb[2] >> 6;
  uint8 pageCode = cdb[2] & 0x3F;
  if (pageControl == 3) return CheckCondition(kIllegalRequest, 0x39, 0x00);
  // Page 0 yields the header and descriptor alone; 0x3F asks for all pages, and device
  // configuration is the only one here.
  if (pageCode != 0x00 && pageCode != 0x10 && pageCode != 0x3F)
    return CheckCondition(kIllegalRequest, 0x24, 0x00);
  bool hasPage = pageCode != 0x00;
  // The quirk shows only if a page was asked for with descriptors disabled; the descriptor is then
  // sent anyway, 8 bytes more than the host expects.
  bool quirk = ignoresDbd_ && hasPage && disableDescriptors;
  bool withDescriptor = !disableDescriptors || quirk;
  bool changeable = pageControl == 1;

  std::vector<uint8> bytes(4, 0);
  bytes[2] = changeable ? 0 : (uint8)((image_.WriteProtected() ? 0x80 : 0) | 0x10);
  bytes[3] = withDescriptor ? 8 : 0;
  if (withDescriptor) {
    uint8 descriptor[8] = {};
    descriptor[0] = changeable ? 0 : density_;
    // The block length has 24 bits, and as a changeable mask all of them are set.
    uint32_b3(changeable ? 0xFFFFFF : blockSize_, descriptor + 5);
    bytes.insert(bytes.end(), descriptor, descriptor + 8);
  }
  if (hasPage) {
    uint8 page[16];
    if (changeable)
      ChangeableDeviceConfiguration(page);
    else
      memcpy(page, configuration_, sizeof(page));
    bytes.insert(bytes.end(), page, page + 16);
  }
  // The length byte does not count itself: with descriptor and page, 4 + 8 + 16 = 28 bytes give
  // 27. It has to be set last, when the size is known.
  bytes[0] = (uint8)(bytes.size() - 1);
  // The quirky drive sends all it has, whatever the allocation length says.
  size_t allocation = quirk ? bytes.size() : cdb[4];
  return Respond(bytes, allocation, data, dataLength, transferred, overrun);
}

// Checks the whole parameter list before storing anything, so a refused command leaves block size,
// density and configuration as they were.
SimulatedTapeDrive::reply SimulatedTapeDrive::ModeSelect(const uint8* cdb, const uint8* data,
                                                         size_t dataLength) {
  size_t length = cdb[4];
  if (length > dataLength) {
    reply invalid;
    invalid.camStatus = kCamInvalidRequest;
    return invalid;
  }
  if (length == 0) return Good();
  if (length < 4) return CheckCondition(kIllegalRequest, 0x1A, 0x00);
  size_t descriptorLength = data[3];
  if (data[0] != 0 || (descriptorLength != 0 && descriptorLength != 8))
    return CheckCondition(kIllegalRequest, 0x26, 0x00);
  if (length < 4 + descriptorLength) return CheckCondition(kIllegalRequest, 0x1A, 0x00);
  uint32 newBlockSize = blockSize_;
  uint8 newDensity = density_;
  if (descriptorLength == 8) {
    newDensity = data[4];
    // The descriptor starts at byte 4 and its block length at byte 5 within it, hence 9.
    newBlockSize = b3_uint32(data + 9);
    if (newBlockSize > maxBlockSize_) return CheckCondition(kIllegalRequest, 0x26, 0x00);
  }
  size_t pageLength = length - 4 - descriptorLength;
  const uint8* page = data + 4 + descriptorLength;
  // A list without a page is valid and sets only the descriptor's values. With both, 28 - 4 - 8
  // leaves exactly the 16 bytes required.
  if (pageLength > 0) {
    if (pageLength != 16 || (page[0] & 0x3F) != 0x10 || page[1] != 0x0E)
      return CheckCondition(kIllegalRequest, 0x26, 0x00);
    // The last step that can fail; it stores the page itself, and the block size and density
    // follow only after it succeeds.
    reply check = SelectDeviceConfiguration(page);
    if (check.camStatus != kCamRequestCompleted) return check;
  }
  blockSize_ = newBlockSize;
  density_ = newDensity;
  return Good();
}

SimulatedTapeDrive::reply SimulatedTapeDrive::SelectDeviceConfiguration(const uint8* page) {
  uint8 changeable[16];
  ChangeableDeviceConfiguration(changeable);
  for (size_t k = 2; k < 16; k++) {
    // The XOR finds the bits that differ and the mask removes those allowed to. Turning
    // compression from 0x01 to 0x00 differs in bit 0: a mask of 0xFF lets it pass, a mask of 0x00
    // refuses it.
    if (((page[k] ^ configuration_[k]) & ~changeable[k]) != 0)
      return CheckCondition(kIllegalRequest, 0x26, 0x00);
  }
  memcpy(configuration_ + 2, page + 2, 14);
  return Good();
}

SimulatedTapeDrive::reply SimulatedTapeDrive::ReadPosition(uint8* data, size_t dataLength,
                                                           size_t* transferred) {
  std::vector<uint8> bytes(20, 0);
  // Bit 0x80 means beginning of tape, 0x40 the early-warning zone and 0x04 a position that is not
  // known, in which case the location fields stay 0.
  bytes[0] = (uint8)((position_ == 0 ? 0x80 : 0) | (InEarlyWarningZone() ? 0x40 : 0) |
                     (positionUnknown_ ? 0x04 : 0));
  if (!positionUnknown_) {
    uint32_b4(position_, &bytes[4]);
    // The first and last block locations are equal because no blocks wait in a buffer.
    uint32_b4(position_, &bytes[8]);
  }
  bool overrun = false;
  return Respond(bytes, bytes.size(), data, dataLength, transferred, &overrun);
}

SimulatedTapeDrive::reply SimulatedTapeDrive::Locate(const uint8* cdb) {
  bool changePartition = (cdb[1] & 0x02) != 0;
  // The tape has a single partition, so a change is accepted only to partition 0.
  if (changePartition && cdb[8] != 0) return CheckCondition(kIllegalRequest, 0x24, 0x00);
  uint32 block = b4_uint32(cdb + 3);
  // A block equal to the record count is valid: it is the end of data, where appending starts.
  // Anything beyond parks the tape there and reports a blank check.
  if (block > image_.RecordCount()) {
    position_ = (uint32)image_.RecordCount();
    return CheckCondition(kBlankCheck, 0x00, 0x05);
  }
  position_ = block;
  return Good();
}

SimulatedTapeDrive::reply SimulatedTapeDrive::LoadUnload(const uint8* cdb) {
  bool load = (cdb[4] & 0x01) != 0;
  bool retension = (cdb[4] & 0x02) != 0;
  // Refused before any state changes, so the tape stays loaded and keeps its position.
  if (!load && removalPrevented_) return CheckCondition(kIllegalRequest, 0x53, 0x02);
  // The image stays attached while unloaded, so a later load finds the same tape, rewound and
  // without a unit attention.
  loaded_ = load;
  position_ = 0;
  if (load && retension) retensions_++;
  return Good();
}

SimulatedTapeDrive::reply SimulatedTapeDrive::Erase() {
  if (image_.WriteProtected()) return CheckCondition(kDataProtect, 0x27, 0x00);
  // Erases from the current position to the end, so records before it survive; a full erase needs
  // a rewind first.
  if (image_.TruncateAt(position_) != B_OK) return CheckCondition(kMediumError, 0x0C, 0x00);
  return Good();
}
