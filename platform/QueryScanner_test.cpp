/*
 * Checks the scanner by cutting short texts into tokens in both dialects and comparing a printed
 * form of the token stream with the expected one. tokens_of drives scan_query_token from the start
 * of a text to its end token, and the table gives the stream for the selector dialect and, where
 * it differs, for the platform dialect. Further tests cover the cursor at the end of a text, the
 * mirrored operators and random bytes.
 */
#include "platform/QueryScanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Cuts the text into tokens and writes them as "code:text" (or code:number)
// separated by spaces, up to and including the end token.
std::string tokens_of(const char* text, QueryDialect dialect) {
  std::string result;
  const char* cursor = text;
  // The bound ends the loop if a token ever fails to advance the cursor; the result then lacks its
  // closing "0", so the comparison fails instead of the test hanging.
  for (int guard = 0; guard < 100; guard++) {
    QueryToken token;
    int code = scan_query_token(&cursor, &token, dialect);
    if (!result.empty()) result += ' ';
    result += std::to_string(code);
    // Printing the number checks that an operator carries its own code, as in "271:271" for ==.
    // QUERY_BAD_NUMBER (276) lies outside the range and prints bare.
    if (code == QUERY_NUMBER || (code >= QUERY_LT && code <= QUERY_NOT)) {
      result += ":" + std::to_string(token.number);
    }
    if (!token.text.empty()) result += ":" + token.text;
    if (code == QUERY_END) break;
  }
  return result;
}

struct ScanCase {
  const char* text;
  const char* selector;  // the tokens in the selector dialect
  const char* platform;  // in the platform dialect; null: the same
};

// The dialects part where a keyword meets a character such as '_': the selector ends "name" there
// and reads "_x" as a word, the platform reads "name_x" whole. A number needs a digit first, so
// "-5" is a word, while "2000*" splits after the digits.
const ScanCase kScanCases[] = {
    {"", "0", nullptr},
    {" \t ", "0", nullptr},
    {"name == *.cpp", "257:name 271:271 263:*.cpp 0", nullptr},
    {"name==*.cpp", "257:name 271:271 263:*.cpp 0", nullptr},
    {"size>=10", "258:size 268:268 264:10 0", nullptr},
    {"last_modified < 5", "259:last_modified 265:265 264:5 0", nullptr},
    {"(a)", "273:273 263:a 274:274 0", nullptr},
    {"<= >= < > == != && ||", "267:267 268:268 265:265 266:266 271:271 272:272 269:269 270:270 0",
     nullptr},
    {"\"a b\"", "262:a b 0", nullptr},
    {"\"\"x", "262 263:x 0", nullptr},
    {"\"abc", "260 0", nullptr},
    {"\"*.c\"", "262:*.c 0", nullptr},
    {"& = |", "261 261 261 0", nullptr},
    {"!", "261 0", "275:275 0"},
    {"!(", "261 273:273 0", "275:275 273:273 0"},
    {"Name", "263:Name 0", nullptr},
    {"SIZE", "263:SIZE 0", nullptr},
    {"names", "263:names 0", nullptr},
    {"name2", "263:name2 0", nullptr},
    {"name_x", "257:name 263:_x 0", "263:name_x 0"},
    {"size.max", "258:size 263:.max 0", "263:size.max 0"},
    {"name(", "257:name 273:273 0", nullptr},
    {"name\"x\"", "257:name 262:x 0", nullptr},
    {"name&&", "257:name 269:269 0", nullptr},
    {"*.c==name", "263:*.c==name 0", nullptr},
    {"a(b\"c", "263:a(b\"c 0", nullptr},
    {"x) y", "263:x 274:274 263:y 0", nullptr},
    {"-5", "263:-5 0", nullptr},
    {"2000*", "264:2000 263:* 0", nullptr},
    {"007", "264:7 0", nullptr},
    {"9223372036854775807", "264:9223372036854775807 0", nullptr},
    {"9223372036854775808", "276 0", nullptr},
    {"99999999999999999999999999", "276 0", nullptr},
    {"a\nb", "263:a\nb 0", nullptr},  // only spaces and tabs separate
};

TEST(QueryScanner, TokensInBothDialects) {
  for (const ScanCase& c : kScanCases) {
    EXPECT_EQ(tokens_of(c.text, QueryDialect::kSelector), c.selector) << "'" << c.text << "'";
    EXPECT_EQ(tokens_of(c.text, QueryDialect::kPlatform), c.platform ? c.platform : c.selector)
        << "'" << c.text << "'";
  }
}

TEST(QueryScanner, EndLeavesTheCursorInPlace) {
  const char* text = "x";
  const char* cursor = text;
  QueryToken token;
  EXPECT_EQ(scan_query_token(&cursor, &token, QueryDialect::kSelector), QUERY_WORD);
  EXPECT_EQ(scan_query_token(&cursor, &token, QueryDialect::kSelector), QUERY_END);
  EXPECT_EQ(scan_query_token(&cursor, &token, QueryDialect::kSelector), QUERY_END);
  EXPECT_EQ(cursor, text + 1);
}

TEST(QueryScanner, Mirror) {
  EXPECT_EQ(mirror_query_operator(QUERY_LT), QUERY_GT);
  EXPECT_EQ(mirror_query_operator(QUERY_GT), QUERY_LT);
  EXPECT_EQ(mirror_query_operator(QUERY_LE), QUERY_GE);
  EXPECT_EQ(mirror_query_operator(QUERY_GE), QUERY_LE);
  EXPECT_EQ(mirror_query_operator(QUERY_EQ), QUERY_EQ);
  EXPECT_EQ(mirror_query_operator(QUERY_NE), QUERY_NE);
}

TEST(QueryScanner, RandomBytesAlwaysAdvanceToTheEnd) {
  std::mt19937 random(7);
  for (int i = 0; i < 20000; i++) {
    std::string text(random() % 64, ' ');
    // Values run from 1 to 255, never 0, so the scanner sees the whole text and its end is at
    // text.size().
    for (char& c : text) c = static_cast<char>(1 + random() % 255);
    for (QueryDialect dialect : {QueryDialect::kSelector, QueryDialect::kPlatform}) {
      const char* cursor = text.c_str();
      QueryToken token;
      size_t steps = 0;
      while (scan_query_token(&cursor, &token, dialect) != QUERY_END) {
        // Each token before the end must take at least one character, so there can't be more
        // tokens than characters.
        ASSERT_LE(++steps, text.size());
        ASSERT_LE(cursor, text.c_str() + text.size());
      }
      ASSERT_EQ(cursor, text.c_str() + text.size());
    }
  }
}

}  // namespace
