// The wildcard matcher for file-name patterns: `?`, `*`, sets `[a-z]`,
// negated sets `[!...]`/`[^...]` and `\` escapes, matched byte by byte
// against the whole text. Both the platform query and the selector's own
// evaluator use it, so a pattern means the same everywhere.
#pragma once

// Result codes of matche() and match_after_star().
enum : int {
  MATCH_VALID = 1,    // the pattern matched the whole text
  MATCH_ABORT = 2,    // the text ended before the pattern
  MATCH_PATTERN = 3,  // the pattern is malformed
  MATCH_RANGE = 4,    // a set did not accept the text character
  MATCH_LITERAL = 5,  // a literal character differed
  MATCH_END = 6,      // the pattern ended before the text
};

// True exactly when matche() returns MATCH_VALID. Null arguments match nothing.
bool match(const unsigned char* pattern, const unsigned char* text);
bool match(const char* pattern, const char* text);

// Matches pattern against text and returns one of the codes above.
int matche(const unsigned char* pattern, const unsigned char* text);

// The step for what follows a `*`: pattern points at the star (or at the
// run of stars and question marks that starts there).
int match_after_star(const unsigned char* pattern, const unsigned char* text);
