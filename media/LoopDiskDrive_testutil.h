// LoopDiskDrive: a removable-disk drive for tests. One loop device stands
// for the drive; each disk is a small ext4 image that is attached to that
// same loop device when it is "inserted" and mounted at one mount point.
// Needs root and a private mount namespace (made here); Reason() says why
// the drive is not ready otherwise. Whatever it attached it detaches.
//
// DiskSwapPrompter answers the medium's questions the way a person at the
// drive would: asked for segment N it inserts disk N-1, and it says that
// more segments follow while disks with segments are left.
#pragma once

#include <string>
#include <vector>

#include "media/MediumPrompter.h"
#include "platform/SupportDefs.h"

class LoopDiskDrive {
 public:
  LoopDiskDrive(const std::string& folder, int disks, int megabytes);
  ~LoopDiskDrive();
  LoopDiskDrive(const LoopDiskDrive&) = delete;
  LoopDiskDrive& operator=(const LoopDiskDrive&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Reason() const { return reason_; }
  const std::string& Device() const { return device_; }
  const std::string& MountPoint() const { return mountPoint_; }
  int Disks() const { return static_cast<int>(images_.size()); }
  // The disk in the drive, -1 when none.
  int Inserted() const { return inserted_; }

  // Unmounts what is in the drive, puts disk `disk` in and mounts it.
  bool Insert(int disk);
  // Takes the disk out (unmounted, detached).
  void Eject();
  // Mounts the disk in the drive again (after the medium unmounted it).
  bool Mount();
  bool IsMounted() const;
  // Path of a file on the disk in the drive.
  std::string OnDisk(const std::string& name) const { return mountPoint_ + "/" + name; }

 private:
  bool Attach(int disk);
  void Unmount();

  std::vector<std::string> images_;
  std::string mountPoint_;
  std::string device_;
  std::string reason_;
  bool ready_ = false;
  bool attached_ = false;
  int inserted_ = -1;
};

// A person at the drive: inserts the disk a question asks for. Asked by a
// medium directly (AskMedium), or by the text a job's host shows
// (AnswerAlert).
class DiskSwapPrompter : public MediumPrompter {
 public:
  struct Asked {
    MediumQuestion question;
    uint32 piece;
    std::string device;
  };

  explicit DiskSwapPrompter(LoopDiskDrive* drive) : drive_(drive) {}
  int32 AskMedium(MediumQuestion question, uint32 piece, const char* device) override;
  // Answers the question a host shows with this text and these buttons.
  int32 AnswerAlert(const char* text, const std::vector<std::string>& buttons);

  std::vector<Asked> asked;            // every question asked, in order
  std::vector<std::string> questions;  // every text answered, in order
  // Answer to "Can't find any volumes ...": 0 No, 1 Yes (after mounting).
  int32 cannotFindAnswer = 0;
  // Whether the person mounts the disk asked for, or forgets to.
  bool mountOnInsert = true;
  // Answer "No" to more segments after this many disks (-1: while disks).
  int lastDisk = -1;

 private:
  int32 Answer(MediumQuestion question, uint32 piece);

  LoopDiskDrive* drive_;
};
