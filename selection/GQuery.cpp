/*
 * Turns a predicate's text into postfix instructions and runs them on a small value stack to
 * decide which nodes are selected. Compile hands the text to the parser, whose actions append to
 * program_; during a walk a name-only evaluation screens the entries, and the full one runs on a
 * node's own status where the name does not settle it. A query must be compiled and bound to a
 * volume before GetNextEntry, while Compare needs only the compile. A nonzero status_ or an empty
 * program_ selects nothing.
 */
#include "selection/GQuery.h"

#include <cstdlib>
#include <cstring>

#include "platform/ChangeCutoff.h"
#include "platform/Entry.h"
#include "platform/Path.h"
#include "platform/QueryScanner.h"
#include "platform/Volume.h"
#include "platform/Wildcard.h"
#include "selection/QueryParser.h"

GQuery::~GQuery() {
  ClearProgram();
  free(source_);
}

void GQuery::ClearProgram() {
  // Only the two name opcodes own a string; in the others the same union holds a number, which
  // free would take for an address.
  for (QueryInst& instruction : program_) {
    if (instruction.opcode == QUERY_INST_NAME_STRING ||
        instruction.opcode == QUERY_INST_NAME_PATTERN) {
      free(instruction.operand.string);
    }
  }
  program_.clear();
}

int GQuery::Compile(const char* predicate) {
  if (predicate == nullptr) predicate = "";
  char* copy = strdup(predicate);
  if (copy == nullptr) return -1;
  // Compiling again starts from an empty program.
  free(source_);
  source_ = copy;
  ClearProgram();

  // parse_buf and yyquery are shared by the whole process, so the lock is held from setting them
  // until they are reset; otherwise another query's instructions could land in this program.
  std::lock_guard<std::mutex> lock(compile_lock());
  parse_buf = source_;
  yyquery = this;
  status_ = yyparse();
  yyquery = nullptr;
  parse_buf = "";
  return status_;
}

status_t GQuery::AddInstruction(int32 opcode, int op, const char* string, int64 number) {
  QueryInst instruction;
  instruction.opcode = opcode;
  instruction.op = op;
  if (opcode == QUERY_INST_NAME_STRING || opcode == QUERY_INST_NAME_PATTERN) {
    instruction.operand.string = strdup(string != nullptr ? string : "");
    if (instruction.operand.string == nullptr) return B_NO_MEMORY;
  } else {
    instruction.operand.number = number;
  }
  // The program takes over the string pointer with this plain copy; QueryInst frees nothing
  // itself, so ClearProgram is what releases it.
  program_.push_back(instruction);
  return B_OK;
}

status_t GQuery::AddCmpNameAndString(const char* string, int op) {
  return AddInstruction(QUERY_INST_NAME_STRING, op, string, 0);
}

status_t GQuery::AddCmpNameAndRegex(const char* pattern, int op) {
  return AddInstruction(QUERY_INST_NAME_PATTERN, op, pattern, 0);
}

status_t GQuery::AddCmpSizeAndNumber(int64 number, int op) {
  return AddInstruction(QUERY_INST_SIZE, op, nullptr, number);
}

status_t GQuery::AddCmpLastModifiedAndNumber(int64 number, int op) {
  return AddInstruction(QUERY_INST_MODIFIED, op, nullptr, number);
}

status_t GQuery::AddBoolOp(int op) { return AddInstruction(QUERY_INST_BOOLEAN, op, nullptr, 0); }

status_t GQuery::AddFilterDirectory(const char* path) {
  filterDirectories_.emplace_back(path != nullptr ? path : "");
  return B_OK;
}

void GQuery::SetVolume(BVolume* volume) {
  volume_ = volume;
  started_ = false;
  walk_.Stop();
}

status_t GQuery::GetNextEntry(BEntry* entry) {
  if (entry == nullptr) return B_BAD_VALUE;
  if (!started_) {
    if (volume_ == nullptr || volume_->InitCheck() != B_OK || status_ != 0 || program_.empty()) {
      return B_NO_INIT;
    }
    // Set only after the checks, so a call refused with B_NO_INIT can be repeated once a volume is
    // bound.
    started_ = true;
    if (filterDirectories_.empty()) {
      walk_.StartAtRoot(volume_->Device());
    } else {
      walk_.StartAt(volume_->Device(), filterDirectories_);
    }
  }
  for (;;) {
    status_t status = walk_.Next();
    if (status != B_OK) return status;
    if (SelectsCurrentEntry()) return walk_.GetEntry(entry);
  }
}

bool GQuery::SelectsCurrentEntry() {
  NodeFacts facts;
  facts.name = walk_.Name();
  // Most predicates are decided by the name alone; the node is looked at
  // only when they are not, when there is a cut-off, or when it might not
  // be reachable.
  int32 byName = EvaluateProgram(facts, false);
  if (byName == 0) return false;
  if (byName == 1 && changedSince_ == 0 && walk_.KnownReachable()) return true;
  struct stat st;
  if (walk_.GetOwnStat(&st) != B_OK) return false;
  return Selects(facts.name, st);
}

bool GQuery::Compare(BPath* path) {
  if (path == nullptr || path->Path() == nullptr) return false;
  BEntry node(path->Path());
  struct stat st;
  if (node.GetStat(&st) != B_OK) return false;
  return Selects(path->Leaf(), st);
}

bool GQuery::Selects(const char* name, const struct stat& st) {
  NodeFacts facts;
  facts.name = name;
  facts.size = st.st_size;
  facts.modified = st.st_mtime;
  return Evaluate(facts) && changed_at_or_after(st, changedSince_);
}

bool GQuery::Evaluate(const NodeFacts& facts) { return EvaluateProgram(facts, true) == 1; }

int32 GQuery::EvaluateProgram(const NodeFacts& facts, bool statKnown) {
  constexpr int32 kFalse = 0;
  constexpr int32 kTrue = 1;
  constexpr int32 kUnknown = 2;
  if (status_ != 0 || program_.empty()) return kFalse;
  const char* name = facts.name != nullptr ? facts.name : "";
  evalStack_.clear();
  // An instruction pushes at most one value, so the stack never outgrows this. As a member it
  // keeps its memory between entries, which also means one query must not be evaluated by two
  // threads at once.
  evalStack_.reserve(program_.size());
  for (const QueryInst& instruction : program_) {
    int32 value = kFalse;
    switch (instruction.opcode) {
      case QUERY_INST_NAME_STRING: {
        // With name >= "m", main.c compares above m and passes; Makefile compares below it, since
        // M is 77 and m is 109.
        int order = strcmp(name, instruction.operand.string);  // bytes as unsigned
        value = compare_by_operator(order, 0, instruction.op);
        break;
      }
      case QUERY_INST_NAME_PATTERN: {
        bool matched = match(instruction.operand.string, name);
        value = instruction.op == QUERY_NE ? !matched : matched;
        break;
      }
      case QUERY_INST_SIZE:
        value = !statKnown ? kUnknown
                           : compare_by_operator<int64>(facts.size, instruction.operand.number,
                                                        instruction.op);
        break;
      case QUERY_INST_MODIFIED:
        value = !statKnown ? kUnknown
                           : compare_by_operator<int64>(facts.modified, instruction.operand.number,
                                                        instruction.op);
        break;
      case QUERY_INST_BOOLEAN: {
        if (evalStack_.size() < 2) return kFalse;  // not a program the parser makes
        int32 a = evalStack_.back();
        evalStack_.pop_back();
        int32 b = evalStack_.back();
        evalStack_.pop_back();
        if (instruction.op == QUERY_AND) {
          // A false operand settles && and a true one settles || even when the other is unknown: 0
          // and 2 give 0 for &&, while 1 and 2 give 2 for && but 1 for ||.
          value = (a == kFalse || b == kFalse) ? kFalse
                  : (a == kTrue && b == kTrue) ? kTrue
                                               : kUnknown;
        } else {
          value = (a == kTrue || b == kTrue)     ? kTrue
                  : (a == kFalse && b == kFalse) ? kFalse
                                                 : kUnknown;
        }
        break;
      }
      default:
        return kFalse;
    }
    evalStack_.push_back(value);
  }
  return evalStack_.empty() ? kFalse : evalStack_.back();
}
