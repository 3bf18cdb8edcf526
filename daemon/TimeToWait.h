// How long the scheduler daemon waits for the next scheduled minute.
//
// The schedule "When" packs the minute into bits 0-7, the hour (0-23) into
// bits 8-15 and the week days Sunday ... Saturday into bits 22 ... 16. Both
// functions take the present time as an argument so that callers (and tests)
// choose the clock.
#pragma once

#include <ctime>

#include "platform/SupportDefs.h"

// No candidate found yet: the largest signed 64-bit value.
constexpr bigtime_t kNoScheduledRun = INT64_MAX;

// True when at least one week day bit (16-22) of when is set.
bool ScheduleHasDays(int32 when);

// The wait, in microseconds, from now to the run of week day `day` (0 is
// Sunday) at the hour and minute of `when`; lowers *wait to it when smaller.
// The present minute counts as due (wait 0); a time of day already passed
// today moves the run of today to the same day next week.
void TryDay(int32 day, time_t now, int32 when, bigtime_t* wait);

// The wait from now to the nearest scheduled run over every selected day.
// Returns B_BAD_VALUE (and leaves *wait alone) when no day is selected,
// B_ERROR when no selected day gives a time the C library can convert.
status_t CalculateTimeToWait(time_t now, int32 when, bigtime_t* wait);
