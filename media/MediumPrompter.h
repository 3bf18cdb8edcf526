// MediumPrompter: how a medium that spans several disks asks the person at
// the machine to change them, or whether more of them follow. The job
// around the medium answers through its window or its console.
#pragma once

#include <string>
#include <vector>

#include "platform/SupportDefs.h"

class MediumPrompter {
 public:
  virtual ~MediumPrompter() = default;
  // Shows a warning alert and blocks until a button is chosen; returns the
  // index of that button (0 for the first).
  virtual int32 AskAboutMedium(const char* title, const char* text,
                               const std::vector<std::string>& buttons) = 0;
};
