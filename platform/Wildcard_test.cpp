/*
 * Pins down the matcher with a table of exact result codes, a second matcher compared with it on
 * random input, and very long input that deep recursion or repeated backtracking would not
 * survive. In the second matcher reference_matche hands over at a star, and reference_star tries
 * later text positions through reference_matche. The codes matter as much as the yes or no, since
 * the star step decides from them whether to go on trying.
 */
#include "platform/Wildcard.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

struct MatchCase {
  const char* pattern;
  const char* text;
  int result;
};

// A star keeps trying after MATCH_RANGE, MATCH_LITERAL or MATCH_END, so such failures behind it
// surface as MATCH_ABORT: for `a*b` on "abx" the try at "bx" gives MATCH_END, then the text runs
// out. `a**` on "a" aborts although `a*` matches, because only a lone final star is accepted once
// the text has ended.
const MatchCase kMatchCases[] = {
    {"a*b", "ab", MATCH_VALID},
    {"a*b", "axxb", MATCH_VALID},
    {"a*b", "abx", MATCH_ABORT},
    {"*.[ch]", "x.c", MATCH_VALID},
    {"*.[ch]", "x.h", MATCH_VALID},
    {"*.[ch]", "x.o", MATCH_ABORT},
    {"[!a-c]*", "bat", MATCH_RANGE},
    {"[!a-c]*", "dog", MATCH_VALID},
    {"[^a-c]*", "cat", MATCH_RANGE},
    {"[z-a]", "m", MATCH_VALID},
    {"[a-z]", "M", MATCH_RANGE},
    {"\\*", "*", MATCH_VALID},
    {"\\*", "a", MATCH_LITERAL},
    {"abc*", "abc", MATCH_VALID},
    {"a**", "ab", MATCH_VALID},
    {"a**", "a", MATCH_ABORT},
    {"a*", "a", MATCH_VALID},
    {"*", "", MATCH_VALID},
    {"*", ".hidden", MATCH_VALID},
    {"", "", MATCH_VALID},
    {"", "x", MATCH_END},
    {"abc", "ab", MATCH_ABORT},
    {"ab", "abc", MATCH_END},
    {"a?c", "abc", MATCH_VALID},
    {"a?c", "ac", MATCH_ABORT},
    {"a?c", "abd", MATCH_LITERAL},
    {"*?", "", MATCH_ABORT},
    {"*??", "ab", MATCH_VALID},
    {"abc", "abd", MATCH_LITERAL},
    {"[\\]]", "]", MATCH_VALID},
    {"[\\-]", "-", MATCH_VALID},
    {"[a\\-z]", "b", MATCH_RANGE},
    {"[!\\!]", "!", MATCH_RANGE},
    {"[\\^x]", "^", MATCH_VALID},
    {"[a-\\]]", "^", MATCH_VALID},         // the range ]-a, ends in descending order
    {"[\x80-\xff]", "\xe9", MATCH_VALID},  // ends compared as unsigned bytes
    {"*\\.c", "x.c", MATCH_VALID},
    {"*[0-9]", "file7", MATCH_VALID},
    {"*a*a*b", "aaaaaaaab", MATCH_VALID},
    {"*a*a*b", "aaaaaaaa", MATCH_ABORT},
    // Malformed patterns match nothing that reaches the malformed part.
    {"[]x]", "]", MATCH_PATTERN},
    {"[]x]", "x", MATCH_PATTERN},
    {"[!]x]", "y", MATCH_PATTERN},
    {"[a-", "a", MATCH_PATTERN},
    {"[a-]", "a", MATCH_PATTERN},
    {"[abc", "a", MATCH_PATTERN},
    {"[abc", "z", MATCH_PATTERN},
    {"x\\", "x", MATCH_ABORT},  // the text ends before the malformed part
    {"x\\", "xy", MATCH_PATTERN},
    {"*\\", "xy", MATCH_PATTERN},
    {"*[a-", "xy", MATCH_PATTERN},
    {"[\\", "a", MATCH_PATTERN},
};

TEST(Wildcard, ResultCodes) {
  for (const MatchCase& c : kMatchCases) {
    const auto* pattern = reinterpret_cast<const unsigned char*>(c.pattern);
    const auto* text = reinterpret_cast<const unsigned char*>(c.text);
    EXPECT_EQ(matche(pattern, text), c.result)
        << "pattern '" << c.pattern << "' text '" << c.text << "'";
    EXPECT_EQ(match(c.pattern, c.text), c.result == MATCH_VALID) << c.pattern << " / " << c.text;
  }
}

// Only the yes or no is checked, because the code varies: with an empty text the matcher returns
// MATCH_ABORT before it looks at the malformed part.
TEST(Wildcard, MalformedPatternsMatchNothing) {
  const char* malformed[] = {"[]x]", "[a-", "[", "[!]", "[^]", "[a-]", "\\", "*\\", "*["};
  const char* texts[] = {"", "a", "x", "]", "abc", "[", "[]x]", "\\"};
  for (const char* pattern : malformed) {
    for (const char* text : texts) {
      EXPECT_FALSE(match(pattern, text)) << pattern << " / " << text;
    }
  }
}

TEST(Wildcard, NullArgumentsMatchNothing) {
  EXPECT_FALSE(match(static_cast<const char*>(nullptr), "a"));
  EXPECT_FALSE(match("*", static_cast<const char*>(nullptr)));
}

TEST(Wildcard, StarStepOnItsOwn) {
  const auto* text = reinterpret_cast<const unsigned char*>("x.c");
  EXPECT_EQ(match_after_star(reinterpret_cast<const unsigned char*>("*.c"), text), MATCH_VALID);
  EXPECT_EQ(match_after_star(reinterpret_cast<const unsigned char*>("*.h"), text), MATCH_ABORT);
  EXPECT_EQ(match_after_star(reinterpret_cast<const unsigned char*>("*\\"), text), MATCH_PATTERN);
}

// The matcher as a plain recursive transcription of its rules, to check the
// loop-based one against on many patterns.
int reference_matche(const unsigned char* p, const unsigned char* t);

int reference_star(const unsigned char* p, const unsigned char* t) {
  while (*p == '?' || *p == '*') {
    if (*p == '?') {
      if (*t++ == '\0') return MATCH_ABORT;
    }
    p++;
  }
  if (*p == '\0') return MATCH_VALID;
  unsigned char next = *p;
  if (next == '\\') {
    next = p[1];
    if (next == '\0') return MATCH_PATTERN;
  }
  // Zero is none of the codes, so the loop runs on when no try was made. A value left from an
  // earlier try also means go on, since the final codes end the loop.
  int result = 0;
  do {
    // A set is tried at each position, because its opening bracket says nothing about which
    // characters it accepts.
    if (next == *t || next == '[') result = reference_matche(p, t);
    if (*t++ == '\0') result = MATCH_ABORT;
  } while (result != MATCH_VALID && result != MATCH_ABORT && result != MATCH_PATTERN);
  return result;
}

int reference_matche(const unsigned char* p, const unsigned char* t) {
  for (; *p; p++, t++) {
    if (*t == '\0') return (p[0] == '*' && p[1] == '\0') ? MATCH_VALID : MATCH_ABORT;
    switch (*p) {
      case '?':
        break;
      case '*':
        return reference_star(p, t);
      case '[': {
        p++;
        bool invert = *p == '!' || *p == '^';
        if (invert) p++;
        if (*p == ']') return MATCH_PATTERN;
        bool member = false;
        while (!member) {
          if (*p == ']') break;
          unsigned char start = *p, end;
          if (start == '\\') start = *++p;
          end = start;
          if (start == '\0') return MATCH_PATTERN;
          if (*++p == '-') {
            end = *++p;
            if (end == '\0' || end == ']') return MATCH_PATTERN;
            if (end == '\\') {
              end = *++p;
              if (end == '\0') return MATCH_PATTERN;
            }
            p++;
          }
          // Either end may be the larger: for `z-a` and 'm', 109 lies between 97 and 122. A single
          // character has start equal to end, so the second test becomes plain equality.
          if (start < end ? (*t >= start && *t <= end) : (*t >= end && *t <= start)) member = true;
        }
        // Fails when a negated set holds the character or a plain one does not. This comes before
        // the rest of the set is read, so `[!a` on "a" gives MATCH_RANGE although the bracket
        // never closes.
        if (invert == member) return MATCH_RANGE;
        // The search stopped at the first hit, somewhere inside the set, so p must still find the
        // closing bracket; an escaped `]` does not count. Without a hit p already stands on it.
        if (member) {
          while (*p != ']') {
            if (*p == '\0') return MATCH_PATTERN;
            if (*p == '\\') {
              if (*++p == '\0') return MATCH_PATTERN;
            }
            p++;
          }
        }
        break;
      }
      case '\\':
        if (*++p == '\0') return MATCH_PATTERN;
        [[fallthrough]];
      default:
        if (*p != *t) return MATCH_LITERAL;
    }
  }
  return *t ? MATCH_END : MATCH_VALID;
}

// Lengths run from 0 to max_length inclusive, and alphabet must not be empty. The engine's raw
// output is reduced with %, so a fixed seed gives the same strings on each run.
std::string random_string(std::mt19937& random, const char* alphabet, size_t max_length) {
  size_t alphabet_size = strlen(alphabet);
  std::string result(random() % (max_length + 1), ' ');
  for (char& c : result) c = alphabet[random() % alphabet_size];
  return result;
}

TEST(Wildcard, AgreesWithRecursiveRulesOnRandomPatterns) {
  std::mt19937 random(20240601);
  for (int i = 0; i < 200000; i++) {
    std::string pattern = random_string(random, "ab*?[]!^-\\c", 10);
    std::string text = random_string(random, "abc-]!", 8);
    const auto* p = reinterpret_cast<const unsigned char*>(pattern.c_str());
    const auto* t = reinterpret_cast<const unsigned char*>(text.c_str());
    ASSERT_EQ(matche(p, t), reference_matche(p, t))
        << "pattern '" << pattern << "' text '" << text << "'";
  }
}

TEST(Wildcard, LongPatternsAndTextsNeitherRecurseNorCrawl) {
  // Thousands of stars: the matcher keeps no recursion and gives up as soon
  // as the text runs out behind a star.
  std::string pattern;
  for (int i = 0; i < 100000; i++) pattern += "*a";
  pattern += "b";
  std::string text(200000, 'a');
  // The first 99999 stars settle on one 'a' each; the last, with `ab` behind it, tries the
  // remaining 100001 positions and meets the end of the text. Retrying the earlier stars as well
  // would multiply that work.
  EXPECT_FALSE(match(pattern.c_str(), text.c_str()));
  text += "b";
  EXPECT_TRUE(match(pattern.c_str(), text.c_str()));
  std::string sets;
  for (int i = 0; i < 100000; i++) sets += "[a-c]";
  EXPECT_TRUE(match(sets.c_str(), std::string(100000, 'b').c_str()));
}

}  // namespace
