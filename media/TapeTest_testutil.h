// Test support for the tape medium: the real Tandrotape serving one
// simulated drive from a fresh folder of image tapes, below a device root of
// the test's own (TANDRO_DEV_ROOT is set while the object lives), raw looks
// at the blocks of a tape, and a prompter that answers tape changes the way
// a user does: by loading the tape asked for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver/TandrotapeProcess_testutil.h"
#include "media/MediumPrompter.h"
#include "platform/SupportDefs.h"
#include "platform/TestDirectory_testutil.h"

// Bytes that do not compress, the same for the same seed: data that fills
// a tape as much as its length says.
std::string Noise(size_t length, uint32 seed);

class SimulatedTapeDriver {
 public:
  // capacity and earlyWarning in bytes; 0 leaves the driver's defaults.
  explicit SimulatedTapeDriver(uint64 capacity = 0, uint64 earlyWarning = 0);
  ~SimulatedTapeDriver();

  bool Ready() const { return process_ && process_->Ready(); }
  const std::string& DevicePath() const { return devicePath_; }
  const std::string& DeviceRoot() const { return devices_.Path(); }
  const std::string& TapeFolder() const { return tapes_.Path(); }
  // "tape<number + 1>.img": the image that holds piece `number`.
  static std::string ImageOf(uint32 number);
  // Loads an image into the drive (a tape change).
  status_t Load(const std::string& image, bool protect = false);
  // Every block of the tape now in the drive (the drive must be free).
  std::vector<std::vector<uint8>> ReadTape(uint32 blockSize = 65536);
  // Stops the driver (its drive then is gone).
  void Stop();

 private:
  TestDirectory devices_;
  TestDirectory tapes_;
  std::string devicePath_;
  std::string previousRoot_;
  bool hadRoot_ = false;
  std::unique_ptr<TandrotapeProcess> process_;
};

// Answers "mount tape n" by loading ImageOf(n) (or declines, from the
// given tape on), and "more segments" with yes while the next image
// exists in the tape folder. It notes each question.
class LoadingPrompter : public MediumPrompter {
 public:
  explicit LoadingPrompter(SimulatedTapeDriver* driver) : driver_(driver) {}
  int32 AskMedium(MediumQuestion question, uint32 piece, const char* device) override;

  // From this tape on, "mount tape" is answered with Cancel.
  uint32 declineFrom = 0xffffffff;
  // The first question for this tape is answered OK without loading it
  // (the tape in the drive stays).
  uint32 keepTapeOnce = 0xffffffff;
  // Every question for another tape is answered OK, and no tape is loaded.
  bool neverChange = false;
  std::vector<std::pair<MediumQuestion, uint32>> asked;

 private:
  SimulatedTapeDriver* driver_;
};
