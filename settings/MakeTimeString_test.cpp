/*
 * Checks the clock text at the turns of the day, the day letters and the cut to a small buffer.
 */
#include "settings/MakeTimeString.h"

#include <gtest/gtest.h>

#include "settings/StringTable.h"

namespace {

uint32 When(uint32 hour, uint32 minute, uint32 days) { return days | hour << 8 | minute; }
constexpr uint32 kSunday = 1u << 22, kMonday = 1u << 21, kWednesday = 1u << 19, kFriday = 1u << 17,
                 kEveryDay = 0x7Fu << 16;

TEST(MakeTimeStringTest, ClockHoursDaysAndBuffer) {
  // A folder without a language file gives the built-in English texts, so AM and PM are known.
  ASSERT_EQ(B_OK, LoadStringTable("/nonexistent"));
  struct Case {
    uint32 value;
    const char* text;
  } cases[] = {
      {When(21, 5, kMonday | kWednesday | kFriday), " 9:05 PM {MWF}"},
      {When(0, 30, kEveryDay), "12:30 AM {SMTWRFS}"},
      {When(12, 0, kMonday), "12:00 PM {M}"},
      {When(11, 59, 0), "11:59 AM {}"},
      {When(13, 1, kSunday), " 1:01 PM {S}"},
      {When(1, 0, 1u << 16), " 1:00 AM {S}"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, MakeTimeString(c.value)) << c.value;
  // Six bytes hold five characters and the zero, so the text ends after the minutes.
  char small[6];
  MakeTimeString(small, sizeof small, When(21, 5, kMonday));
  EXPECT_STREQ(" 9:05", small);
  ReleaseStringTable();
}

}  // namespace
