// RunWorkers: what the backup settings say about a run's worker threads
// ("Compression threads": absent or 0, one per core; 1, none but the run's
// own) and its read-ahead budget ("Read-ahead MiB"). The backup and the
// restore read them alike.
#pragma once

#include <cstddef>

#include "platform/SupportDefs.h"

class RunWorkers {
 public:
  // `asked` (a run's own choice, 0: none) over the settings, over one per
  // core.
  static int32 Threads(int32 asked);
  // The settings' budget in bytes, else `unset`.
  static size_t ReadAheadBudget(size_t unset);
};
