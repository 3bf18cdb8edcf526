/*
 * Checks the computed wait at fixed present times in a zone with daylight saving. One table drives
 * two tests: the first compares each wait with a worked-out number of seconds, the second adds the
 * wait to the present and reads the wall clock it lands on. The others cover a schedule without
 * days and the smaller wait being kept. Each test sets the zone before it converts a time, since
 * the conversions depend on it.
 */
#include "daemon/TimeToWait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Central European time with its rules written out, so that no time-zone
// database is needed.
const char* const kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

enum { kSunday, kMonday, kTuesday, kWednesday, kThursday, kFriday, kSaturday };

// Days count as in tm_wday, so Sunday (0) gives bit 22 and Saturday (6) bit 16.
int32 DayBit(int32 day) { return 1 << (22 - day); }

// Monday 02:30 packs to 0x20021e: bit 21, hour 2, minute 0x1e.
int32 When(int32 days, int32 hour, int32 minute) { return days | (hour << 8) | minute; }

// Sets the process-wide TZ for one scope, then puts back the former value or its absence.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = getenv("TZ");
    hadZone_ = old != nullptr;
    // Copied, since the setenv below may invalidate the text getenv returned.
    if (hadZone_) oldZone_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadZone_)
      setenv("TZ", oldZone_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool hadZone_;
  std::string oldZone_;
};

time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm local = {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // Lets mktime find whether daylight saving applies: 12:00 on 30 March 2024 is CET, on 31 March
  // CEST.
  local.tm_isdst = -1;
  return mktime(&local);
}

struct WaitCase {
  const char* what;
  int year, month, day, hour, minute, second;  // the present, local time
  int32 when;
  int64 expectedSeconds;
};

constexpr int64 kHour = 3600;
constexpr int64 kDay = 24 * kHour;

// The clock-change rows count real seconds: from 12:00 CEST on 26 October to 12:00 CET the next
// day is 25 hours. In the last row 02:30 does not exist; the run is expected at 03:30 CEST, 40
// minutes after 01:50 CET.
const WaitCase kCases[] = {
    {"seconds before the minute", 2024, 1, 15, 2, 29, 10, When(DayBit(kMonday), 2, 30), 50},
    {"inside the minute: at once", 2024, 1, 15, 2, 30, 59, When(DayBit(kMonday), 2, 30), 0},
    {"minute just passed: next week", 2024, 1, 15, 2, 31, 0, When(DayBit(kMonday), 2, 30),
     7 * kDay - 60},
    {"hour passed: next week", 2024, 1, 15, 3, 0, 0, When(DayBit(kMonday), 2, 30),
     7 * kDay - 30 * 60},
    {"later today", 2024, 1, 15, 1, 0, 0, When(DayBit(kMonday), 2, 30), 90 * 60},
    {"Saturday wins over Sunday", 2024, 1, 19, 23, 30, 0,
     When(DayBit(kSunday) | DayBit(kSaturday), 23, 0), 23 * kHour + 30 * 60},
    {"earlier week day wraps to next week", 2024, 1, 19, 12, 0, 0, When(DayBit(kMonday), 12, 0),
     3 * kDay},
    {"every day, time passed: tomorrow", 2024, 1, 17, 10, 0, 0, When(0x7f << 16, 9, 0), 23 * kHour},
    {"Saturday rolls into next month", 2024, 5, 31, 10, 0, 0, When(DayBit(kSaturday), 0, 0),
     14 * kHour},
    {"last day of month passed: next month", 2024, 8, 31, 0, 30, 0, When(DayBit(kSaturday), 0, 0),
     7 * kDay - 30 * 60},
    {"new year", 2024, 12, 31, 8, 0, 0, When(DayBit(kWednesday), 8, 0), kDay},
    {"spring forward: a day of 23 hours", 2024, 3, 30, 12, 0, 0, When(DayBit(kSunday), 12, 0),
     23 * kHour},
    {"fall back: a day of 25 hours", 2024, 10, 26, 12, 0, 0, When(DayBit(kSunday), 12, 0),
     25 * kHour},
    {"minute skipped by spring forward runs after the gap", 2024, 3, 31, 1, 50, 0,
     When(DayBit(kSunday), 2, 30), 40 * 60},
};

TEST(TimeToWaitTest, TableOfPresentTimes) {
  ScopedTimeZone zone(kCentralEurope);
  for (const WaitCase& c : kCases) {
    SCOPED_TRACE(c.what);
    time_t now = LocalTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
    // Must be replaced at the start of the calculation: left in place, -7 would be smaller than
    // any candidate.
    bigtime_t wait = -7;
    ASSERT_EQ(CalculateTimeToWait(now, c.when, &wait), B_OK);
    EXPECT_EQ(wait, c.expectedSeconds * 1000000);
  }
}

TEST(TimeToWaitTest, RunFallsOnTheScheduledMinuteOfTheWallClock) {
  ScopedTimeZone zone(kCentralEurope);
  for (const WaitCase& c : kCases) {
    SCOPED_TRACE(c.what);
    int32 hour = (c.when >> 8) & 0xff;
    if (c.year == 2024 && c.month == 3 && c.day == 31 && hour == 2)
      continue;  // that minute does not exist on the clock
    time_t now = LocalTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
    bigtime_t wait;
    ASSERT_EQ(CalculateTimeToWait(now, c.when, &wait), B_OK);
    // A run due at once can have a present such as 02:30:59, whose seconds would fail the check
    // for 0 below.
    if (wait == 0) continue;
    time_t run = now + wait / 1000000;
    struct tm local;
    localtime_r(&run, &local);
    EXPECT_EQ(local.tm_hour, hour);
    EXPECT_EQ(local.tm_min, c.when & 0xff);
    EXPECT_EQ(local.tm_sec, 0);
  }
}

TEST(TimeToWaitTest, ScheduleWithoutDaysIsRefused) {
  ScopedTimeZone zone(kCentralEurope);
  bigtime_t wait = 12345;
  EXPECT_EQ(CalculateTimeToWait(LocalTime(2024, 1, 15, 2, 30, 0), When(0, 2, 30), &wait),
            B_BAD_VALUE);
  EXPECT_EQ(wait, 12345);
  EXPECT_FALSE(ScheduleHasDays(When(0, 23, 59)));
  EXPECT_TRUE(ScheduleHasDays(When(DayBit(kSaturday), 0, 0)));
  // Bits above Sunday are not days.
  EXPECT_FALSE(ScheduleHasDays(1 << 23));
}

TEST(TimeToWaitTest, TryDayKeepsTheSmallerWait) {
  ScopedTimeZone zone(kCentralEurope);
  time_t monday = LocalTime(2024, 1, 15, 2, 29, 10);
  bigtime_t wait = 10 * 1000000;
  TryDay(kMonday, monday, When(DayBit(kMonday), 2, 30), &wait);
  // The candidate is 50 seconds away, from 02:29:10 to 02:30:00, so the 10 already held stay.
  EXPECT_EQ(wait, 10 * 1000000);
  wait = kNoScheduledRun;
  TryDay(kTuesday, monday, When(DayBit(kTuesday), 2, 30), &wait);
  EXPECT_EQ(wait, (kDay + 50) * 1000000);
}

}  // namespace
