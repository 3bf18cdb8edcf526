/*
 * Gives tape tests a drive of their own: the constructor points TANDRO_DEV_ROOT at a fresh folder
 * and starts the driver process on a second folder of image tapes. Loads and raw reads then go
 * through TapeDevice at devicePath_. The prompter borrows the driver object and changes tapes in
 * it, so the driver must outlive the prompter. Teardown stops the process before it puts the
 * environment back.
 */
#include "media/TapeTest_testutil.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/Drivers.h"
#include "platform/TapeDevice.h"
#include "platform/TapeFrame.h"

// A linear congruential generator on wrapping 32-bit arithmetic; each byte comes from the top
// eight bits, since the low bits of such a generator repeat after short cycles.
std::string Noise(size_t length, uint32 seed) {
  std::string bytes(length, '\0');
  uint32 state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

SimulatedTapeDriver::SimulatedTapeDriver(uint64 capacity, uint64 earlyWarning) {
  const char* root = getenv("TANDRO_DEV_ROOT");
  hadRoot_ = root != nullptr;
  // Copied before setenv, which may invalidate the pointer getenv returned.
  if (hadRoot_) previousRoot_ = root;
  setenv("TANDRO_DEV_ROOT", devices_.Path().c_str(), 1);
  devicePath_ = devices_.Path() + "/tape/scsi/0/0/0";
  std::vector<std::string> arguments = {"--simulate", tapes_.Path()};
  // With capacity 0 neither option is passed, so an earlyWarning given alone has no effect.
  if (capacity != 0) {
    arguments.push_back("--capacity");
    arguments.push_back(std::to_string(capacity));
    arguments.push_back("--early-warning");
    arguments.push_back(std::to_string(earlyWarning));
  }
  process_ = std::make_unique<TandrotapeProcess>(devices_.Path(), arguments);
}

SimulatedTapeDriver::~SimulatedTapeDriver() {
  Stop();
  if (hadRoot_)
    setenv("TANDRO_DEV_ROOT", previousRoot_.c_str(), 1);
  else
    unsetenv("TANDRO_DEV_ROOT");
}

void SimulatedTapeDriver::Stop() {
  if (process_) process_->Stop();
  process_.reset();
}

std::string SimulatedTapeDriver::ImageOf(uint32 number) {
  return "tape" + std::to_string(number + 1) + ".img";
}

status_t SimulatedTapeDriver::Load(const std::string& image, bool protect) {
  return TapeDevice::LoadTape(devicePath_.c_str(), image.c_str(),
                              protect ? kTapeLoadProtect : kTapeLoadUnprotect);
}

std::vector<std::vector<uint8>> SimulatedTapeDriver::ReadTape(uint32 blockSize) {
  std::vector<std::vector<uint8>> blocks;
  TapeDevice tape;
  if (tape.Open(devicePath_.c_str(), O_RDONLY) != B_OK) return blocks;
  int32 size = static_cast<int32>(blockSize);
  if (tape.Control(kTapeSetBlockSize, &size, sizeof(size)) != B_OK ||
      tape.Control(kTapeRewind, nullptr, 0) != B_OK)
    return blocks;
  for (;;) {
    std::vector<uint8> block(blockSize);
    size_t length = blockSize;
    // A zero-length read ends the list just as an error does, and the blocks read before it are
    // still returned.
    if (tape.Read(block.data(), &length) != B_OK || length == 0) break;
    block.resize(length);
    blocks.push_back(std::move(block));
  }
  (void)tape.Close();
  return blocks;
}

int32 LoadingPrompter::AskMedium(MediumQuestion question, uint32 piece, const char*) {
  asked.emplace_back(question, piece);
  if (question == MediumQuestion::kMoreSegments) {
    if (neverChange) return 0;
    struct stat st;
    std::string next = driver_->TapeFolder() + "/" + SimulatedTapeDriver::ImageOf(piece);
    return stat(next.c_str(), &st) == 0 ? 0 : 1;
  }
  if (piece >= declineFrom) return 1;
  // Piece 0 is still loaded under neverChange, since the first tape is no change.
  if (neverChange && piece > 0) return 0;
  if (piece == keepTapeOnce) {
    keepTapeOnce = 0xffffffff;
    return 0;
  }
  // The tape goes in as it is, write-protected or not.
  return TapeDevice::LoadTape(driver_->DevicePath().c_str(),
                              SimulatedTapeDriver::ImageOf(piece).c_str(), 0) == B_OK
             ? 0
             : 1;
}
