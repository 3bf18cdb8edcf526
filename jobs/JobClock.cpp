#include "jobs/JobClock.h"

#include <ctime>

#include "platform/OS.h"

namespace {

// How often the system clock looks again while it waits for a second to pass
// (microseconds).
const bigtime_t kSecondPoll = 10000;

class SystemClock : public JobClock {
 public:
  int32 Now() override { return static_cast<int32>(time(nullptr)); }
  void WaitUntilAfter(int32 second) override {
    while (Now() <= second) snooze(kSecondPoll);
  }
};

}  // namespace

void JobClock::Pause(bigtime_t microseconds) { snooze(microseconds); }

JobClock* JobClock::System() {
  static SystemClock clock;
  return &clock;
}
