#include "platform/QueryScanner.h"

#include <cstring>

namespace {

bool is_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// In the platform dialect a keyword ends only where a word could not go on
// (or where an operator starts), so that "name_x" or "size.max" name
// attributes. The selector dialect would cut them into a keyword and a word,
// which no predicate accepts, so both dialects agree on every predicate the
// selector's accepts.
bool ends_keyword(char next, QueryDialect dialect) {
  if (dialect == QueryDialect::kSelector) return !is_letter_or_digit(next);
  return strchr(" \t()\"<>=!&|", next) != nullptr;  // also true for '\0'
}

int scan_keyword(const char** cursor, QueryToken* token, QueryDialect dialect) {
  struct Keyword {
    const char* text;
    int code;
  };
  static const Keyword kKeywords[] = {
      {"name", QUERY_NAME},
      {"size", QUERY_SIZE},
      {"last_modified", QUERY_LAST_MODIFIED},
  };
  for (const Keyword& keyword : kKeywords) {
    size_t length = strlen(keyword.text);
    if (strncmp(*cursor, keyword.text, length) == 0 && ends_keyword((*cursor)[length], dialect)) {
      token->text.assign(keyword.text, length);
      *cursor += length;
      return keyword.code;
    }
  }
  return QUERY_END;  // not a keyword
}

int scan_number(const char** cursor, QueryToken* token) {
  const char* p = *cursor;
  uint64 value = 0;
  bool overflow = false;
  for (; is_digit(*p); p++) {
    uint64 digit = static_cast<uint64>(*p - '0');
    if (value > (static_cast<uint64>(INT64_MAX) - digit) / 10) overflow = true;
    if (!overflow) value = value * 10 + digit;
  }
  *cursor = p;
  if (overflow) return QUERY_BAD_NUMBER;
  token->number = static_cast<int64>(value);
  return QUERY_NUMBER;
}

int scan_string(const char** cursor, QueryToken* token) {
  const char* start = *cursor + 1;
  const char* closing = strchr(start, '"');
  if (closing == nullptr) {
    *cursor = start + strlen(start);
    return QUERY_BAD_STRING;
  }
  token->text.assign(start, closing - start);
  *cursor = closing + 1;
  return QUERY_STRING;
}

// A word takes its first character always, then every character up to the
// end of the text, a space, a tab or ')'.
int scan_word(const char** cursor, QueryToken* token) {
  const char* start = *cursor;
  const char* p = start + 1;
  while (*p != '\0' && *p != ' ' && *p != '\t' && *p != ')') p++;
  token->text.assign(start, p - start);
  *cursor = p;
  return QUERY_WORD;
}

// An operator of one or two characters: `single` alone, `pair` when
// followed by `second`.
int scan_operator(const char** cursor, char second, int pair, int single) {
  if ((*cursor)[1] == second) {
    *cursor += 2;
    return pair;
  }
  *cursor += 1;
  return single;
}

}  // namespace

int scan_query_token(const char** cursor, QueryToken* token, QueryDialect dialect) {
  token->text.clear();
  token->number = 0;
  const char* p = *cursor;
  while (*p == ' ' || *p == '\t') p++;
  *cursor = p;

  int code = QUERY_END;
  switch (*p) {
    case '\0':
      code = QUERY_END;
      break;
    case '"':
      code = scan_string(cursor, token);
      break;
    case '!':
      code = scan_operator(cursor, '=', QUERY_NE,
                           dialect == QueryDialect::kPlatform ? QUERY_NOT : QUERY_BAD_CHARACTER);
      break;
    case '&':
      code = scan_operator(cursor, '&', QUERY_AND, QUERY_BAD_CHARACTER);
      break;
    case '=':
      code = scan_operator(cursor, '=', QUERY_EQ, QUERY_BAD_CHARACTER);
      break;
    case '|':
      code = scan_operator(cursor, '|', QUERY_OR, QUERY_BAD_CHARACTER);
      break;
    case '<':
      code = scan_operator(cursor, '=', QUERY_LE, QUERY_LT);
      break;
    case '>':
      code = scan_operator(cursor, '=', QUERY_GE, QUERY_GT);
      break;
    case '(':
      *cursor += 1;
      code = QUERY_LPAREN;
      break;
    case ')':
      *cursor += 1;
      code = QUERY_RPAREN;
      break;
    default:
      code = scan_keyword(cursor, token, dialect);
      if (code == QUERY_END) {
        code = is_digit(*p) ? scan_number(cursor, token) : scan_word(cursor, token);
      }
      break;
  }
  if (code >= QUERY_LT && code <= QUERY_NOT) token->number = code;  // an operator's own code
  return code;
}

int mirror_query_operator(int op) {
  switch (op) {
    case QUERY_LT:
      return QUERY_GT;
    case QUERY_GT:
      return QUERY_LT;
    case QUERY_LE:
      return QUERY_GE;
    case QUERY_GE:
      return QUERY_LE;
    default:
      return op;
  }
}
