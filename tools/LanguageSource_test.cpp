/*
 * Tests parsing, the refusal of malformed lines, the checks against a count and a reference, and
 * the resources made from entries. Sources are written as string literals, so a backslash meant
 * for the parser is doubled while a single one puts a raw byte into the source. Expected messages
 * are spelled out, so rewording an error in the parser means changing them here too.
 */
#include "tools/LanguageSource.h"

#include <gtest/gtest.h>
#include <string>

#include "platform/Resources.h"
#include "platform/TypeConstants.h"

namespace {

TEST(LanguageSourceTest, ParsesEntriesNamesAndEscapes) {
  LanguageSource source;
  // Covers a byte order mark, a comment, an empty line, ids out of order and a last line without a
  // newline. In the literal, \xA4 ends at the 'u' because that is no hexadecimal digit; a digit or
  // a letter from a to f there would be drawn into the escape.
  ASSERT_EQ(source.Parse("\xEF\xBB\xBF# comment\n"
                         "\n"
                         "0\tCurrently backing up:\n"
                         "13\tMissing volume\tVolume %s is missing.\n"
                         "97\ttag\tset?\\x20\n"
                         "132\ttag\tdevice \\\\'%s\\\\'\n"
                         "5\t\tline one\\nline two\\ttabbed\n"
                         "6\tl\xC3\xA4uft:"),
            B_OK)
      << source.Error();
  ASSERT_EQ(source.Entries().size(), 6u);
  EXPECT_EQ(source.Find(0)->text, "Currently backing up:");
  // With a single tab on the line there is no name field, and the name comes out empty.
  EXPECT_EQ(source.Find(0)->name, "");
  EXPECT_EQ(source.Find(13)->name, "Missing volume");
  EXPECT_EQ(source.Find(13)->line, 4);
  EXPECT_EQ(source.Find(97)->text, "set? ");
  // Four backslashes in the literal are two in the source, which unescape to the single one
  // expected here.
  EXPECT_EQ(source.Find(132)->text, "device \\'%s\\'");
  EXPECT_EQ(source.Find(5)->text, "line one\nline two\ttabbed");
  EXPECT_EQ(source.Find(6)->text, "l\xC3\xA4uft:");  // no final newline needed
}

TEST(LanguageSourceTest, RefusesMalformedLines) {
  struct Case {
    const char* source;
    // Only the beginning of the message, so the explanation after it can change freely.
    const char* error;
  } cases[] = {
      {"x\ttext\n", "line 1: expected an id"},
      {"12 text\n", "line 1: expected an id"},
      {"12\n", "line 1: expected an id"},
      {"-1\ttext\n", "line 1: expected an id"},
      {"99999999\ttext\n", "line 1: the id is too large"},
      {"1\ttext\r\n", "line 1: carriage return"},
      {"1\tname\ttext\tmore\n", "line 1: a tab inside the text"},
      {"1\tbad \\q escape\n", "line 1: unknown escape \\q"},
      {"1\tends in \\\n", "line 1: a backslash ends the line"},
      {"1\t\\x4\n", "line 1: \\x needs two hexadecimal digits"},
      {"1\t\\x00\n", "line 1: \\x00"},
      {"1\t\\xC3\n", "line 1: the escapes make invalid UTF-8"},
      {"1\t\xC3\n", "line 1: not valid UTF-8"},
      {"1\tbell\x07\n", "line 1: control character"},
      {"1\ta\n\n2\tb\n1\tc\n", "line 4: id 1 already given on line 1"},
  };
  // A fresh object for each case keeps an error or entry of one case from reaching the next.
  for (const auto& c : cases) {
    LanguageSource source;
    EXPECT_EQ(source.Parse(c.source), B_BAD_DATA) << c.source;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(source.Error().rfind(c.error, 0), 0u) << c.source << " gave " << source.Error();
  }
  LanguageSource source;
  // An entry holds at most 4096 bytes with its terminating zero.
  EXPECT_EQ(source.Parse("1\t" + std::string(4096, 'a') + "\n"), B_BAD_DATA);
  // 4095 bytes and the zero make exactly 4096, the largest size accepted. Using the same object
  // again also shows that a failed parse does not hinder the next.
  EXPECT_EQ(source.Parse("1\t" + std::string(4095, 'a') + "\n"), B_OK);
}

TEST(LanguageSourceTest, CompletenessAndFormats) {
  LanguageSource reference;
  ASSERT_EQ(reference.Parse("0\tzero\n1\tfile %s, segment %d\n2\ttwo\n"), B_OK);
  EXPECT_EQ(reference.CheckComplete(3), B_OK);
  // A count of 4 wants ids 0 to 3, and the reference stops at 2.
  EXPECT_EQ(reference.CheckComplete(4), B_BAD_DATA);
  EXPECT_EQ(reference.Error(), "entries missing: 3");

  LanguageSource outside;
  // Id 3 is one past the range for a count of 3; the message must name the line it stands on.
  ASSERT_EQ(outside.Parse("0\ta\n1\tb\n2\tc\n3\td\n"), B_OK);
  EXPECT_EQ(outside.CheckComplete(3), B_BAD_DATA);
  EXPECT_EQ(outside.Error(), "line 4: id 3 is outside 0 to 2");

  // In order: matching conversions, the same ones swapped, one left out, a lone '%', and an extra
  // %s where the reference has none. The last case also writes 100%%, which is a literal percent
  // sign and not its reason for refusal.
  struct Case {
    const char* translation;
    bool accepted;
  } cases[] = {
      {"0\tnull\n1\tfichier %s, segment %d\n2\tdeux\n", true},
      {"0\tnull\n1\tsegment %d, fichier %s\n2\tdeux\n", false},
      {"0\tnull\n1\tfichier %s\n2\tdeux\n", false},
      {"0\t100%\n1\tfichier %s, segment %d\n2\tdeux\n", false},
      {"0\t100%%\n1\tfichier %s, segment %d\n2\tdeux %s\n", false},
  };
  for (const Case& c : cases) {
    LanguageSource translation;
    // Each translation parses without error, so a refusal below can come only from CheckFormats.
    ASSERT_EQ(translation.Parse(c.translation), B_OK);
    EXPECT_EQ(translation.CheckFormats(reference) == B_OK, c.accepted) << c.translation;
  }
}

TEST(LanguageSourceTest, AddsEntriesAsZeroTerminatedStrings) {
  LanguageSource source;
  // Id 4 has an empty name and an empty text, the smallest entry a line can give.
  ASSERT_EQ(source.Parse("0\tgreeting\tHello\n4\t\t\n"), B_OK);
  BResources resources;
  resources.MakeEmpty();
  ASSERT_EQ(source.AddTo(&resources), B_OK);
  size_t size = 0;
  const void* hello = resources.LoadResource(B_STRING_TYPE, 0, &size);
  ASSERT_NE(hello, nullptr);
  // Length 6 takes in the literal's terminating zero, so the comparison fails if the resource was
  // stored without it.
  EXPECT_EQ(std::string(static_cast<const char*>(hello), size), std::string("Hello", 6));
  const char* name = nullptr;
  ASSERT_TRUE(resources.GetResourceInfo(0, nullptr, nullptr, &name, nullptr));
  EXPECT_STREQ(name, "greeting");
  ASSERT_NE(resources.LoadResource(B_STRING_TYPE, 4, &size), nullptr);
  // An empty text is still stored as its one zero byte.
  EXPECT_EQ(size, 1u);
}

}  // namespace
