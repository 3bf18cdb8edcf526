/*
 * Plays a removable drive for tests with ext4 image files attached in turn to one loop device, and
 * answers medium prompts by swapping them. The constructor makes the images, then attaches and
 * mounts the first; Insert ejects the current image and attaches another to the same device, so
 * the path stays fixed while the volume changes. DiskSwapPrompter records each prompt and maps
 * direct questions and known alert texts to one Answer, which may act on the drive. Setup needs
 * root, and a failure leaves a reason instead of the ready flag.
 */
#include "media/LoopDiskDrive_testutil.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/MountedImage_testutil.h"
#include "platform/RemovableDisk.h"

namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The first line a command prints, without its end.
std::string OutputOf(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return output;
  char line[256];
  if (fgets(line, sizeof(line), pipe) != nullptr) output = line;
  pclose(pipe);
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  return output;
}

}  // namespace

LoopDiskDrive::LoopDiskDrive(const std::string& folder, int disks, int megabytes)
    : mountPoint_(folder + "/drive") {
  if (geteuid() != 0) {
    reason_ = "loop devices need root";
    return;
  }
  use_private_mount_namespace();
  mkdir(mountPoint_.c_str(), 0755);
  for (int disk = 0; disk < disks; disk++) {
    std::string image = folder + "/disk" + std::to_string(disk) + ".img";
    if (run_shell("truncate -s " + std::to_string(megabytes) + "M " + Quoted(image)) != 0 ||
        run_shell("mkfs.ext4 -q -F " + Quoted(image)) != 0) {
      reason_ = "cannot make an ext4 image (mkfs.ext4 missing?)";
      return;
    }
    images_.push_back(image);
  }
  // losetup picks a free device and prints its path, which later swaps reuse. An empty result
  // fails the prefix test below as well.
  device_ = OutputOf("losetup --show -f " + Quoted(images_[0]));
  if (device_.rfind("/dev/loop", 0) != 0) {
    device_.clear();
    reason_ = "losetup failed (no loop devices in this machine?)";
    return;
  }
  attached_ = true;
  inserted_ = 0;
  if (!Mount()) {
    reason_ = "cannot mount a loop device";
    return;
  }
  ready_ = true;
}

LoopDiskDrive::~LoopDiskDrive() { Eject(); }

bool LoopDiskDrive::IsMounted() const {
  dev_t volume = 0;
  return attached_ && mounted_volume_of(device_.c_str(), &volume) == B_OK;
}

// Repeats while the device is still mounted, falling back to a lazy detach when a plain unmount
// fails. It gives up once both fail, so it cannot spin.
void LoopDiskDrive::Unmount() {
  while (IsMounted()) {
    if (umount2(mountPoint_.c_str(), 0) != 0 && umount2(mountPoint_.c_str(), MNT_DETACH) != 0)
      break;
  }
}

bool LoopDiskDrive::Mount() {
  if (!attached_) return false;
  if (IsMounted()) return true;
  return run_shell("mount -t ext4 " + Quoted(device_) + " " + Quoted(mountPoint_)) == 0;
}

void LoopDiskDrive::Eject() {
  Unmount();
  if (attached_) {
    // Up to 50 tries 100 ms apart, so about five seconds of pauses, for a device that is still
    // busy.
    for (int attempt = 0; attempt < 50; attempt++) {
      if (run_shell("losetup -d " + Quoted(device_)) == 0) break;
      usleep(100000);
    }
    attached_ = false;
  }
  inserted_ = -1;
}

bool LoopDiskDrive::Attach(int disk) {
  // The same loop device again; udev may hold it for a moment after the
  // last detach.
  for (int attempt = 0; attempt < 50; attempt++) {
    if (run_shell("losetup " + Quoted(device_) + " " + Quoted(images_[disk])) == 0) {
      attached_ = true;
      inserted_ = disk;
      return true;
    }
    usleep(100000);
  }
  return false;
}

bool LoopDiskDrive::Insert(int disk) {
  if (disk < 0 || disk >= Disks() || device_.empty()) return false;
  // The disk is already in the drive, so it only needs mounting if it was unmounted.
  if (inserted_ == disk && attached_) return Mount();
  std::string device = device_;
  Eject();
  device_ = device;
  return Attach(disk) && Mount();
}

int32 DiskSwapPrompter::AskMedium(MediumQuestion question, uint32 piece, const char* device) {
  asked.push_back({question, piece, device != nullptr ? device : ""});
  return Answer(question, piece);
}

int32 DiskSwapPrompter::AnswerAlert(const char* text, const std::vector<std::string>& buttons) {
  questions.push_back(text);
  unsigned int segment = 0;
  // Alert texts count segments from 1 and disks count from 0, so segment 3 asks for disk 2.
  if (sscanf(text, "Please be sure that the disk containing segment %u", &segment) == 1)
    return Answer(MediumQuestion::kMountDisk, segment - 1);
  if (strncmp(text, "Are there anymore segments", 26) == 0)
    return Answer(MediumQuestion::kMoreSegments, 0);
  if (strncmp(text, "Can't find any volumes", 22) == 0)
    return Answer(MediumQuestion::kMountAgain, 0);
  // An unrecognised alert gets its last button.
  return static_cast<int32>(buttons.size()) - 1;
}

int32 DiskSwapPrompter::Answer(MediumQuestion question, uint32 piece) {
  switch (question) {
    case MediumQuestion::kMountDisk:
      if (mountOnInsert) drive_->Insert(static_cast<int>(piece));
      return 0;
    // Answer 0 means more segments follow. With three disks and lastDisk negative, disk 1 gives 0
    // and disk 2 gives 1.
    case MediumQuestion::kMoreSegments: {
      int last = lastDisk >= 0 ? lastDisk : drive_->Disks() - 1;
      return drive_->Inserted() < last ? 0 : 1;
    }
    case MediumQuestion::kMountAgain:
      if (cannotFindAnswer == 1) drive_->Mount();
      return cannotFindAnswer;
    default:
      return 1;
  }
}
