// MediumPrompter: how a medium that spans pieces (tapes) asks the user
// about them. The job that runs the medium answers through its window or
// its console, with the texts of its string table.
#pragma once

#include "platform/SupportDefs.h"

enum class MediumQuestion {
  // "Please be sure that the tape containing segment %d of the media item
  // is mounted.": 0 "OK", 1 "Cancel".
  kMountTape,
  // "Are there anymore segments in this catalog?": 0 "Yes", 1 "No".
  kMoreSegments,
};

class MediumPrompter {
 public:
  virtual ~MediumPrompter() = default;
  // Asks and waits for the answer: the index of the chosen button. `piece`
  // is the 0-based number of the piece asked for.
  virtual int32 AskMedium(MediumQuestion question, uint32 piece) = 0;
};
