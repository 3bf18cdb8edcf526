#include "platform/Wildcard.h"

namespace {

// Internal result of match_until_star(): a `*` was reached; the pattern and
// text cursors stand at it.
constexpr int kReachedStar = 0;

// Tests one set `[...]` against the text character *text. On entry pattern
// points just past the `[`; on success it is left on the closing `]`.
int match_set(const unsigned char*& pattern, unsigned char character) {
  const unsigned char* p = pattern;
  bool invert = false;
  if (*p == '!' || *p == '^') {
    invert = true;
    p++;
  }
  if (*p == ']') return MATCH_PATTERN;  // an empty set

  bool member = false;
  while (*p != ']') {
    unsigned char first = *p;
    if (first == '\\') first = *++p;
    if (first == '\0') return MATCH_PATTERN;  // no closing bracket
    unsigned char last = first;
    p++;
    if (*p == '-') {
      last = *++p;
      if (last == '\0' || last == ']') return MATCH_PATTERN;  // a range with no end
      if (last == '\\') {
        last = *++p;
        if (last == '\0') return MATCH_PATTERN;
      }
      p++;
    }
    unsigned char low = first < last ? first : last;
    unsigned char high = first < last ? last : first;
    if (character >= low && character <= high) {
      member = true;
      break;
    }
  }

  if (invert) {
    if (member) return MATCH_RANGE;
  } else {
    if (!member) return MATCH_RANGE;
    // Skip the rest of the set up to its closing bracket.
    while (*p != ']') {
      if (*p == '\0') return MATCH_PATTERN;
      if (*p == '\\') {
        p++;
        if (*p == '\0') return MATCH_PATTERN;
      }
      p++;
    }
  }
  pattern = p;
  return MATCH_VALID;
}

// Matches up to the first `*` of the pattern. Returns a result code, or
// kReachedStar with both cursors at the star.
int match_until_star(const unsigned char*& pattern, const unsigned char*& text) {
  const unsigned char* p = pattern;
  const unsigned char* t = text;
  for (; *p != '\0'; p++, t++) {
    if (*t == '\0') return (p[0] == '*' && p[1] == '\0') ? MATCH_VALID : MATCH_ABORT;
    switch (*p) {
      case '?':
        break;
      case '*':
        pattern = p;
        text = t;
        return kReachedStar;
      case '[': {
        p++;
        int result = match_set(p, *t);
        if (result != MATCH_VALID) return result;
        break;
      }
      case '\\':
        p++;
        if (*p == '\0') return MATCH_PATTERN;
        [[fallthrough]];
      default:
        if (*p != *t) return MATCH_LITERAL;
        break;
    }
  }
  return *t != '\0' ? MATCH_END : MATCH_VALID;
}

// One star step. When a try that follows the star reaches a further star,
// the result of the whole step is the result of that later step (a failure
// past the later star cannot be mended by giving the earlier star more of the
// text), so the cursors move on to it and kReachedStar is returned instead of
// recursing. This keeps the matcher free of recursion and linear in depth.
int star_step(const unsigned char*& pattern, const unsigned char*& text) {
  const unsigned char* p = pattern;
  const unsigned char* t = text;
  while (*p == '?' || *p == '*') {
    if (*p == '?') {
      if (*t == '\0') return MATCH_ABORT;
      t++;
    }
    p++;
  }
  if (*p == '\0') return MATCH_VALID;

  unsigned char next = *p;
  if (next == '\\') {
    next = p[1];
    if (next == '\0') return MATCH_PATTERN;
  }

  int result = 0;
  for (;;) {
    if (next == *t || next == '[') {
      const unsigned char* rest_pattern = p;
      const unsigned char* rest_text = t;
      result = match_until_star(rest_pattern, rest_text);
      if (result == kReachedStar) {
        pattern = rest_pattern;
        text = rest_text;
        return kReachedStar;
      }
    }
    if (*t++ == '\0') result = MATCH_ABORT;
    if (result == MATCH_VALID || result == MATCH_ABORT || result == MATCH_PATTERN) return result;
  }
}

int finish_stars(const unsigned char* pattern, const unsigned char* text) {
  int result;
  do {
    result = star_step(pattern, text);
  } while (result == kReachedStar);
  return result;
}

}  // namespace

int matche(const unsigned char* pattern, const unsigned char* text) {
  int result = match_until_star(pattern, text);
  if (result != kReachedStar) return result;
  return finish_stars(pattern, text);
}

int match_after_star(const unsigned char* pattern, const unsigned char* text) {
  return finish_stars(pattern, text);
}

bool match(const unsigned char* pattern, const unsigned char* text) {
  if (pattern == nullptr || text == nullptr) return false;
  return matche(pattern, text) == MATCH_VALID;
}

bool match(const char* pattern, const char* text) {
  return match(reinterpret_cast<const unsigned char*>(pattern),
               reinterpret_cast<const unsigned char*>(text));
}
