#include "selection/QueryParser.h"

#include <cstdio>
#include <vector>

#include "selection/GQuery.h"

const char* parse_buf = "";
int yychar = YYEMPTY;
YYSTYPE yylval;
int yynerrs = 0;
GQuery* yyquery = nullptr;

std::mutex& compile_lock() {
  static std::mutex lock;
  return lock;
}

void yyerror(const char* message) {
  fprintf(stderr, "%s\n", message);
  fflush(stderr);
}

int yylex() {
  int token = scan_query_token(&parse_buf, &yylval, QueryDialect::kSelector);
  if (token == QUERY_BAD_STRING) yyerror("Unterminated literal string");
  return token;
}

// The parser is the LALR(1) automaton of the grammar below, written out by
// hand. Shift/reduce conflicts between `expr boolop expr .` and a following
// && or || are resolved by shifting, which makes the two operators equal in
// precedence and group to the right. A state whose only move is a reduction
// reduces without reading a look-ahead token, and a state with shifts and
// one reduction reduces on every token it cannot shift (default reductions),
// so instructions are emitted exactly when an LALR parser would emit them.
//
//   1  expr   : NAME cmpop STRING        11  expr   : expr boolop expr
//   2         | STRING cmpop NAME        12         | LPAREN expr RPAREN
//   3         | NAME EQ WORD             13-18 cmpop : LT | GT | LE | GE | EQ | NE
//   4         | NAME NE WORD             19-20 boolop: AND | OR
//   5         | WORD EQ NAME
//   6         | WORD NE NAME
//   7         | SIZE cmpop NUMBER
//   8         | NUMBER cmpop SIZE
//   9         | LAST_MODIFIED cmpop NUMBER
//  10         | NUMBER cmpop LAST_MODIFIED
namespace {

enum Nonterminal { kExpr, kCmpop, kBoolop };

constexpr int kAcceptState = 25;

struct Rule {
  int length;
  Nonterminal lhs;
};

constexpr Rule kRules[] = {
    {0, kExpr},                                                                      // unused
    {3, kExpr},   {3, kExpr},   {3, kExpr},  {3, kExpr},  {3, kExpr},                // 1-5
    {3, kExpr},   {3, kExpr},   {3, kExpr},  {3, kExpr},  {3, kExpr},                // 6-10
    {3, kExpr},   {3, kExpr},                                                        // 11-12
    {1, kCmpop},  {1, kCmpop},  {1, kCmpop}, {1, kCmpop}, {1, kCmpop}, {1, kCmpop},  // 13-18
    {1, kBoolop}, {1, kBoolop},                                                      // 19-20
};

// The shift of the start of an expression (states 0, 7 and 28).
int shift_expr_start(int token) {
  switch (token) {
    case QUERY_NAME:
      return 1;
    case QUERY_STRING:
      return 2;
    case QUERY_WORD:
      return 3;
    case QUERY_SIZE:
      return 4;
    case QUERY_NUMBER:
      return 5;
    case QUERY_LAST_MODIFIED:
      return 6;
    case QUERY_LPAREN:
      return 7;
    default:
      return -1;
  }
}

// The shift of a comparison operator; EQ and NE lead to `eq` and `ne`
// (after NAME they may also begin rules 3 and 4).
int shift_cmpop(int token, int eq, int ne) {
  switch (token) {
    case QUERY_LT:
      return 9;
    case QUERY_GT:
      return 10;
    case QUERY_LE:
      return 11;
    case QUERY_GE:
      return 12;
    case QUERY_EQ:
      return eq;
    case QUERY_NE:
      return ne;
    default:
      return -1;
  }
}

int shift_boolop(int token) {
  switch (token) {
    case QUERY_AND:
      return 26;
    case QUERY_OR:
      return 27;
    default:
      return -1;
  }
}

// Whether the state has any shift (and so reads a look-ahead token).
bool has_shifts(int state) {
  switch (state) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 13:
    case 14:
    case 15:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 28:
    case 40:
      return true;
    default:
      return false;
  }
}

int shift_target(int state, int token) {
  switch (state) {
    case 0:
    case 7:
    case 28:
      return shift_expr_start(token);
    case 1:
      return shift_cmpop(token, 13, 14);
    case 2:
    case 4:
    case 5:
    case 6:
      return shift_cmpop(token, 16, 17);
    case 3:
      return token == QUERY_EQ ? 19 : token == QUERY_NE ? 20 : -1;
    case 8:
      return token == QUERY_END ? kAcceptState : shift_boolop(token);
    case 13:
      return token == QUERY_WORD ? 29 : -1;
    case 14:
      return token == QUERY_WORD ? 30 : -1;
    case 15:
      return token == QUERY_STRING ? 31 : -1;
    case 18:
      return token == QUERY_NAME ? 32 : -1;
    case 19:
      return token == QUERY_NAME ? 33 : -1;
    case 20:
      return token == QUERY_NAME ? 34 : -1;
    case 21:
      return token == QUERY_NUMBER ? 35 : -1;
    case 22:
      return token == QUERY_SIZE ? 36 : token == QUERY_LAST_MODIFIED ? 37 : -1;
    case 23:
      return token == QUERY_NUMBER ? 38 : -1;
    case 24:
      return token == QUERY_RPAREN ? 39 : shift_boolop(token);
    case 40:
      return shift_boolop(token);
    default:
      return -1;
  }
}

// The state's reduction (0: none, a syntax error when nothing can be shifted).
int default_rule(int state) {
  switch (state) {
    case 9:
      return 13;
    case 10:
      return 14;
    case 11:
      return 15;
    case 12:
      return 16;
    case 13:
    case 16:
      return 17;
    case 14:
    case 17:
      return 18;
    case 26:
      return 19;
    case 27:
      return 20;
    case 29:
      return 3;
    case 30:
      return 4;
    case 31:
      return 1;
    case 32:
      return 2;
    case 33:
      return 5;
    case 34:
      return 6;
    case 35:
      return 7;
    case 36:
      return 8;
    case 37:
      return 10;
    case 38:
      return 9;
    case 39:
      return 12;
    case 40:
      return 11;
    default:
      return 0;
  }
}

int goto_target(int state, Nonterminal symbol) {
  switch (symbol) {
    case kExpr:
      return state == 0 ? 8 : state == 7 ? 24 : state == 28 ? 40 : -1;
    case kCmpop:
      switch (state) {
        case 1:
          return 15;
        case 2:
          return 18;
        case 4:
          return 21;
        case 5:
          return 22;
        case 6:
          return 23;
        default:
          return -1;
      }
    case kBoolop:
      return (state == 8 || state == 24 || state == 40) ? 28 : -1;
  }
  return -1;
}

// Runs the action of `rule` on the values of its right-hand side and sets
// *result to the value of its left-hand side. Fails only when an add
// operation has no memory for its copy of a string.
bool reduce_action(int rule, const YYSTYPE* values, YYSTYPE* result) {
  GQuery* query = yyquery;
  // The cmpop or boolop in the middle of rules 1-11.
  int op = kRules[rule].length == 3 ? static_cast<int>(values[1].number) : 0;
  int mirrored = mirror_query_operator(op);
  status_t added = B_OK;
  switch (rule) {
    case 1:
      added = query->AddCmpNameAndString(values[2].text.c_str(), op);
      break;
    case 2:
      added = query->AddCmpNameAndString(values[0].text.c_str(), mirrored);
      break;
    case 3:
      added = query->AddCmpNameAndRegex(values[2].text.c_str(), QUERY_EQ);
      break;
    case 4:
      added = query->AddCmpNameAndRegex(values[2].text.c_str(), QUERY_NE);
      break;
    case 5:
      added = query->AddCmpNameAndRegex(values[0].text.c_str(), QUERY_EQ);
      break;
    case 6:
      added = query->AddCmpNameAndRegex(values[0].text.c_str(), QUERY_NE);
      break;
    case 7:
      added = query->AddCmpSizeAndNumber(values[2].number, op);
      break;
    case 8:
      added = query->AddCmpSizeAndNumber(values[0].number, mirrored);
      break;
    case 9:
      added = query->AddCmpLastModifiedAndNumber(values[2].number, op);
      break;
    case 10:
      added = query->AddCmpLastModifiedAndNumber(values[0].number, mirrored);
      break;
    case 11:
      added = query->AddBoolOp(op);
      break;
    case 12:
      break;
    default:
      result->number = values[0].number;
      break;  // cmpop, boolop: the token's code
  }
  return added == B_OK;
}

class ParserStacks {
 public:
  ParserStacks() {
    states_.reserve(200);
    values_.reserve(200);
  }
  // False when the stacks are full.
  bool Push(int state, const YYSTYPE& value) {
    if (states_.size() >= static_cast<size_t>(kParserStackLimit)) return false;
    states_.push_back(state);
    values_.push_back(value);
    return true;
  }
  int Top() const { return states_.back(); }
  const YYSTYPE* Values(int count) const { return values_.data() + values_.size() - count; }
  void Pop(int count) {
    states_.resize(states_.size() - count);
    values_.resize(values_.size() - count);
  }

 private:
  std::vector<int> states_;
  std::vector<YYSTYPE> values_;
};

}  // namespace

int yyparse() {
  ParserStacks stacks;
  yychar = YYEMPTY;
  yynerrs = 0;
  stacks.Push(0, YYSTYPE());
  for (;;) {
    int state = stacks.Top();
    if (state == kAcceptState) return 0;
    if (has_shifts(state)) {
      if (yychar == YYEMPTY) yychar = yylex();
      int target = shift_target(state, yychar);
      if (target >= 0) {
        if (!stacks.Push(target, yylval)) {
          yyerror("parser stack overflow");
          return 2;
        }
        yychar = YYEMPTY;
        continue;
      }
    }
    int rule = default_rule(state);
    if (rule == 0) {
      yyerror("parse error");
      yynerrs++;
      return 1;
    }
    YYSTYPE value;
    if (!reduce_action(rule, stacks.Values(kRules[rule].length), &value)) {
      return 2;  // out of memory, like an overflow: the parse cannot go on
    }
    stacks.Pop(kRules[rule].length);
    int next = goto_target(stacks.Top(), kRules[rule].lhs);
    if (!stacks.Push(next, value)) {
      yyerror("parser stack overflow");
      return 2;
    }
  }
}
