/*
 * Turns a packed schedule value into twelve-hour clock text followed by the chosen days' letters
 * in braces. The string version does the work and the buffer version copies its result. AM and PM
 * come from the string table, so the output follows the loaded language.
 */
#include "settings/MakeTimeString.h"

#include <cstdio>

#include "settings/StringTable.h"

namespace {

// The fallback serves when no table is loaded or the entry is absent.
const char* Text(TextId id, const char* fallback) {
  const char* text = LoadString(id);
  return text != nullptr ? text : fallback;
}

}  // namespace

std::string MakeTimeString(uint32 value) {
  // An hour beyond the day (a damaged value) is shown within it.
  long hour = static_cast<long>((value >> 8) & 0xFF) % 24;
  long minute = static_cast<long>(value & 0xFF);
  const char* am = Text(kTextAm, "AM");
  const char* pm = Text(kTextPm, "PM");
  char clock[64];
  if (hour >= 13) {
    snprintf(clock, sizeof clock, "%2ld:%.2ld %s {", hour - 12, minute, pm);
  } else if (hour == 12) {
    snprintf(clock, sizeof clock, "%2ld:%.2ld %s {", 12L, minute, pm);
  } else if (hour >= 1) {
    snprintf(clock, sizeof clock, "%2ld:%.2ld %s {", hour, minute, am);
  } else {
    snprintf(clock, sizeof clock, "12:%.2ld %s {", minute, am);
  }
  std::string text = clock;
  static const char kDayLetters[] = "SMTWRFS";
  for (int day = 0; day < 7; day++) {
    // Day 0 tests bit 22 and day 6 bit 16, in step with kDayLetters.
    if ((value & (1u << (22 - day))) != 0) text += kDayLetters[day];
  }
  text += "}";
  return text;
}

void MakeTimeString(char* buffer, size_t size, uint32 value) {
  if (buffer == nullptr || size == 0) return;
  snprintf(buffer, size, "%s", MakeTimeString(value).c_str());
}
