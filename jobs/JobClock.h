// JobClock: where the jobs take the time of day from. The system clock is
// the one every job uses unless it is given another; a test gives a job a
// clock that it sets by hand, so that a run can meet the second of an
// earlier run without anyone sleeping through it.
#pragma once

#include "platform/SupportDefs.h"

class JobClock {
 public:
  virtual ~JobClock() = default;

  // Seconds since 1970.
  virtual int32 Now() = 0;
  // Returns once Now() is later than second.
  virtual void WaitUntilAfter(int32 second) = 0;
  // A short pause between two looks at something that another run holds
  // (microseconds); the system clock really sleeps.
  virtual void Pause(bigtime_t microseconds);

  // The system clock (time(), and a real wait).
  static JobClock* System();
};
