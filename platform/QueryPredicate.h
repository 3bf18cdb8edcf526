// The platform query's predicate: the selector language plus comparisons of
// any attribute by name (with words, quoted strings and numbers) and `!`.
// Compiled into a postfix program and evaluated against a node through the
// QueryCandidate interface, so it runs on real files and on stand-ins alike.
// The language is described in docs/query.md.
#pragma once

#include <string>
#include <vector>

#include "platform/SupportDefs.h"

// What the predicate asks of one node.
class QueryCandidate {
 public:
  virtual ~QueryCandidate() = default;
  // The leaf name.
  virtual const char* Name() = 0;
  // Size and modification time (seconds since 1970) of the node itself: a
  // symbolic link is described by the link, never by its target. False when
  // they cannot be had: such a node is never selected.
  virtual bool GetStat(int64* size, int64* modified) = 0;
  // The typed value of the named attribute. False when the node has no
  // attribute of that name.
  virtual bool ReadAttribute(const char* name, type_code* type, std::string* value) = 0;
  // True when GetStat is known to succeed without calling it (the node is
  // certainly there), so a predicate decided by the name alone needs no look
  // at the node.
  virtual bool KnownReachable() { return false; }
};

class QueryPredicate {
 public:
  enum Kind {
    kNameString,   // leaf name vs plain string
    kNamePattern,  // leaf name vs wildcard pattern (EQ, NE)
    kSize,         // size vs number
    kModified,     // modification time vs number
    kAttributeString,
    kAttributePattern,
    kAttributeNumber,
    kAnd,
    kOr,
    kNot,
  };

  struct Instruction {
    Kind kind;
    int op = 0;             // comparison operator (token code), for the comparisons
    std::string attribute;  // the attribute's name, for the attribute kinds
    std::string text;       // string or pattern
    int64 number = 0;
  };

  // Parses the text. B_BAD_VALUE when it does not parse (the predicate is
  // then empty); B_OK otherwise.
  status_t SetTo(const char* text);
  void Unset();

  bool IsSet() const { return !program_.empty(); }
  const std::string& Text() const { return text_; }
  const std::vector<Instruction>& Program() const { return program_; }

  // Whether the predicate names an attribute other than name, size and
  // last_modified.
  bool NamesAttributes() const;

  // Whether the node satisfies the predicate. An unset predicate selects
  // nothing. The name is looked at first, the node's status only when the
  // name does not decide, its attributes only when neither does. Not for
  // use by several threads at once.
  bool Evaluate(QueryCandidate& candidate) const;

 private:
  enum Stage { kNameOnly, kWithStat, kFull };
  // 0 false, 1 true, 2 not decided at this stage.
  int8 Run(QueryCandidate& candidate, Stage stage, int64 size, int64 modified) const;

  std::string text_;
  std::vector<Instruction> program_;
  mutable std::vector<int8> stack_;
};
