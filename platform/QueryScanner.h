// The scanner of the query language. The selector's own compiler and the
// platform query read predicates with this one scanner, so that a text is cut
// into the same tokens by both; the platform's dialect differs only where the
// selector's would give a token that no predicate can contain.
#pragma once

#include <string>

#include "platform/SupportDefs.h"

// Token codes. An operator token's semantic value is its own code.
enum : int {
  QUERY_END = 0,              // end of the text
  QUERY_NAME = 257,           // name
  QUERY_SIZE = 258,           // size
  QUERY_LAST_MODIFIED = 259,  // last_modified
  QUERY_BAD_STRING = 260,     // a double quote with no closing double quote
  QUERY_BAD_CHARACTER = 261,  // a single !, &, = or | without its partner
  QUERY_STRING = 262,         // characters between two double quotes
  QUERY_WORD = 263,           // any other run of characters
  QUERY_NUMBER = 264,         // decimal digits
  QUERY_LT = 265,             // <
  QUERY_GT = 266,             // >
  QUERY_LE = 267,             // <=
  QUERY_GE = 268,             // >=
  QUERY_AND = 269,            // &&
  QUERY_OR = 270,             // ||
  QUERY_EQ = 271,             // ==
  QUERY_NE = 272,             // !=
  QUERY_LPAREN = 273,         // (
  QUERY_RPAREN = 274,         // )
  // Only in the platform dialect: a single ! (negation).
  QUERY_NOT = 275,
  // A run of digits whose value does not fit in 64 signed bits. No rule
  // accepts it, so such a predicate is refused rather than compared with a
  // wrapped-around value.
  QUERY_BAD_NUMBER = 276,
};

enum class QueryDialect {
  kSelector,  // the selector language
  kPlatform,  // the platform query's superset of it
};

struct QueryToken {
  int code = QUERY_END;
  std::string text;  // NAME, SIZE, LAST_MODIFIED (the keyword), STRING, WORD
  int64 number = 0;  // NUMBER
};

// Reads the token at *cursor, advances *cursor past it and returns its code.
// At the end of the text the cursor stays put and QUERY_END is returned.
int scan_query_token(const char** cursor, QueryToken* token, QueryDialect dialect);

// The comparison with the constant on the left turned around: LT <-> GT,
// LE <-> GE; EQ and NE stay.
int mirror_query_operator(int op);

// Applies a comparison operator token (QUERY_LT … QUERY_NE) to two values;
// any other token compares false.
template <typename T>
bool compare_by_operator(T left, T right, int op) {
  switch (op) {
    case QUERY_LT:
      return left < right;
    case QUERY_GT:
      return left > right;
    case QUERY_LE:
      return left <= right;
    case QUERY_GE:
      return left >= right;
    case QUERY_EQ:
      return left == right;
    case QUERY_NE:
      return left != right;
    default:
      return false;
  }
}
