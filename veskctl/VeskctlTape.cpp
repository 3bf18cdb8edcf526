// The tape commands of veskctl: the published drives, their maintenance
// requests (as the tape operations window sends them) and loading an image
// into a simulated drive.
#include <memory>
#include <string>
#include <vector>

#include "jobs/JobText.h"
#include "media/TapeOperations.h"
#include "platform/Errors.h"
#include "platform/TapeDevice.h"
#include "platform/TapeFrame.h"
#include "store/DeviceDiscovery.h"
#include "veskctl/Veskctl.h"

namespace {

// The list from find_tape_drives and every string in it belong to this function: the unique_ptr
// frees the list, the loop frees each string once its text is copied. A null list gives an empty
// result, the same as no drives.
std::vector<std::string> PublishedDrives() {
  std::vector<std::string> drives;
  std::unique_ptr<MList<BString*>> found(find_tape_drives());
  for (int32 i = 0; found && i < found->CountItems(); i++) {
    BString* path = found->ItemAt(i);
    drives.push_back(path->String());
    delete path;
  }
  return drives;
}

}  // namespace

// A drive named by the user is returned without looking it up among the published ones, so a wrong
// name only shows when the drive is opened. An empty result means the failure has already been
// reported; callers just return kExitFailure.
std::string Veskctl::ChosenDrive(const std::string& named) {
  if (!named.empty()) return named;
  std::vector<std::string> drives = PublishedDrives();
  if (drives.empty()) {
    Fail("No tape drive is published: is Tandrotape running?");
    return "";
  }
  return drives[0];
}

int Veskctl::ListTapeDrives(const CommandLine& line) {
  return PrintNames(PublishedDrives(), line.nullSeparated);
}

int Veskctl::RunTapeOperation(const CommandLine& line) {
  std::string drive = ChosenDrive(line.operands.empty() ? "" : line.operands[0]);
  if (drive.empty()) return kExitFailure;
  TapeOpReport report;
  if (line.command == VeskctlCommand::kTapeRewind) {
    report = TapeOperations::Rewind(drive);
  } else if (line.command == VeskctlCommand::kTapeRetension) {
    report = TapeOperations::Retension(drive);
  } else {
    if (!line.yes) {
      // Everything on the tape goes: a person says so, a script with --yes.
      if (!console_.terminal)
        return Fail("Erasing the tape in " + drive + " needs --yes when no terminal asks.");
      // Alert returns the index of the chosen button: 0 is Cancel and 1 is Erase. Any other result
      // leaves the tape alone, so the order of the two texts must match this test.
      ConsoleHost host(console_);
      std::string question = "Erase the whole tape in " + drive + "? Everything on it is lost.";
      if (host.Alert("Erase", question.c_str(), {TextOf(kTextCancel), TextOf(kTextErase)},
                     AlertIcon::kWarning) != 1)
        return kExitFailure;
    }
    report = TapeOperations::Erase(drive);
  }
  // When the drive did not open, the other results mean nothing and are skipped. Otherwise all
  // three are checked whichever request was sent, so one that was not sent has to read B_OK.
  if (report.open != B_OK)
    return Fail(FillText(TextOf(kTextTapeDriveOpenError).c_str(), drive.c_str()) + ": " +
                status_string(report.open));
  int exit = kExitSuccess;
  if (report.rewind != B_OK)
    exit = Fail(TextOf(kTextTapeRewindError) + ": " + status_string(report.rewind));
  if (report.erase != B_OK)
    exit = Fail(TextOf(kTextTapeEraseError) + ": " + status_string(report.erase));
  if (report.retension != B_OK)
    exit = Fail(TextOf(kTextTapeRetensionError) + ": " + status_string(report.retension));
  return exit;
}

// Two operands are drive and image; a single one is the image, and the first published drive is
// used. The image is taken with back(), so at least one operand must be there.
int Veskctl::LoadTape(const CommandLine& line) {
  std::string drive = ChosenDrive(line.operands.size() == 2 ? line.operands[0] : "");
  if (drive.empty()) return kExitFailure;
  const std::string& image = line.operands.back();
  status_t status = TapeDevice::LoadTape(drive.c_str(), image.c_str(), 0);
  if (status != B_OK)
    return Fail("The tape " + image + " could not be loaded into " + drive + ": " +
                status_string(status));
  return kExitSuccess;
}
