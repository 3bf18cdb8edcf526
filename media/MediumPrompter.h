// MediumPrompter: how a medium that spans pieces (tapes, removable disks)
// asks the person at the machine to change them, or whether more of them
// follow. The medium names the question; the job that runs the medium
// answers through its window or its console, with the texts of its string
// table (a console waits for Enter on a terminal first).
#pragma once

#include "platform/SupportDefs.h"

enum class MediumQuestion {
  // "Please be sure that the tape containing segment %d of the media item
  // is mounted.": 0 "OK", 1 "Cancel".
  kMountTape,
  // "Are there anymore segments in this catalog?": 0 "Yes", 1 "No".
  kMoreSegments,
  // "Please be sure that the disk containing segment %d of the media item
  // is mounted.": 0 "OK".
  kMountDisk,
  // "Can't find any volumes at device '%s'. Would you like to try to mount
  // it again?": 0 "No", 1 "Yes".
  kMountAgain,
  // "Insert source disk." and "Insert destination disk." (a duplication):
  // 0 "OK".
  kSourceDisk,
  kDestinationDisk,
};

// What a medium's read or scan answers when the person says that no more
// segments follow (a "No" to kMoreSegments).
constexpr status_t kNoMoreSegments = static_cast<status_t>(0x80010001);

class MediumPrompter {
 public:
  virtual ~MediumPrompter() = default;
  // Asks and waits for the answer: the index of the chosen button. `piece`
  // is the 0-based number of the piece asked for; `device` the drive's
  // device path (may be empty).
  virtual int32 AskMedium(MediumQuestion question, uint32 piece, const char* device) = 0;
};
