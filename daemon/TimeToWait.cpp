#include "daemon/TimeToWait.h"

namespace {

constexpr int32 kFirstDayBit = 16;
constexpr int32 kSundayBit = 22;
constexpr int32 kDaysInWeek = 7;

int32 ScheduledHour(int32 when) { return (when >> 8) & 0xff; }
int32 ScheduledMinute(int32 when) { return when & 0xff; }

bool DaySelected(int32 when, int32 day) { return (when & (1 << (kSundayBit - day))) != 0; }

// Days from today to the run of `day`, given the present broken-down time.
// Returns -1 when the run is due in the present minute.
int32 DaysAhead(int32 day, const struct tm& present, int32 hour, int32 minute) {
  if (day == present.tm_wday) {
    if (hour == present.tm_hour && minute == present.tm_min) return -1;
    bool passed = (hour == present.tm_hour && present.tm_min > minute) || present.tm_hour > hour;
    return passed ? kDaysInWeek : 0;
  }
  if (day > present.tm_wday) return day - present.tm_wday;
  return day + kDaysInWeek - present.tm_wday;
}

}  // namespace

bool ScheduleHasDays(int32 when) {
  for (int32 bit = kFirstDayBit; bit <= kSundayBit; bit++) {
    if ((when & (1 << bit)) != 0) return true;
  }
  return false;
}

void TryDay(int32 day, time_t now, int32 when, bigtime_t* wait) {
  struct tm present;
  if (localtime_r(&now, &present) == nullptr) return;

  int32 hour = ScheduledHour(when);
  int32 minute = ScheduledMinute(when);
  int32 daysAhead = DaysAhead(day, present, hour, minute);
  if (daysAhead < 0) {
    *wait = 0;
    return;
  }

  // mktime carries a day of the month past its end into the next month and
  // year. The daylight-saving flag is left for mktime to find, so that a run
  // on the far side of a clock change still falls on the scheduled minute of
  // the wall clock (keeping the present flag would move it by an hour, and in
  // autumn let one day run twice).
  struct tm target = present;
  target.tm_mday += daysAhead;
  target.tm_hour = hour;
  target.tm_min = minute;
  target.tm_sec = 0;
  target.tm_isdst = -1;
  time_t targetTime = mktime(&target);
  if (targetTime == (time_t)-1) return;

  bigtime_t seconds = (bigtime_t)difftime(targetTime, now);
  if (seconds < 0) seconds = 0;
  bigtime_t microseconds = seconds * 1000000;
  if (microseconds < *wait) *wait = microseconds;
}

status_t CalculateTimeToWait(time_t now, int32 when, bigtime_t* wait) {
  if (!ScheduleHasDays(when)) return B_BAD_VALUE;
  *wait = kNoScheduledRun;
  for (int32 day = 0; day < kDaysInWeek; day++) {
    if (DaySelected(when, day)) TryDay(day, now, when, wait);
  }
  // Only a time the C library cannot convert leaves no candidate.
  return *wait == kNoScheduledRun ? B_ERROR : B_OK;
}
