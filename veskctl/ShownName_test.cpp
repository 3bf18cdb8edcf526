/*
 * Compares ShownName's result with the exact text expected for a table of names, from plain paths
 * to broken UTF-8.
 */
#include "veskctl/ShownName.h"

#include <gtest/gtest.h>

namespace {

// Two rows stand on either side of the C1 range: U+009B is written as octal, its byte 0x9B being
// 2*64 + 3*8 + 3 and so 233, while U+00A0, the first character after the range, is kept.
TEST(ShownNameTest, ControlBytesAreEscapedAndTextIsKept) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "/home/a b/c.txt", "/home/a b/c.txt"},
      {"newline", "/a\nb", "/a\\nb"},
      {"tab and return", "\t\r", "\\t\\r"},
      {"the other lettered escapes", "\a\b\v\f", "\\a\\b\\v\\f"},
      {"backslash", "a\\n", "a\\\\n"},
      {"escape byte", "\x1b[31mred", "\\033[31mred"},
      {"delete", "\x7f", "\\177"},
      {"byte one", std::string("\x01", 1), "\\001"},
      {"UTF-8 text", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"C1 control",
       "a\xc2\x9b"
       "b",
       "a\\302\\233b"},
      {"no-break space is text", "\xc2\xa0", "\xc2\xa0"},
      {"stray continuation byte", "\x80z", "\\200z"},
      {"Latin-1 byte", "caf\xe9", "caf\\351"},
      {"cut sequence at the end", "\xe2\x82", "\\342\\202"},
      {"overlong slash", "\xc0\xaf", "\\300\\257"},
      {"surrogate", "\xed\xa0\x80", "\\355\\240\\200"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownName(c.name), c.shown) << c.what;
}

}  // namespace
