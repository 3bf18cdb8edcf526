/*
 * Checks the predicate in two halves: that text compiles to the expected postfix program or is
 * refused, and that compiled programs select the right nodes. Parsing is checked by rendering the
 * program back to text with listing and comparing it with a table. Evaluation runs against
 * MemoryNode, a candidate whose name, status and attributes are plain fields, so no real file is
 * touched. Further tests cover nesting limits, unreachable nodes, unset predicates and random
 * input.
 */
#include "platform/QueryPredicate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>

#include "platform/QueryScanner.h"
#include "platform/TypeConstants.h"

namespace {

// The logical instructions carry op 0 and no comparison operator; listing looks up their name too
// but does not print it.
const char* operator_name(int op) {
  switch (op) {
    case QUERY_LT:
      return "<";
    case QUERY_GT:
      return ">";
    case QUERY_LE:
      return "<=";
    case QUERY_GE:
      return ">=";
    case QUERY_EQ:
      return "==";
    case QUERY_NE:
      return "!=";
    default:
      return "?";
  }
}

// The program in postfix, e.g. "name==*.c size>5 &&".
std::string listing(const QueryPredicate& predicate) {
  std::string result;
  for (const QueryPredicate::Instruction& i : predicate.Program()) {
    if (!result.empty()) result += ' ';
    std::string op = operator_name(i.op);
    // The notation keeps the kinds apart: attributes start with @, plain strings are quoted and
    // patterns are bare. name=="*.c" and name==*.c are thus different results.
    switch (i.kind) {
      case QueryPredicate::kNameString:
        result += "name" + op + "\"" + i.text + "\"";
        break;
      case QueryPredicate::kNamePattern:
        result += "name" + op + i.text;
        break;
      case QueryPredicate::kSize:
        result += "size" + op + std::to_string(i.number);
        break;
      case QueryPredicate::kModified:
        result += "modified" + op + std::to_string(i.number);
        break;
      case QueryPredicate::kAttributeString:
        result += "@" + i.attribute + op + "\"" + i.text + "\"";
        break;
      case QueryPredicate::kAttributePattern:
        result += "@" + i.attribute + op + i.text;
        break;
      case QueryPredicate::kAttributeNumber:
        result += "@" + i.attribute + op + std::to_string(i.number);
        break;
      case QueryPredicate::kAnd:
        result += "&&";
        break;
      case QueryPredicate::kOr:
        result += "||";
        break;
      case QueryPredicate::kNot:
        result += "!";
        break;
    }
  }
  return result;
}

struct ParseCase {
  const char* text;
  const char* program;  // null: refused
};

// Each accepted row pairs a text with its listing. In the second row && and || are both held back
// until the end and come out last first, so the row shows right grouping. Among the refused rows,
// `name == a b` fails because a word follows a complete comparison, and the twenty-digit size is
// larger than an int64 can hold.
const ParseCase kParseCases[] = {
    // The selector's forms.
    {"name == *", "name==*"},
    {"name == *.cpp && size > 1000 || last_modified < 946684800",
     "name==*.cpp size>1000 modified<946684800 || &&"},
    {"(last_modified > 100) && (name != \"core\")", "modified>100 name!=\"core\" &&"},
    {"1000 < size", "size>1000"},
    {"5000 >= last_modified", "modified<=5000"},
    {"\"m\" <= name", "name>=\"m\""},
    {"*.o == name", "name==*.o"},
    {"name == \"*.c\"", "name==\"*.c\""},
    {"name == a=b", "name==a=b"},
    {"(size > 1 || size > 2) && size > 3", "size>1 size>2 || size>3 &&"},
    {"size > 1 || size > 2 && size > 3", "size>1 size>2 size>3 && ||"},
    // Negation.
    {"!(name == *.o)", "name==*.o !"},
    {"!name == *.o", "name==*.o !"},
    {"!!size > 0", "size>0 ! !"},
    {"!(size > 1 && size > 2) || size > 3", "size>1 size>2 && ! size>3 ||"},
    {"size > 1 && !(size > 2 || !(size > 3))", "size>1 size>2 size>3 ! || ! &&"},
    // Attributes.
    {"MAIL:from == \"joe\"", "@MAIL:from==\"joe\""},
    {"rating > 3", "@rating>3"},
    {"3 < rating", "@rating>3"},
    {"\"b\" >= title", "@title<=\"b\""},
    {"kind == image/*", "@kind==image/*"},
    {"kind != image/*", "@kind!=image/*"},
    {"name_x == 1", "@name_x==1"},
    {"size.max < 2", "@size.max<2"},
    {"name == x && xdg.origin.url == https://*", "name==x @xdg.origin.url==https://* &&"},
    // Refused.
    {"", nullptr},
    {"name", nullptr},
    {"name < *.c", nullptr},
    {"size == \"10\"", nullptr},
    {"size > -1", nullptr},
    {"name == a b", nullptr},
    {"name = a", nullptr},
    {"name == \"abc", nullptr},
    {"name == 5", nullptr},
    {"x == size", nullptr},
    {"rating < x*", nullptr},  // patterns only with == and !=
    {"a == b c", nullptr},
    {"!", nullptr},
    {"name == x !", nullptr},
    {"(name == x", nullptr},
    {"name == x)", nullptr},
    {"()", nullptr},
    {"name == x &&", nullptr},
    {"name == x & size > 1", nullptr},
    {"size > 99999999999999999999", nullptr},
    {"5 == 5", nullptr},
    {"name == name", nullptr},
};

TEST(QueryPredicate, ParseTable) {
  for (const ParseCase& c : kParseCases) {
    QueryPredicate predicate;
    status_t status = predicate.SetTo(c.text);
    // A refused text must also leave the predicate unset, not just return an error.
    if (c.program == nullptr) {
      EXPECT_EQ(status, B_BAD_VALUE) << c.text;
      EXPECT_FALSE(predicate.IsSet()) << c.text;
    } else {
      EXPECT_EQ(status, B_OK) << c.text;
      EXPECT_EQ(listing(predicate), c.program) << c.text;
      EXPECT_EQ(predicate.Text(), c.text);
    }
  }
}

// The same object is set twice, so this also relies on SetTo replacing the earlier program. One
// attribute comparison among others is enough for a true answer.
TEST(QueryPredicate, NamesAttributes) {
  QueryPredicate predicate;
  ASSERT_EQ(predicate.SetTo("name == * && size > 0 || last_modified > 0"), B_OK);
  EXPECT_FALSE(predicate.NamesAttributes());
  ASSERT_EQ(predicate.SetTo("name == * && rating > 0"), B_OK);
  EXPECT_TRUE(predicate.NamesAttributes());
}

TEST(QueryPredicate, DeepNesting) {
  // 9000 parentheses stay under the compiler's limit of 10000 levels, and the 20000 below exceed
  // it.
  std::string nested = std::string(9000, '(') + "size > 0" + std::string(9000, ')');
  QueryPredicate predicate;
  EXPECT_EQ(predicate.SetTo(nested.c_str()), B_OK);
  std::string too_deep = std::string(20000, '(') + "size > 0" + std::string(20000, ')');
  EXPECT_EQ(predicate.SetTo(too_deep.c_str()), B_BAD_VALUE);
  // Negations are merely counted and open no level, so the nesting limit does not apply to them.
  // The program gets 100000 kNot instructions after the comparison.
  std::string negations = std::string(100000, '!') + "size > 0";
  EXPECT_EQ(predicate.SetTo(negations.c_str()), B_OK);
}

// A node held in memory.
struct MemoryNode : QueryCandidate {
  const char* Name() override { return name.c_str(); }
  bool GetStat(int64* node_size, int64* node_modified) override {
    *node_size = size;
    *node_modified = modified;
    // The values are filled in either way; the return value alone makes the node unreachable.
    return reachable;
  }
  bool ReadAttribute(const char* attribute, type_code* type, std::string* value) override {
    auto found = attributes.find(attribute);
    if (found == attributes.end()) return false;
    *type = found->second.first;
    *value = found->second.second;
    return true;
  }
  // Stores the value's bytes in the machine's own order, which is how read_value copies them back.
  // T must have the size that the type code implies, or the attribute will not read as a number.
  template <typename T>
  void Set(const char* attribute, type_code type, T value) {
    attributes[attribute] = {type, std::string(reinterpret_cast<const char*>(&value), sizeof(T))};
  }
  // Stores the bytes exactly as given, without adding a terminator, so a caller can choose text
  // with or without a NUL.
  void SetText(const char* attribute, type_code type, const std::string& value) {
    attributes[attribute] = {type, value};
  }

  std::string name = "file";
  int64 size = 0;
  int64 modified = 0;
  // KnownReachable is not overridden and stays false, so even a match decided by the name has to
  // pass through GetStat.
  bool reachable = true;
  std::map<std::string, std::pair<type_code, std::string>> attributes;
};

struct EvalCase {
  const char* predicate;
  bool selected;
};

TEST(QueryPredicate, EvaluatesAttributes) {
  MemoryNode node;
  node.name = "photo.jpg";
  node.size = 2000;
  node.modified = 500;
  // The explicit length 7 keeps the NUL in the value; without it the string would end at the t,
  // and the cut at the terminator would go untested.
  node.SetText("title", B_STRING_TYPE, std::string("Sunset\0", 7));
  node.SetText("BEOS:TYPE", B_MIME_STRING_TYPE, std::string("image/jpeg\0", 11));
  node.SetText("xdg.origin.url", B_RAW_TYPE, "https://example.org/p.jpg");
  node.SetText("user.rating", B_RAW_TYPE, "4");
  node.Set<int32>("rating", B_INT32_TYPE, 4);
  // Above 4294967296, so a reader that kept only 32 bits would fail the `big` case.
  node.Set<int64>("big", B_INT64_TYPE, 5000000000LL);
  // Above the int64 maximum of 9223372036854775807; held as an int64 it would turn negative and
  // the `huge` case would fail.
  node.Set<uint64>("huge", B_UINT64_TYPE, 18000000000000000000ULL);
  node.Set<int8>("negative", B_INT8_TYPE, -3);
  node.Set<double>("score", B_DOUBLE_TYPE, 2.5);
  node.Set<float>("weight", B_FLOAT_TYPE, 7.0f);
  node.Set<bool>("flag", B_BOOL_TYPE, true);
  node.SetText("short", B_INT32_TYPE, "ab");  // a value of the wrong length

  // The last row needs all stages: *.png does not match photo.jpg, but the negated rating is
  // unknown, so || stays undecided. Once rating is read as 4, `rating > 3` is true, its negation
  // false, and the node is not selected.
  const EvalCase cases[] = {
      {"title == \"Sunset\"", true},
      {"title == \"sunset\"", false},
      {"title == Sun*", true},
      {"title != Sun*", false},
      {"title > \"A\"", true},
      {"title < \"A\"", false},
      {"BEOS:TYPE == image/*", true},
      {"xdg.origin.url == https://*", true},
      {"user.rating == 4", true},  // decimal text compares as a number
      {"user.rating == \"4\"", true},
      {"rating == 4", true},
      {"rating >= 5", false},
      {"rating == \"4\"", false},  // a number is not text
      {"big > 4294967296", true},
      {"huge > 9223372036854775807", true},
      {"negative < 0", true},
      {"score > 2", true},
      {"score < 3", true},
      {"weight == 7", true},
      {"flag == 1", true},
      {"short == 0", false},
      {"missing == 0", false},
      {"missing != 0", false},  // a node without the attribute satisfies no comparison of it
      {"!(missing == 0)", true},
      {"name == *.jpg && rating > 3", true},
      {"name == *.png || !(rating > 3)", false},
  };
  for (const EvalCase& c : cases) {
    QueryPredicate predicate;
    // Must be an ASSERT: an unset predicate selects nothing, so a text that failed to parse would
    // let the rows expecting false pass.
    ASSERT_EQ(predicate.SetTo(c.predicate), B_OK) << c.predicate;
    EXPECT_EQ(predicate.Evaluate(node), c.selected) << c.predicate;
  }
}

TEST(QueryPredicate, UnreachableNodesAndUnsetPredicatesSelectNothing) {
  MemoryNode node;
  node.reachable = false;
  QueryPredicate predicate;
  EXPECT_FALSE(predicate.Evaluate(node));
  ASSERT_EQ(predicate.SetTo("name == *"), B_OK);
  // The name matches, yet the node is rejected because GetStat fails.
  EXPECT_FALSE(predicate.Evaluate(node));
  node.reachable = true;
  EXPECT_TRUE(predicate.Evaluate(node));
  // The node is still reachable here, so the false result below comes from the empty program
  // alone.
  predicate.Unset();
  EXPECT_FALSE(predicate.Evaluate(node));
}

TEST(QueryPredicate, RandomBytesNeverCrash) {
  // The fixed seed repeats the same texts on each run, so a crash can be reproduced.
  std::mt19937 random(99);
  MemoryNode node;
  // The letter a is among the pieces below, so a generated comparison can find this attribute and
  // go on to its value.
  node.SetText("a", B_RAW_TYPE, "x");
  const char pieces[] = "()\"!&|=<> \tnamesizelast_modified0123456789*?[]\\a";
  for (int i = 0; i < 20000; i++) {
    std::string text(random() % 60, ' ');
    for (char& c : text) {
      // Odd rounds use arbitrary bytes from 1 to 255, leaving out 0 because it would end the C
      // string early. Even rounds draw from the language's own characters, which gives the parser
      // more to work on; the -1 leaves out the array's terminator.
      c = (i % 2) ? static_cast<char>(1 + random() % 255) : pieces[random() % (sizeof(pieces) - 1)];
    }
    QueryPredicate predicate;
    // The outcome is not checked; the test passes if neither parsing nor evaluation crashes.
    if (predicate.SetTo(text.c_str()) == B_OK) predicate.Evaluate(node);
  }
}

}  // namespace
