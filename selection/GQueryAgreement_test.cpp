// The platform query's language must mean exactly what the selector
// language means on every predicate the selector language accepts.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/QueryPredicate.h"
#include "selection/GQuery.h"

namespace {

// Makes random predicates in the selector language and random nodes to judge them on. Both draw
// from the same short lists of characters and numbers, so that comparisons come out true often
// enough to tell two evaluators apart.
class PredicateGenerator {
 public:
  explicit PredicateGenerator(uint32_t seed) : random_(seed) {}

  // At depth 0 only a comparison is made, which ends the recursion. Above that, two draws in five
  // give a comparison, one a pair of parentheses and two a binary operator, so depth 4 yields at
  // most 16 comparisons. Binary operators get no parentheses of their own, which puts the
  // precedence of && and || to the test.
  std::string Expression(int depth) {
    switch (depth > 0 ? Pick(5) : 0) {
      case 0:
      case 1:
        return Comparison();
      case 2:
        return "(" + Space() + Expression(depth - 1) + Space() + ")";
      default:
        return Expression(depth - 1) + Gap() + (Pick(2) ? "&&" : "||") + Gap() +
               Expression(depth - 1);
    }
  }

  // Makes one to three random edits, each erasing, inserting or replacing a character. The result
  // may still be a valid predicate; the loop stops early if erasing has emptied the text, as there
  // is then no position to pick.
  std::string Mutated(std::string text) {
    static const char pieces[] = "()\"!&|=<> \tnamesizelast_modified0123*?[]";
    int edits = 1 + Pick(3);
    for (int i = 0; i < edits && !text.empty(); i++) {
      size_t at = random_() % text.size();
      char piece = pieces[Pick(sizeof(pieces) - 1)];
      switch (Pick(3)) {
        case 0:
          text.erase(at, 1);
          break;
        case 1:
          text.insert(at, 1, piece);
          break;
        default:
          text[at] = piece;
          break;
      }
    }
    return text;
  }

  // The returned facts point into *name_holder, so the string must outlive them and stay
  // unchanged. 5000000000 does not fit in 32 bits and so shows up any narrowing of sizes or times.
  NodeFacts Facts(std::string* name_holder) {
    *name_holder = Pattern(false);
    static const int64 values[] = {0, 1, 5, 99, 100, 101, 1000, 5000000000LL};
    return {name_holder->c_str(), values[Pick(8)], values[Pick(8)]};
  }

 private:
  // Gives 0 to n - 1; n must be above zero.
  int Pick(int n) { return static_cast<int>(random_() % n); }

  std::string Space() {
    static const char* spaces[] = {"", " ", "  ", "\t"};
    return spaces[Pick(4)];
  }
  // Where a word may end: a word runs up to a space, a tab or ')'.
  std::string Gap() { return Pick(4) ? " " : "\t"; }

  // The first two operators are the equality ones, so Pick(2) can reach nothing else; keep them in
  // front.
  std::string Op(bool equality_only) {
    static const char* ops[] = {"==", "!=", "<", ">", "<=", ">="};
    return ops[Pick(equality_only ? 2 : 6)];
  }

  std::string Number() {
    static const char* numbers[] = {"0", "1", "5", "99", "100", "101", "1000", "007", "5000000000"};
    return numbers[Pick(9)];
  }

  // Names and patterns from a small alphabet, so that they often meet.
  std::string Pattern(bool wildcards) {
    static const char plain[] = "abc.-]!^";
    static const char special[] = "abc.*?[]-!^\\";
    const char* alphabet = wildcards ? special : plain;
    size_t size = wildcards ? sizeof(special) - 1 : sizeof(plain) - 1;
    std::string result(1 + Pick(5), 'a');
    for (char& c : result) c = alphabet[Pick(static_cast<int>(size))];
    // A word may not begin with a character that starts another token.
    if (strchr("!]^-", result[0]) != nullptr && wildcards) result[0] = '*';
    // Affects plain names only: a wildcard pattern that began with one of these was given a
    // leading * just above.
    if (result[0] == '!' || result[0] == '-') result[0] = 'a';
    return result;
  }

  std::string Comparison() {
    switch (Pick(8)) {
      case 0:
        return "name" + Space() + Op(false) + Space() + "\"" + Pattern(true) + "\"";
      case 1:
        return "\"" + Pattern(true) + "\"" + Space() + Op(false) + Space() + "name";
      case 2:
        return "name" + Space() + Op(true) + Space() + Pattern(true);
      case 3:
        // Gap and not Space here, because an unquoted word directly followed by the operator would
        // take it in as part of the word.
        return Pattern(true) + Gap() + Op(true) + Space() + "name";
      case 4:
        return "size" + Space() + Op(false) + Space() + Number();
      case 5:
        return Number() + Space() + Op(false) + Space() + "size";
      case 6:
        return "last_modified" + Space() + Op(false) + Space() + Number();
      default:
        return Number() + Space() + Op(false) + Space() + "last_modified";
    }
  }

  std::mt19937 random_;
};

// Presents fixed facts to the platform predicate as a node. The name is still the caller's string,
// which must outlive the candidate.
struct FactsCandidate : QueryCandidate {
  explicit FactsCandidate(const NodeFacts& node) : facts(node) {}
  const char* Name() override { return facts.name; }
  bool GetStat(int64* size, int64* modified) override {
    *size = facts.size;
    *modified = facts.modified;
    return true;
  }
  bool ReadAttribute(const char*, type_code*, std::string*) override { return false; }
  NodeFacts facts;
};

// Every third text is mutated, 2000 of the 6000. Texts the selector refuses are skipped, so
// agreement is checked in one direction only: what the platform predicate accepts beyond them is
// not looked at.
TEST(GQueryAgreement, PlatformPredicateMeansTheSameOnEverySelectorPredicate) {
  PredicateGenerator generator(424242);
  int compiled = 0;
  int selected = 0;
  // Refused texts make the parser write messages; capturing them keeps the test's output readable.
  testing::internal::CaptureStderr();
  for (int i = 0; i < 6000; i++) {
    std::string text = generator.Expression(4);
    if (i % 3 == 2) text = generator.Mutated(text);
    GQuery query;
    if (query.Compile(text.c_str()) != 0) continue;
    compiled++;
    QueryPredicate predicate;
    ASSERT_EQ(predicate.SetTo(text.c_str()), B_OK) << text;
    EXPECT_FALSE(predicate.NamesAttributes()) << text;
    for (int n = 0; n < 20; n++) {
      std::string name;
      NodeFacts facts = generator.Facts(&name);
      FactsCandidate candidate(facts);
      bool chosen = query.Evaluate(facts);
      selected += chosen;
      ASSERT_EQ(predicate.Evaluate(candidate), chosen)
          << text << " on " << name << " size " << facts.size << " modified " << facts.modified;
    }
  }
  testing::internal::GetCapturedStderr();
  // The generator mostly makes valid predicates, and they select some nodes
  // and not others.
  EXPECT_GT(compiled, 3000);
  EXPECT_GT(selected, 10000);
  // Of the 20 nodes tried for each compiled predicate, those not selected. Without both lower
  // bounds, evaluators that always say yes or always say no would agree and pass.
  EXPECT_GT(compiled * 20 - selected, 10000);
}

}  // namespace
