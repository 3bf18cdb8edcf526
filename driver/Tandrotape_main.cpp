// Tandrotape: the user-space SCSI tape driver. It finds the tape drives
// (through Linux SG_IO, or one simulated drive with --simulate), publishes
// each as a socket at <device root>/tape/scsi/P/T/L and serves it until it
// is asked to end (SIGTERM, SIGINT).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/SgTransport.h"
#include "driver/SimulatedTransport.h"
#include "driver/TapeDriver.h"
#include "driver/TapeServer.h"
#include "driver/dbg.h"
#include "platform/DeviceRoot.h"
#include "platform/SystemLog.h"
#include "platform/TerminationSignals.h"

namespace {

// The choices from the command line. An empty simulateFolder selects the real devices; the two
// sizes matter for a simulated drive alone.
struct options {
  std::string simulateFolder;
  uint64 capacity = SimulatedTapeDrive::kDefaultCapacity;
  uint64 earlyWarning = SimulatedTapeDrive::kDefaultEarlyWarning;
  bool quiet = false;
  bool systemLog = false;
};

const char kUsage[] =
    "usage: Tandrotape [--simulate DIR [--capacity BYTES] [--early-warning BYTES]]\n"
    "                  [--quiet] [--syslog]\n"
    "  Publishes every SCSI tape drive (or, with --simulate, one simulated drive\n"
    "  whose tapes are image files in DIR, tape1.img loaded at start) as a socket\n"
    "  at <device root>/tape/scsi/P/T/L; the device root is /dev, or\n"
    "  $TANDRO_DEV_ROOT. --quiet ends the log after start-up; --syslog also logs\n"
    "  to the system log.\n";

bool ParseBytes(const char* text, uint64* value) {
  // strtoull would skip leading blanks and accept a sign, turning -1 into a huge number, so the
  // first character has to be a digit.
  if (text == nullptr || text[0] < '0' || text[0] > '9') return false;
  // strtoull reports overflow through errno and does not clear it on success, so an old error has
  // to go first.
  errno = 0;
  char* end = nullptr;
  unsigned long long parsed = strtoull(text, &end, 10);
  // For "64k" the end pointer stops at the k, and the text is refused with *value left as it was.
  if (errno != 0 || *end != '\0') return false;
  *value = parsed;
  return true;
}

bool ParseOptions(int argc, char** argv, options* chosen) {
  bool sizesGiven = false;
  for (int i = 1; i < argc; i++) {
    std::string option = argv[i];
    // Null after the last argument: a final --simulate, or a size option whose number is missing
    // or bad, falls through to the last branch and is refused.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (option == "--simulate" && value != nullptr) {
      chosen->simulateFolder = value;
      i++;
    } else if (option == "--capacity" && ParseBytes(value, &chosen->capacity)) {
      sizesGiven = true;
      i++;
    } else if (option == "--early-warning" && ParseBytes(value, &chosen->earlyWarning)) {
      sizesGiven = true;
      i++;
    } else if (option == "--quiet") {
      chosen->quiet = true;
    } else if (option == "--syslog") {
      chosen->systemLog = true;
    } else {
      return false;
    }
  }
  // Tested after the loop so that the sizes may stand before or after --simulate.
  if (sizesGiven && chosen->simulateFolder.empty()) return false;
  // The defaults take part too: a --capacity below the default early warning is refused unless
  // --early-warning is lowered with it.
  return chosen->earlyWarning <= chosen->capacity;
}

}  // namespace

int main(int argc, char** argv) {
  options chosen;
  if (!ParseOptions(argc, argv, &chosen)) {
    fputs(kUsage, stderr);
    return 2;
  }
  // Comes before the servers start, as a thread inherits the signal mask of the thread that
  // creates it.
  if (block_termination_signals() != B_OK) return 1;
  if (chosen.systemLog) open_system_log("Tandrotape");

  std::unique_ptr<ScsiTransport> transport;
  SimulatedTapeDrive* simulated = nullptr;
  if (!chosen.simulateFolder.empty()) {
    auto simulation = std::make_unique<SimulatedTransport>(0);
    simulated =
        simulation->AddDrive(0, 0, 0,
                             std::make_unique<SimulatedTapeDrive>(
                                 chosen.simulateFolder, chosen.capacity, chosen.earlyWarning));
    // A failed load is logged but does not stop the start: the drive is published all the same,
    // and a load request can bring a tape later.
    status_t loaded = simulated->LoadImage("tape1.img", false);
    if (loaded != B_OK)
      dbg_printf("tape1.img in %s: %s", chosen.simulateFolder.c_str(), status_string(loaded));
    transport = std::move(simulation);
  } else {
    transport = std::make_unique<SgTransport>();
  }

  // The locals are destroyed in reverse order, servers before driver before transport, so each
  // outlives what points to it. An early return relies on this as well.
  TapeDriver driver(transport.get());
  if (driver.InitHardware() != B_OK || driver.InitDriver() != B_OK) return 1;
  if (driver.DeviceCount() == 0) {
    dbg_printf("no tape drives found");
    return 1;
  }

  std::vector<std::unique_ptr<TapeServer>> servers;
  for (size_t i = 0; i < driver.DeviceCount(); i++) {
    tape_device* device = driver.DeviceAt(i);
    std::string path = device_root() + "/" + device->name;
    auto server = std::make_unique<TapeServer>(&driver, device, simulated);
    status_t status = server->Start(path);
    if (status != B_OK) {
      dbg_printf("Couldn't publish %s: %s", path.c_str(), status_string(status));
      return 1;
    }
    dbg_printf("published %s", path.c_str());
    servers.push_back(std::move(server));
  }
  // Has to wait until here: InitDriver sets dbg_on to 1, and the publish lines above are meant to
  // be logged even with --quiet.
  if (chosen.quiet) dbg_on = 0;

  int signal = wait_for_termination_signal();
  dbg_on = 1;
  dbg_printf("ending on signal %d", signal);
  // The servers stop first because each works on a tape_device record that UninitDriver destroys.
  for (auto& server : servers) server->Stop();
  driver.UninitDriver();
  return 0;
}
