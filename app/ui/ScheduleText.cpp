/*
 * Turns a packed schedule value into display text: Of unpacks the clock and the day bits, and
 * DayName supplies the names.
 */
#include "app/ui/ScheduleText.h"

#include <QStringList>
#include <QTime>

#include "app/ui/TabPage.h"

namespace {

constexpr int kShortLatinLength = 3;                             // "Mon", "Mer", "Don"
const QString kSeparator = QString::fromUtf8(" \xE2\x80\x94 ");  // an em dash between spaces

bool IsIdeographic(QChar c) { return c.unicode() >= 0x3000; }

}  // namespace

QString ScheduleText::DayName(int day, bool shortForm) {
  // The day is added as an offset, so the seven text ids must stay consecutive from kTextSunday.
  QString name = StringText(TextId(kTextSunday + day));
  if (!shortForm || name.isEmpty()) return name;
  return name.left(IsIdeographic(name[0]) ? 1 : kShortLatinLength);
}

QString ScheduleText::Of(uint32 value, const QLocale& locale, bool shortDays) {
  // An hour beyond the day (a damaged value) is shown within it.
  int hour = static_cast<int>((value >> 8) & 0xFF) % 24;
  int minute = static_cast<int>(value & 0xFF) % 60;
  QString clock = locale.toString(QTime(hour, minute), QLocale::ShortFormat);
  QStringList days;
  // Day 0 tests bit 22 and day 6 bit 16: 0x2A1505 has bits 21, 19 and 17 set, giving Monday,
  // Wednesday and Friday at 21:05.
  for (int day = 0; day < 7; day++) {
    if ((value & (1u << (22 - day))) != 0) days << DayName(day, shortDays);
  }
  if (days.isEmpty()) return clock + kSeparator + StringText(kTextChooseDays);
  return clock + kSeparator + days.join(", ");
}
