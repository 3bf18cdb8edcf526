/*
 * Table-driven checks of IsValidUtf8 and GetFormatConversions: a row holds an input and the answer
 * expected for it, and a failed expectation prints the row's text.
 */
#include "platform/TextValidation.h"

#include <gtest/gtest.h>
#include <cstring>

namespace {

TEST(TextValidationTest, Utf8) {
  struct Case {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"l\xC3\xA4uft", true},              // ä
      {"\xE7\x8F\xBE\xE5\x9C\xA8", true},  // 現在
      {"\xF0\x9F\x98\x80", true},          // U+1F600
      {"\xC3", false},                     // truncated
      {"\xE7\x8F", false},                 // truncated
      {"\x80", false},                     // stray continuation
      {"\xC0\xAF", false},                 // overlong '/'
      {"\xE0\x80\xAF", false},             // overlong
      {"\xED\xA0\x80", false},             // surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xFF", false},
      {"ok\xC3(", false},  // lead byte without continuation
  };
  // strlen leaves the terminator out of the checked bytes, so the first row is a text of length
  // zero, which is valid because the loop in IsValidUtf8 never runs.
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes, strlen(c.bytes)), c.valid) << c.bytes;
}

TEST(TextValidationTest, FormatConversions) {
  struct Case {
    const char* text;
    bool valid;
    std::vector<std::string> conversions;
  } cases[] = {
      {"no conversions", true, {}},
      {"Volume %s is missing", true, {"%s"}},
      {"100%% done, segment %d", true, {"%d"}},
      {"%s %d-%d-%d:%d:%.2d:%.2d", true, {"%s", "%d", "%d", "%d", "%d", "%.2d", "%.2d"}},
      {"%ld and %-8lld", true, {"%ld", "%-8lld"}},
      {"trailing %", false, {}},
      {"%n writes memory", false, {}},
      {"%*d takes a width argument", false, {}},
      {"%1$s is positional", false, {}},
      {"%q", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> conversions;
    EXPECT_EQ(GetFormatConversions(c.text, &conversions), c.valid) << c.text;
    // A refused text may leave behind the conversions collected before the bad one ("%s %q" would
    // leave "%s"), so the list is compared for accepted texts and the refused rows keep theirs
    // empty.
    if (c.valid) {
      EXPECT_EQ(conversions, c.conversions) << c.text;
    }
  }
}

}  // namespace
