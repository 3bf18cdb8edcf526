/*
 * Checks the selector language from text to answer: a predicate is compiled to a postfix program,
 * and the program is run against a node's name, size and modification time. The table of compile
 * cases goes through compile(), which gathers the result code, the captured error output and the
 * program that listing() turns into text, so expected programs can be written as plain strings.
 * The evaluation tests run Evaluate() on compiled queries and on programs built by hand with the
 * Add calls. Parsing uses process-wide state, so the test that calls yylex() directly takes
 * compile_lock() itself.
 */
#include "selection/GQuery.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/QueryScanner.h"
#include "selection/QueryParser.h"

namespace {

// An unexpected code becomes "?", so it shows up as a mismatch in the compared listing instead of
// stopping the test.
const char* operator_name(int op) {
  switch (op) {
    case QUERY_LT:
      return "LT";
    case QUERY_GT:
      return "GT";
    case QUERY_LE:
      return "LE";
    case QUERY_GE:
      return "GE";
    case QUERY_EQ:
      return "EQ";
    case QUERY_NE:
      return "NE";
    case QUERY_AND:
      return "AND";
    case QUERY_OR:
      return "OR";
    default:
      return "?";
  }
}

// The program as "(opcode, OP, operand)" items, e.g. "(2,EQ,*.cpp) (5,AND)".
std::string listing(const GQuery& query) {
  std::string result;
  for (const QueryInst& instruction : query.Program()) {
    if (!result.empty()) result += ' ';
    result += "(" + std::to_string(instruction.opcode) + "," + operator_name(instruction.op);
    // The opcode decides which operand member is read: name comparisons (1 and 2 in the tables)
    // carry text, size and time comparisons (3 and 4) carry a number, and a boolean (5) has no
    // operand to print.
    if (instruction.opcode == QUERY_INST_NAME_STRING ||
        instruction.opcode == QUERY_INST_NAME_PATTERN) {
      result += std::string(",") + instruction.operand.string;
    } else if (instruction.opcode != QUERY_INST_BOOLEAN) {
      result += "," + std::to_string(instruction.operand.number);
    }
    result += ")";
  }
  return result;
}

struct CompileOutcome {
  int result;
  std::string program;
  std::string messages;
};

// Compiles in a fresh query and returns everything a caller could observe. The parser reports
// errors on stderr, so the capture surrounds the Compile call; googletest allows one stderr
// capture at a time, so this must not be called while another is active. The EXPECT checks on
// Status() and Source() report a mismatch but still let the outcome reach the caller.
CompileOutcome compile(const std::string& predicate) {
  GQuery query;
  testing::internal::CaptureStderr();
  int result = query.Compile(predicate.c_str());
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(query.Status(), result);
  EXPECT_STREQ(query.Source(), predicate.c_str());
  return {result, listing(query), messages};
}

struct CompileCase {
  const char* predicate;
  int result;
  const char* program;   // the instructions emitted (also those before an error)
  const char* messages;  // the standard error output
};

// yyerror() adds the newline to the message, so it belongs to the expected text.
const char kParseError[] = "parse error\n";

// When the operand comes first, the operator is mirrored so that the field is on the left: "1000 <
// size" is listed as (3,GT,1000). A failing row can still list instructions, because a finished
// comparison is emitted without reading the next token: "name == a b" emits (2,EQ,a) and then
// fails on b. In "name == x && name == y )" the parenthesis cannot be shifted, so the AND is
// reduced and emitted before the error is found.
const CompileCase kCompileCases[] = {
    {"name == *", 0, "(2,EQ,*)", ""},
    {"name == *.cpp && size > 1000 || last_modified < 946684800", 0,
     "(2,EQ,*.cpp) (3,GT,1000) (4,LT,946684800) (5,OR) (5,AND)", ""},
    {"(last_modified > 100) && (name != \"core\")", 0, "(4,GT,100) (1,NE,core) (5,AND)", ""},
    {"1000 < size", 0, "(3,GT,1000)", ""},
    {"5000 >= last_modified", 0, "(4,LE,5000)", ""},
    {"\"m\" <= name", 0, "(1,GE,m)", ""},
    {"\"m\" > name", 0, "(1,LT,m)", ""},
    {"\"m\" == name", 0, "(1,EQ,m)", ""},
    {"*.o == name", 0, "(2,EQ,*.o)", ""},
    {"*.o != name", 0, "(2,NE,*.o)", ""},
    {"name == \"2000*\"", 0, "(1,EQ,2000*)", ""},
    {"name == \"*.c\"", 0, "(1,EQ,*.c)", ""},
    {"name < \"b\"", 0, "(1,LT,b)", ""},
    {"name == \"\"", 0, "(1,EQ,)", ""},
    {"name==*.c", 0, "(2,EQ,*.c)", ""},
    {"size>=0", 0, "(3,GE,0)", ""},
    {"size != 0", 0, "(3,NE,0)", ""},
    {"size == 7", 0, "(3,EQ,7)", ""},
    {"last_modified <= 9", 0, "(4,LE,9)", ""},
    {"9 == last_modified", 0, "(4,EQ,9)", ""},
    {"9 > size", 0, "(3,LT,9)", ""},
    {"\tname == a\t", 0, "(2,EQ,a)", ""},
    {"name == a=b", 0, "(2,EQ,a=b)", ""},  // a word runs through operator characters
    {"a==b == name", 0, "(2,EQ,a==b)", ""},
    {"name == (x", 1, "", kParseError},  // ( is always a parenthesis at a token start
    {"name == x(y", 0, "(2,EQ,x(y)", ""},
    {"(((name == x)))", 0, "(2,EQ,x)", ""},
    {"name == a && name == b && name == c", 0, "(2,EQ,a) (2,EQ,b) (2,EQ,c) (5,AND) (5,AND)", ""},
    {"name == a || name == b && name == c", 0, "(2,EQ,a) (2,EQ,b) (2,EQ,c) (5,AND) (5,OR)", ""},
    {"(name == a || name == b) && name == c", 0, "(2,EQ,a) (2,EQ,b) (5,OR) (2,EQ,c) (5,AND)", ""},
    {"name == a && (name == b || name == c)", 0, "(2,EQ,a) (2,EQ,b) (2,EQ,c) (5,OR) (5,AND)", ""},
    {"9223372036854775807 < size", 0, "(3,GT,9223372036854775807)", ""},
    // Syntax errors.
    {"*.o==name", 1, "", kParseError},
    {"name == 2000*", 1, "", kParseError},
    {"name < *.c", 1, "", kParseError},
    {"size == \"10\"", 1, "", kParseError},
    {"size > -1", 1, "", kParseError},
    {"name", 1, "", kParseError},
    {"name == a b", 1, "(2,EQ,a)", kParseError},
    {"", 1, "", kParseError},
    {"   ", 1, "", kParseError},
    {"name = a", 1, "", kParseError},
    {"name == \"abc", 1, "", "Unterminated literal string\nparse error\n"},
    {"Name == x", 1, "", kParseError},
    {"SIZE > 1", 1, "", kParseError},
    {"name == x &&", 1, "(2,EQ,x)", kParseError},
    {"name == x && name == y )", 1, "(2,EQ,x) (2,EQ,y) (5,AND)", kParseError},
    {"(name == x", 1, "(2,EQ,x)", kParseError},
    {"name == x)", 1, "(2,EQ,x)", kParseError},
    {"()", 1, "", kParseError},
    {"size > 5 size > 6", 1, "(3,GT,5)", kParseError},
    {"name == name", 1, "", kParseError},
    {"size == size", 1, "", kParseError},
    {"5 == 5", 1, "", kParseError},
    {"\"a\" == \"b\"", 1, "", kParseError},
    {"size > 5 & size > 6", 1, "(3,GT,5)", kParseError},
    {"name_x == 1", 1, "", kParseError},
    {"!(name == x)", 1, "", kParseError},
    {"name == x || !", 1, "(2,EQ,x)", kParseError},
    {"last_modified > 1.5", 1, "(4,GT,1)", kParseError},
    {"name == 5", 1, "", kParseError},
    {"5 == name", 1, "", kParseError},
    {"x == size", 1, "", kParseError},
    {"size > 9223372036854775808", 1, "", kParseError},  // does not fit: refused, never wrapped
    {"size > 99999999999999999999", 1, "", kParseError},
};

// EXPECT lets the remaining rows run after a mismatch, and the streamed predicate tells which row
// failed.
TEST(GQueryCompile, Table) {
  for (const CompileCase& c : kCompileCases) {
    CompileOutcome outcome = compile(c.predicate);
    EXPECT_EQ(outcome.result, c.result) << c.predicate;
    EXPECT_EQ(outcome.program, c.program) << c.predicate;
    EXPECT_EQ(outcome.messages, c.messages) << c.predicate;
  }
}

// With "size > 1 && size > 2" on the stack and || as the next token, the parser shifts instead of
// reducing the AND. The third comparison is therefore emitted next, then OR, and AND last.
TEST(GQueryCompile, AndAndOrGroupToTheRight) {
  // a && b || c means a && (b || c); a || b && c means a || (b && c): in both
  // the operator written first is applied last.
  EXPECT_EQ(compile("size > 1 && size > 2 || size > 3").program,
            "(3,GT,1) (3,GT,2) (3,GT,3) (5,OR) (5,AND)");
  EXPECT_EQ(compile("size > 1 || size > 2 && size > 3").program,
            "(3,GT,1) (3,GT,2) (3,GT,3) (5,AND) (5,OR)");
  // The closing parenthesis forces the OR to be reduced before the third comparison is read, which
  // is how a predicate gets left grouping.
  EXPECT_EQ(compile("(size > 1 || size > 2) && size > 3").program,
            "(3,GT,1) (3,GT,2) (5,OR) (3,GT,3) (5,AND)");
}

// The depth must not be negative, since it becomes a string length.
std::string nested(int depth) {
  return std::string(depth, '(') + "name == x" + std::string(depth, ')');
}

// The start state takes one stack entry and an open parenthesis takes one more. At depth 9000 the
// peak is 1 + 9000 + 3 for the comparison, 9004 entries, which fits. At depth 10000 the first 9999
// parentheses fill the stack and the last one has no room.
TEST(GQueryCompile, StackLimitOfTenThousandStates) {
  CompileOutcome deep = compile(nested(9000));
  EXPECT_EQ(deep.result, 0);
  EXPECT_EQ(deep.program, "(2,EQ,x)");
  EXPECT_EQ(deep.messages, "");

  CompileOutcome too_deep = compile(nested(10000));
  EXPECT_EQ(too_deep.result, 2);
  EXPECT_EQ(too_deep.messages, "parser stack overflow\n");

  // The overflow is met at the 10000th parenthesis, before the parser can notice that the
  // expression is incomplete, so the result is 2 and not the 1 of a syntax error.
  CompileOutcome opening_only = compile(std::string(100000, '('));
  EXPECT_EQ(opening_only.result, 2);
  EXPECT_EQ(opening_only.messages, "parser stack overflow\n");

  // Right grouping keeps every operand of a long chain on the stack.
  std::string chain = "size > 0";
  // A pending operand and its operator take two entries, so 6000 links would need more than 12000.
  for (int i = 0; i < 6000; i++) chain += " && size > 0";
  EXPECT_EQ(compile(chain).result, 2);
  std::string short_chain = "size > 0";
  // Here the peak is 1 + 2 * 3000 + 3 = 6004 entries, below the limit. The operator makes no
  // difference, as && and || are stacked alike.
  for (int i = 0; i < 3000; i++) short_chain += " || size > 0";
  EXPECT_EQ(compile(short_chain).result, 0);
}

// Uses a text of 1048576 characters to show that neither words nor quoted strings are cut: the
// whole operand is compared through the listing.
TEST(GQueryCompile, VeryLongWordsAndStrings) {
  std::string word(1 << 20, 'w');
  CompileOutcome by_word = compile("name == " + word);
  EXPECT_EQ(by_word.result, 0);
  EXPECT_EQ(by_word.program, "(2,EQ," + word + ")");
  CompileOutcome by_string = compile("name == \"" + word + "\"");
  EXPECT_EQ(by_string.result, 0);
  EXPECT_EQ(by_string.program, "(1,EQ," + word + ")");
  // Two messages are expected because two layers report. yylex() prints the first and returns
  // QUERY_BAD_STRING, which the parser cannot shift after the operator, so yyparse() adds its own.
  CompileOutcome unterminated = compile("name == \"" + word);
  EXPECT_EQ(unterminated.result, 1);
  EXPECT_EQ(unterminated.messages, "Unterminated literal string\nparse error\n");
  // A number too large for its type ends as an ordinary syntax error, however many digits it has.
  CompileOutcome digits = compile("size > " + std::string(100000, '9'));
  EXPECT_EQ(digits.result, 1);
}

// Calls the query directly because compile() takes a std::string, which cannot stand for a null
// pointer. The outcome is the same as for the "" row of the table.
TEST(GQueryCompile, NullPredicateIsEmpty) {
  GQuery query;
  testing::internal::CaptureStderr();
  EXPECT_EQ(query.Compile(nullptr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kParseError);
}

// If the second compile kept the earlier instructions, the listing would begin with (3,GT,1)
// (3,GT,2) (5,AND).
TEST(GQueryCompile, CompilingAgainStartsAfresh) {
  GQuery query;
  ASSERT_EQ(query.Compile("size > 1 && size > 2"), 0);
  ASSERT_EQ(query.Compile("name == x"), 0);
  EXPECT_EQ(listing(query), "(2,EQ,x)");
}

TEST(GQueryCompile, RandomAndMutatedPredicatesNeverCrash) {
  // The fixed seed gives the same sequence of texts on every run, so a failing text can be
  // reproduced.
  std::mt19937 random(1234);
  const char* seeds[] = {
      "name == *.cpp && size > 1000 || last_modified < 946684800",
      "(last_modified > 100) && (name != \"core\")",
      "\"m\" <= name || 5000 >= last_modified",
  };
  const char pieces[] = "()\"!&|=<> \tnamesizelast_modified0123456789*?[]\\";
  // One capture covers the whole loop to keep thousands of parse errors out of the test output.
  // For that reason the loop uses GQuery itself and not compile(), which would start a second
  // capture.
  testing::internal::CaptureStderr();
  for (int i = 0; i < 20000; i++) {
    std::string text;
    // Even rounds use up to 79 arbitrary bytes. Zero is left out because Compile() takes a C
    // string and would stop there. Odd rounds make small edits to valid predicates, which get
    // deeper into the parser than noise does.
    if (i % 2 == 0) {
      text.resize(random() % 80);
      for (char& c : text) c = static_cast<char>(1 + random() % 255);
    } else {
      text = seeds[random() % 3];
      int edits = 1 + random() % 4;
      // Erasing may empty the text, and the modulo below needs a size above zero.
      for (int e = 0; e < edits && !text.empty(); e++) {
        size_t at = random() % text.size();
        switch (random() % 3) {
          case 0:
            text.erase(at, 1);
            break;
          case 1:
            // The -1 leaves out the array's terminating zero, which would otherwise cut the text
            // short.
            text.insert(at, 1, pieces[random() % (sizeof(pieces) - 1)]);
            break;
          default:
            text[at] = pieces[random() % (sizeof(pieces) - 1)];
            break;
        }
      }
    }
    GQuery query;
    int result = query.Compile(text.c_str());
    // Result 2 is not acceptable here: a shifted token uses at least one character, and these
    // texts are far too short to fill 10000 stack entries.
    ASSERT_TRUE(result == 0 || result == 1) << text;
    if (result == 0) {
      // A compiled program leaves exactly one value.
      int depth = 0;
      for (const QueryInst& instruction : query.Program()) {
        // A comparison pushes one value; a boolean pops two and pushes one, a net change of -1.
        // For two comparisons, a third, OR and AND the depth runs 1, 2, 3, 2, 1. A boolean with
        // fewer than two values to pop would bring it below 1.
        depth += instruction.opcode == QUERY_INST_BOOLEAN ? -1 : 1;
        ASSERT_GE(depth, 1) << text;
      }
      ASSERT_EQ(depth, 1) << text;
      NodeFacts facts{"x.cpp", 5, 7};
      // The answer is ignored, since a random predicate has no expected one; the call just has to
      // return.
      query.Evaluate(facts);
    }
  }
  testing::internal::GetCapturedStderr();
}

TEST(QueryParser, YylexReadsFromParseBuf) {
  // parse_buf and yylval are shared by the whole process. GQuery::Compile() normally holds this
  // lock, so a direct call to yylex() has to take it.
  std::lock_guard<std::mutex> lock(compile_lock());
  parse_buf = "size >= 12 \"open";
  EXPECT_EQ(yylex(), QUERY_SIZE);
  EXPECT_EQ(yylval.text, "size");
  EXPECT_EQ(yylex(), QUERY_GE);
  // An operator's value is its own token code. The parser's actions read the operator from that
  // value when they add a comparison.
  EXPECT_EQ(yylval.number, QUERY_GE);
  EXPECT_EQ(yylex(), QUERY_NUMBER);
  EXPECT_EQ(yylval.number, 12);
  testing::internal::CaptureStderr();
  EXPECT_EQ(yylex(), QUERY_BAD_STRING);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unterminated literal string\n");
  // The unterminated string consumed the rest of the text, so scanning ends instead of reporting
  // it again.
  EXPECT_EQ(yylex(), QUERY_END);
  parse_buf = "";
}

// Evaluation.

struct EvalCase {
  const char* predicate;
  // In order: the name, the size and the modification time.
  NodeFacts facts;
  bool selected;
};

// Quoting decides how a name is compared: "*.c" in quotes equals just the literal name *.c, while
// the bare word is a pattern. Sizes such as 2999999999 and times such as 2300000000 exceed
// 2147483647, so these rows would fail if a value were narrowed to 32 bits.
const EvalCase kEvalCases[] = {
    {"name == *", {".hidden", 0, 0}, true},
    {"name == *", {"x", 0, 0}, true},
    {"name != *.o", {"main.o", 0, 0}, false},
    {"name != *.o", {"main.c", 0, 0}, true},
    {"name == \"Makefile\"", {"Makefile", 0, 0}, true},
    {"name == \"Makefile\"", {"Makefile.in", 0, 0}, false},
    {"name == \"*.c\"", {"x.c", 0, 0}, false},
    {"name == \"*.c\"", {"*.c", 0, 0}, true},
    {"name >= \"m\"", {"zeta", 0, 0}, true},
    {"name >= \"m\"", {"Zeta", 0, 0}, false},
    {"name >= \"m\"", {"m", 0, 0}, true},
    {"name > \"m\"", {"m", 0, 0}, false},
    {"name < \"m\"", {"\xc3\xa9t\xc3\xa9", 0, 0}, false},  // bytes compare as unsigned
    {"name <= \"m\"", {"a", 0, 0}, true},
    {"name != \"m\"", {"a", 0, 0}, true},
    {"size > 0", {"f", 10, 0}, true},
    {"size > 0", {"f", 0, 0}, false},
    {"size < 3000000000", {"f", 2999999999LL, 0}, true},
    {"size >= 5000000000", {"f", 5000000000LL, 0}, true},
    {"size <= 10", {"f", 10, 0}, true},
    {"size == 10", {"f", 10, 0}, true},
    {"size != 10", {"f", 10, 0}, false},
    {"last_modified > 100", {"f", 0, 100}, false},  // strictly after
    {"last_modified > 100", {"f", 0, 101}, true},
    {"last_modified >= 100", {"f", 0, 100}, true},
    {"last_modified > 100", {"f", 0, 2300000000LL}, true},  // after 2038 too
    {"last_modified < 100", {"f", 0, -5}, true},
    {"name == *.c && size > 5", {"a.c", 6, 0}, true},
    {"name == *.c && size > 5", {"a.c", 5, 0}, false},
    {"name == *.c || size > 5", {"a.h", 6, 0}, true},
    {"name == *.c || size > 5", {"a.h", 5, 0}, false},
    // a && b || c is a && (b || c): false when a is false although c holds.
    {"name == *.c && size > 5 || last_modified > 0", {"a.h", 0, 9}, false},
    {"(name == *.c && size > 5) || last_modified > 0", {"a.h", 0, 9}, true},
    {"name == []x]", {"]", 0, 0}, false},  // malformed patterns match nothing
    {"name != []x]", {"]", 0, 0}, true},
};

TEST(GQueryEvaluate, Table) {
  for (const EvalCase& c : kEvalCases) {
    GQuery query;
    // This has to be an ASSERT: a query that failed to compile selects nothing, so rows expecting
    // false would otherwise pass for the wrong reason.
    ASSERT_EQ(query.Compile(c.predicate), 0) << c.predicate;
    EXPECT_EQ(query.Evaluate(c.facts), c.selected) << c.predicate << " on " << c.facts.name;
  }
}

TEST(GQueryEvaluate, FailedOrEmptyQuerySelectsNothing) {
  GQuery never_compiled;
  EXPECT_FALSE(never_compiled.Evaluate({"x", 1, 1}));
  GQuery failed;
  testing::internal::CaptureStderr();
  // The failed compile has already emitted (2,EQ,x), which would match the node "x" below. The
  // false answer shows that the leftover program is not used.
  ASSERT_EQ(failed.Compile("name == x &&"), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(failed.Evaluate({"x", 1, 1}));
}

// The Add calls can build programs that the grammar could not produce, so Evaluate() has to cope
// with a missing operand by itself.
TEST(GQueryEvaluate, HandBuiltProgramsAreBoundsChecked) {
  GQuery query;
  query.AddBoolOp(QUERY_AND);  // pops two values from an empty stack
  EXPECT_FALSE(query.Evaluate({"x", 1, 1}));
  // A program in correct postfix order runs without any Compile() call. The false answer of a
  // never compiled query thus comes from its empty program.
  GQuery built;
  built.AddCmpNameAndRegex("x*", QUERY_EQ);
  built.AddCmpSizeAndNumber(0, QUERY_GT);
  built.AddBoolOp(QUERY_AND);
  EXPECT_TRUE(built.Evaluate({"xy", 1, 1}));
  // The name still matches, but size 0 is not above 0, so the AND yields false.
  EXPECT_FALSE(built.Evaluate({"xy", 0, 1}));
}

TEST(GQuery, FilterDirectoriesAreCopiedInOrder) {
  GQuery query;
  std::string path = "/Work/src";
  EXPECT_EQ(query.AddFilterDirectory(path.c_str()), B_OK);
  // Changing the caller's string after the call would alter the first entry if the query had kept
  // the pointer.
  path = "changed";
  query.AddFilterDirectory("/Work/doc");
  // A null path is stored as an empty entry and not skipped, hence the size of 3 below.
  query.AddFilterDirectory(nullptr);
  ASSERT_EQ(query.FilterDirectories().size(), 3u);
  EXPECT_EQ(query.FilterDirectories()[0], "/Work/src");
  EXPECT_EQ(query.FilterDirectories()[1], "/Work/doc");
  EXPECT_EQ(query.FilterDirectories()[2], "");
}

}  // namespace
