// Fuzz target: a selector's predicate (the text up to its first zero byte)
// compiled by the system's own compiler and evaluated, as the backup does on
// volumes without a platform query, against nodes of every kind of name,
// size and time. A predicate that compiles means the same to the platform
// query, which must accept it too.
#include <cstdlib>
#include <string>

#include "fuzz/FuzzScratch.h"
#include "platform/QueryPredicate.h"
#include "selection/GQuery.h"

namespace {

const NodeFacts kNodes[] = {
    {"", 0, 0},
    {"a", 1, 1},
    {"notes.txt", 1000, 946684800},
    {"Makefile", 4096, -1},
    {"*.c", -1, 2147483647},
    {"\xff\xfe name with spaces", 9223372036854775807LL, -9223372036854775807LL - 1},
    {".hidden", 65536, 1700000000},
};

// A node as the platform query sees it: these facts and no attributes.
class FactsCandidate : public QueryCandidate {
 public:
  explicit FactsCandidate(const NodeFacts& facts) : facts_(facts) {}
  const char* Name() override { return facts_.name; }
  bool GetStat(int64* size, int64* modified) override {
    *size = facts_.size;
    *modified = facts_.modified;
    return true;
  }
  bool ReadAttribute(const char*, type_code*, std::string*) override { return false; }

 private:
  NodeFacts facts_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string predicate(reinterpret_cast<const char*>(data), size);
  predicate.resize(predicate.find('\0') == std::string::npos ? size : predicate.find('\0'));
  GQuery query;
  int result = query.Compile(predicate.c_str());
  if (result < -1 || result > 2) abort();
  if (result != 0) return 0;
  QueryPredicate platform;
  if (platform.SetTo(predicate.c_str()) != B_OK || platform.NamesAttributes()) abort();
  for (const NodeFacts& node : kNodes) {
    FactsCandidate candidate(node);
    if (query.Evaluate(node) != platform.Evaluate(candidate)) abort();
  }
  return 0;
}
