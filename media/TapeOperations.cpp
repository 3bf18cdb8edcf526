/*
 * Rewinds, erases or retensions the tape in a drive, each as one call that opens the device, sends
 * its requests and closes it again. Every request's status goes into its own field of the report,
 * and a failed open returns before any request is sent. First reduces such a report to a single
 * status.
 */
#include "media/TapeOperations.h"

#include "platform/Drivers.h"
#include "platform/StorageDefs.h"
#include "platform/TapeDevice.h"

namespace {

// Closing the connection frees the drive whatever the driver answers: the
// report holds the requests' own results.
void CloseDrive(TapeDevice* drive) { (void)drive->Close(); }

}  // namespace

// The list follows the order of the steps, so a failed rewind is returned ahead of a failed erase.
status_t TapeOpReport::First() const {
  for (status_t status : {open, rewind, erase, retension}) {
    if (status != B_OK) return status;
  }
  return B_OK;
}

TapeOpReport TapeOperations::Rewind(const std::string& device) {
  TapeOpReport report;
  TapeDevice drive;
  report.open = drive.Open(device.c_str(), O_RDWR);
  if (report.open != B_OK) return report;
  report.rewind = drive.Control(kTapeRewind, nullptr, 0);
  CloseDrive(&drive);
  return report;
}

TapeOpReport TapeOperations::Erase(const std::string& device) {
  TapeOpReport report;
  TapeDevice drive;
  report.open = drive.Open(device.c_str(), O_RDWR);
  if (report.open != B_OK) return report;
  report.rewind = drive.Control(kTapeRewind, nullptr, 0);
  report.erase = drive.Control(B_FORMAT_DEVICE, nullptr, 0);
  CloseDrive(&drive);
  return report;
}

TapeOpReport TapeOperations::Retension(const std::string& device) {
  TapeOpReport report;
  TapeDevice drive;
  report.open = drive.Open(device.c_str(), O_RDONLY);
  if (report.open != B_OK) return report;
  report.retension = drive.Control(kTapeRetension, nullptr, 0);
  CloseDrive(&drive);
  return report;
}
