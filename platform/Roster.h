// BRoster: which applications run, and starting them by signature. An
// application runs when its signature's socket answers (see
// docs/ipc-format.md); the program of a signature comes from the table in
// ProgramLauncher.h and is looked for beside the running executable, then
// along PATH.
#pragma once

#include "platform/SupportDefs.h"

class BMessage;

class BRoster {
 public:
  bool IsRunning(const char* signature) const;

  // Starts the program of the signature and waits until it serves the
  // signature (at most kLaunchWait); then hands it initialMessage, when
  // given. When it runs already, only the message is handed over and the
  // result is B_ALREADY_RUNNING. B_LAUNCH_FAILED when the program is
  // unknown, missing, cannot be executed or ends before it serves.
  status_t Launch(const char* signature, BMessage* initialMessage = nullptr) const;

  static constexpr bigtime_t kLaunchWait = 30 * 1000000LL;
};

extern const BRoster* be_roster;
