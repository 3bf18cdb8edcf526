// ScheduleText: the Automate tab's words for a "When" schedule value: the
// time on the clock of the user's locale, then the days by their names in
// the interface's language ("21:05 — Monday, Wednesday, Friday"); short day
// names where the full ones would not fit. Without days it says to choose
// some.
#pragma once

#include <QLocale>
#include <QString>

#include "platform/SupportDefs.h"

class ScheduleText {
 public:
  // The hour is bits 8–15, the minute bits 0–7, the days bits 22 (Sunday)
  // down to 16 (Saturday).
  static QString Of(uint32 value, const QLocale& locale, bool shortDays);
  // A day's name (0 Sunday … 6 Saturday) from the string table, cut to its
  // short form when asked: three letters, or the first sign of a name
  // written in ideographs.
  static QString DayName(int day, bool shortForm);
};
