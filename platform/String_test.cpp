/*
 * Tests BString with null texts and with lengths shorter than, longer than and below the text's
 * range.
 */
#include "platform/String.h"

#include <gtest/gtest.h>

namespace {

TEST(StringTest, NullTextsAreEmptyAndLengthsAreBounded) {
  BString none(nullptr);
  EXPECT_STREQ(none.String(), "");
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(BString("abcdef", 3), "abc");
  EXPECT_EQ(BString("ab", 10), "ab");
  EXPECT_EQ(BString("ab", -1), "");

  BString text("/dev/disk");
  text += "/floppy";
  text += BString("/raw");
  EXPECT_EQ(text, "/dev/disk/floppy/raw");
  // 9 bytes of "/dev/disk", 7 of "/floppy" and 4 of "/raw".
  EXPECT_EQ(text.Length(), 20);
  text += static_cast<const char*>(nullptr);
  EXPECT_EQ(text.Truncate(9), "/dev/disk");
  // Longer than the 9 bytes left, so nothing is cut or padded.
  EXPECT_EQ(text.Truncate(100), "/dev/disk");
  text = static_cast<const char*>(nullptr);
  EXPECT_EQ(text, "");
}

}  // namespace
