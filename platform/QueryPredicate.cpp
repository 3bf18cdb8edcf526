/*
 * Turns predicate text into a postfix program and runs that program against one node at a time.
 * SetTo hands the text to PredicateCompiler, which pulls tokens from the scanner, lets
 * make_comparison turn three of them into an instruction, and holds operators back on a stack of
 * parenthesis levels until a level closes. Evaluate then calls Run in up to three stages, name,
 * status and attributes, and stops as soon as the three-valued result is decided. The stages share
 * the scratch stack stack_, which Run clears at its start.
 */
#include "platform/QueryPredicate.h"

#include <cstring>

#include "platform/QueryScanner.h"
#include "platform/TypeConstants.h"
#include "platform/Wildcard.h"

namespace {

// Parentheses may nest this deep (as deep as the selector's parser allows).
constexpr size_t kMaxNesting = 10000;

typedef QueryPredicate::Instruction Instruction;

bool is_comparison(int code) {
  return code == QUERY_LT || code == QUERY_GT || code == QUERY_LE || code == QUERY_GE ||
         code == QUERY_EQ || code == QUERY_NE;
}

// Wildcard patterns either match or do not, so they have no order: `name < *.c` is refused through
// this test.
bool is_equality(int op) { return op == QUERY_EQ || op == QUERY_NE; }

Instruction comparison(QueryPredicate::Kind kind, int op, const std::string& attribute,
                       const std::string& text, int64 number) {
  Instruction instruction;
  instruction.kind = kind;
  instruction.op = op;
  instruction.attribute = attribute;
  instruction.text = text;
  instruction.number = number;
  return instruction;
}

// Turns `left op right` into an instruction. The selector's forms keep their
// meaning; a word that is not compared with `name` names an attribute.
bool make_comparison(const QueryToken& left, int op, const QueryToken& right, Instruction* result) {
  // op is whatever token stood second, so a text such as `name` or `name = a` is turned away here.
  if (!is_comparison(op)) return false;
  // Instructions keep the property on the left and the constant on the right. `1000 < size` is
  // therefore stored as size > 1000, with the operator mirrored rather than negated.
  const int mirrored = mirror_query_operator(op);
  const std::string none;
  switch (left.code) {
    case QUERY_NAME:
      if (right.code == QUERY_STRING) {
        *result = comparison(QueryPredicate::kNameString, op, none, right.text, 0);
        return true;
      }
      // A bare word is a pattern while a quoted string is literal: `name == *.c` matches by
      // wildcard, `name == "*.c"` matches just the name with the star in it.
      if (right.code == QUERY_WORD && is_equality(op)) {
        *result = comparison(QueryPredicate::kNamePattern, op, none, right.text, 0);
        return true;
      }
      return false;
    case QUERY_STRING:
      if (right.code == QUERY_NAME) {
        *result = comparison(QueryPredicate::kNameString, mirrored, none, left.text, 0);
        return true;
      }
      if (right.code == QUERY_WORD) {
        *result = comparison(QueryPredicate::kAttributeString, mirrored, right.text, left.text, 0);
        return true;
      }
      return false;
    case QUERY_WORD:
      // This must be tested before the attribute forms, or `*.o == name` would have no meaning.
      // The operator needs no mirroring because == and != read the same both ways.
      if (right.code == QUERY_NAME && is_equality(op)) {
        *result = comparison(QueryPredicate::kNamePattern, op, none, left.text, 0);
        return true;
      }
      if (right.code == QUERY_STRING) {
        *result = comparison(QueryPredicate::kAttributeString, op, left.text, right.text, 0);
        return true;
      }
      if (right.code == QUERY_WORD && is_equality(op)) {
        *result = comparison(QueryPredicate::kAttributePattern, op, left.text, right.text, 0);
        return true;
      }
      if (right.code == QUERY_NUMBER) {
        *result = comparison(QueryPredicate::kAttributeNumber, op, left.text, none, right.number);
        return true;
      }
      return false;
    case QUERY_SIZE:
    case QUERY_LAST_MODIFIED:
      if (right.code != QUERY_NUMBER) return false;
      *result =
          comparison(left.code == QUERY_SIZE ? QueryPredicate::kSize : QueryPredicate::kModified,
                     op, none, none, right.number);
      return true;
    case QUERY_NUMBER:
      if (right.code == QUERY_SIZE || right.code == QUERY_LAST_MODIFIED) {
        *result =
            comparison(right.code == QUERY_SIZE ? QueryPredicate::kSize : QueryPredicate::kModified,
                       mirrored, none, none, left.number);
        return true;
      }
      if (right.code == QUERY_WORD) {
        *result =
            comparison(QueryPredicate::kAttributeNumber, mirrored, right.text, none, left.number);
        return true;
      }
      return false;
    default:
      return false;
  }
}

// Reads a predicate into postfix order. && and || are equal in precedence
// and group to the right, so the operators of one parenthesis level are
// emitted last first when the level closes; `!` applies to the comparison
// or parenthesis that follows it.
class PredicateCompiler {
 public:
  // Keeps a pointer into the text without copying it, so the text must outlive the compiler.
  explicit PredicateCompiler(const char* text) : cursor_(text) {}

  // Alternates between one operand and the operator after it until the text ends. On failure
  // program may hold part of the output, so the caller must discard it.
  bool Compile(std::vector<Instruction>* program) {
    program_ = program;
    // The base level stands for the text outside parentheses. It lets CloseLevel emit the
    // outermost operators the same way as those inside a parenthesis.
    levels_.push_back(Level());
    for (;;) {
      if (!ReadOperand()) return false;
      int code = ReadOperators();
      if (code == QUERY_END) return true;
      // Also catches QUERY_BAD_CHARACTER from ReadOperators, and a stray word as in `a == b c`.
      if (code != QUERY_AND && code != QUERY_OR) return false;
      levels_.back().operators.push_back(code);
    }
  }

 private:
  struct Level {
    std::vector<int> operators;  // && and || in the order written
    int negations = 0;           // `!` written before the level's parenthesis
  };

  int Next(QueryToken* token) {
    return token->code = scan_query_token(&cursor_, token, QueryDialect::kPlatform);
  }

  void Emit(QueryPredicate::Kind kind) {
    Instruction instruction;
    instruction.kind = kind;
    program_->push_back(instruction);
  }

  void EmitNegations(int count) {
    for (int i = 0; i < count; i++) Emit(QueryPredicate::kNot);
  }

  // Emits the level's operators in reverse, which is what groups them to the right. For `size > 1
  // || size > 2 && size > 3` the three comparisons are already out, then && and || follow, giving
  // a || (b && c). `a && b || c` likewise becomes a && (b || c), unlike in C.
  void CloseLevel() {
    Level& level = levels_.back();
    for (auto op = level.operators.rbegin(); op != level.operators.rend(); ++op) {
      Emit(*op == QUERY_AND ? QueryPredicate::kAnd : QueryPredicate::kOr);
    }
    // The count is copied first because pop_back destroys the level that the reference names. The
    // negations come after the operators so that they apply to the whole parenthesis.
    int negations = level.negations;
    levels_.pop_back();
    EmitNegations(negations);
  }

  // Reads negations and opening parentheses up to a comparison, and the
  // comparison.
  bool ReadOperand() {
    int negations = 0;
    for (;;) {
      QueryToken token;
      int code = Next(&token);
      if (code == QUERY_NOT) {
        negations++;
        continue;
      }
      if (code == QUERY_LPAREN) {
        // The base level counts too, so 9999 parentheses can be open at once. Levels live in a
        // vector rather than in recursive calls, so depth does not use up the call stack.
        if (levels_.size() >= kMaxNesting) return false;
        levels_.push_back(Level());
        // The `!` signs read so far belong to this parenthesis and wait in its level. The count
        // restarts at zero so that the first comparison inside is not negated as well.
        levels_.back().negations = negations;
        negations = 0;
        continue;
      }
      QueryToken op, right;
      Next(&op);
      Next(&right);
      Instruction instruction;
      if (!make_comparison(token, op.code, right, &instruction)) return false;
      program_->push_back(std::move(instruction));
      EmitNegations(negations);
      return true;
    }
  }

  // After an operand: closes parentheses; returns the next token that is not
  // a closing parenthesis (QUERY_END once the text is complete), or
  // QUERY_BAD_CHARACTER for a parenthesis that does not fit.
  int ReadOperators() {
    for (;;) {
      QueryToken token;
      int code = Next(&token);
      if (code == QUERY_RPAREN) {
        // Only the base level is left, so this parenthesis closes nothing.
        if (levels_.size() == 1) return QUERY_BAD_CHARACTER;
        CloseLevel();
        continue;
      }
      if (code == QUERY_END) {
        // More than the base level means that a parenthesis was never closed.
        if (levels_.size() != 1) return QUERY_BAD_CHARACTER;
        CloseLevel();
        return QUERY_END;
      }
      return code;
    }
  }

  const char* cursor_;
  std::vector<Instruction>* program_ = nullptr;
  std::vector<Level> levels_;
};

bool is_text_type(type_code type) {
  return type == B_STRING_TYPE || type == B_MIME_STRING_TYPE || type == B_RAW_TYPE;
}

// A text attribute's value is its bytes up to the first NUL (strings are
// usually stored with their terminator).
std::string attribute_text(const std::string& value) {
  // Seven stored bytes "Sunset" plus NUL give the six-letter text. strnlen keeps the search inside
  // the value when it has no NUL.
  return value.substr(0, strnlen(value.data(), value.size()));
}

// An attribute's value as a number, when it has one.
struct AttributeNumber {
  // Tells which of the two fields below holds the value: integer when true, real when false.
  bool integral = true;
  // Wide enough for the full range of both int64 and uint64, so a large unsigned value does not
  // turn negative.
  __int128 integer = 0;
  double real = 0;
};

// The stored length must equal the type's size exactly; a two-byte value marked as int32 is no
// number. memcpy is used because the bytes need not be aligned for T.
template <typename T>
bool read_value(const std::string& value, T* result) {
  if (value.size() != sizeof(T)) return false;
  memcpy(result, value.data(), sizeof(T));
  return true;
}

// Reads at the attribute's own width and signedness and widens afterwards, so an int8 of -3 stays
// -3.
template <typename T>
bool read_integer(const std::string& value, AttributeNumber* number) {
  T integer;
  if (!read_value(value, &integer)) return false;
  number->integer = integer;
  return true;
}

// Decimal text such as other programs store in xattrs ("5", "-12").
bool read_decimal(const std::string& text, AttributeNumber* number) {
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && text[at] == '-') {
    negative = true;
    at++;
  }
  // Refuses an empty text and a lone minus sign. Nineteen digits at most keep the sum far inside
  // __int128; leading zeros count towards the limit.
  if (at == text.size() || text.size() - at > 19) return false;
  __int128 value = 0;
  for (; at < text.size(); at++) {
    if (text[at] < '0' || text[at] > '9') return false;
    value = value * 10 + (text[at] - '0');
  }
  number->integer = negative ? -value : value;
  return true;
}

bool read_number(type_code type, const std::string& value, AttributeNumber* number) {
  switch (type) {
    case B_INT8_TYPE:
      return read_integer<int8>(value, number);
    case B_UINT8_TYPE:
    case B_BOOL_TYPE:
      return read_integer<uint8>(value, number);
    case B_INT16_TYPE:
      return read_integer<int16>(value, number);
    case B_UINT16_TYPE:
      return read_integer<uint16>(value, number);
    case B_INT32_TYPE:
      return read_integer<int32>(value, number);
    case B_UINT32_TYPE:
      return read_integer<uint32>(value, number);
    case B_INT64_TYPE:
    case B_OFF_T_TYPE:
    case B_SSIZE_T_TYPE:
      return read_integer<int64>(value, number);
    case B_UINT64_TYPE:
    case B_SIZE_T_TYPE:
      return read_integer<uint64>(value, number);
    case B_TIME_TYPE:
      // Times may be stored in four or eight bytes. Any other length goes to the int64 reader,
      // which refuses it.
      return value.size() == 4 ? read_integer<int32>(value, number)
                               : read_integer<int64>(value, number);
    case B_FLOAT_TYPE: {
      float real;
      if (!read_value(value, &real)) return false;
      number->integral = false;
      number->real = real;
      return true;
    }
    case B_DOUBLE_TYPE:
      number->integral = false;
      return read_value(value, &number->real);
    default:
      // Text types count as numbers when the whole text is decimal, so a raw "4" satisfies `== 4`.
      return is_text_type(type) && read_decimal(attribute_text(value), number);
  }
}

// A missing attribute or one of an unsuitable type makes the comparison false whatever the
// operator, != included. Thus `missing != 0` is false while `!(missing == 0)` is true.
bool evaluate_attribute(const Instruction& instruction, QueryCandidate& candidate) {
  type_code type = 0;
  std::string value;
  if (!candidate.ReadAttribute(instruction.attribute.c_str(), &type, &value)) return false;
  switch (instruction.kind) {
    case QueryPredicate::kAttributeString:
      if (!is_text_type(type)) return false;
      // strcmp's sign is compared with 0 under the same operator: "Sunset" against "A" is
      // positive, so `title > "A"` holds. The order is by bytes and case matters.
      return compare_by_operator(strcmp(attribute_text(value).c_str(), instruction.text.c_str()), 0,
                                 instruction.op);
    case QueryPredicate::kAttributePattern: {
      if (!is_text_type(type)) return false;
      bool matched = match(instruction.text.c_str(), attribute_text(value).c_str());
      return instruction.op == QUERY_NE ? !matched : matched;
    }
    case QueryPredicate::kAttributeNumber: {
      AttributeNumber number;
      if (!read_number(type, value, &number)) return false;
      if (number.integral) {
        // Both sides are compared as __int128; narrowing to int64 would break values above its
        // maximum.
        return compare_by_operator<__int128>(number.integer, instruction.number, instruction.op);
      }
      return compare_by_operator<double>(number.real, static_cast<double>(instruction.number),
                                         instruction.op);
    }
    default:
      return false;
  }
}

}  // namespace

status_t QueryPredicate::SetTo(const char* text) {
  // Clearing first means a refused text leaves the predicate empty instead of keeping the previous
  // one. For the same reason text must not point into this object's own Text().
  Unset();
  if (text == nullptr) return B_BAD_VALUE;
  // Compiled into a local, so a half-built program is dropped with it when parsing fails.
  std::vector<Instruction> program;
  PredicateCompiler compiler(text);
  if (!compiler.Compile(&program)) return B_BAD_VALUE;
  text_ = text;
  program_ = std::move(program);
  return B_OK;
}

void QueryPredicate::Unset() {
  text_.clear();
  program_.clear();
}

bool QueryPredicate::NamesAttributes() const {
  for (const Instruction& instruction : program_) {
    if (instruction.kind == kAttributeString || instruction.kind == kAttributePattern ||
        instruction.kind == kAttributeNumber) {
      return true;
    }
  }
  return false;
}

// Each stage supplies more data, and a result decided earlier cannot change later. For photo.jpg,
// `name == *.png && size > 5` is false from the name alone, while `name == *.jpg && rating > 3`
// stays unknown until the third run reads the attribute.
bool QueryPredicate::Evaluate(QueryCandidate& candidate) const {
  constexpr int8 kTrue = 1;
  constexpr int8 kUnknown = 2;
  if (program_.empty()) return false;
  // The zeros are placeholders; at this stage Run does not look at size or modified.
  int8 byName = Run(candidate, kNameOnly, 0, 0);
  if (byName == 0) return false;
  // A match by name still needs proof that the node is there, either from KnownReachable or from
  // the GetStat below.
  if (byName == kTrue && candidate.KnownReachable()) return true;
  int64 size = 0;
  int64 modified = 0;
  if (!candidate.GetStat(&size, &modified)) return false;
  int8 byStat = byName == kTrue ? kTrue : Run(candidate, kWithStat, size, modified);
  if (byStat != kUnknown) return byStat == kTrue;
  return Run(candidate, kFull, size, modified) == kTrue;
}

// Works through the whole program without short-circuiting, so at kFull each attribute comparison
// reads its attribute. That is why Evaluate tries the cheaper stages first.
int8 QueryPredicate::Run(QueryCandidate& candidate, Stage stage, int64 size, int64 modified) const {
  // These values must agree with those in Evaluate, and with bool's 0 and 1, since comparison
  // results are stored directly.
  constexpr int8 kFalse = 0;
  constexpr int8 kTrue = 1;
  constexpr int8 kUnknown = 2;
  const char* name = candidate.Name();
  if (name == nullptr) name = "";
  // Clearing keeps the vector's capacity, so later nodes can reuse the memory.
  stack_.clear();
  stack_.reserve(program_.size());
  for (const Instruction& instruction : program_) {
    int8 value = kFalse;
    switch (instruction.kind) {
      case kNameString:
        value = compare_by_operator(strcmp(name, instruction.text.c_str()), 0, instruction.op);
        break;
      case kNamePattern: {
        bool matched = match(instruction.text.c_str(), name);
        value = instruction.op == QUERY_NE ? !matched : matched;
        break;
      }
      case kSize:
        value = stage == kNameOnly
                    ? kUnknown
                    : compare_by_operator<int64>(size, instruction.number, instruction.op);
        break;
      case kModified:
        value = stage == kNameOnly
                    ? kUnknown
                    : compare_by_operator<int64>(modified, instruction.number, instruction.op);
        break;
      case kAttributeString:
      case kAttributePattern:
      case kAttributeNumber:
        value = stage != kFull ? kUnknown : evaluate_attribute(instruction, candidate);
        break;
      case kNot:
        if (stack_.empty()) return kFalse;
        // Unknown must stay unknown: a plain ! would turn its 2 into false and settle the result
        // too early.
        value = stack_.back() == kUnknown ? kUnknown : !stack_.back();
        stack_.pop_back();
        break;
      case kAnd:
      case kOr: {
        if (stack_.size() < 2) return kFalse;
        int8 a = stack_.back();
        stack_.pop_back();
        int8 b = stack_.back();
        stack_.pop_back();
        if (instruction.kind == kAnd) {
          // One false operand decides && even when the other is unknown; this lets the name rule
          // out a node early.
          value = (a == kFalse || b == kFalse) ? kFalse
                  : (a == kTrue && b == kTrue) ? kTrue
                                               : kUnknown;
        } else {
          // The counterpart for ||: one true operand is enough, whatever the unknown one turns out
          // to be.
          value = (a == kTrue || b == kTrue)     ? kTrue
                  : (a == kFalse && b == kFalse) ? kFalse
                                                 : kUnknown;
        }
        break;
      }
    }
    stack_.push_back(value);
  }
  // A compiled program leaves exactly one value, the result.
  return stack_.empty() ? kFalse : stack_.back();
}
