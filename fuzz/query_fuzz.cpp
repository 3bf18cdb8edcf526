// Fuzz target: a platform query's predicate (the text up to its first zero
// byte), set on a query the way a selector's query is made, then evaluated
// against nodes with and without attributes of every kind. A predicate that
// is accepted is given back as it was set.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzScratch.h"
#include "platform/Query.h"
#include "platform/QueryPredicate.h"
#include "platform/TypeConstants.h"

namespace {

struct Attribute {
  const char* name;
  type_code type;
  std::string value;
};

std::string Bytes(const void* data, size_t size) {
  return std::string(static_cast<const char*>(data), size);
}

const int32 kRating = 4;
const double kScore = 2.5;

// A stand-in node: a name, a status (or none), and attributes.
class StandInNode : public QueryCandidate {
 public:
  StandInNode(const char* name, bool statKnown, std::vector<Attribute> attributes)
      : name_(name), statKnown_(statKnown), attributes_(std::move(attributes)) {}
  const char* Name() override { return name_; }
  bool GetStat(int64* size, int64* modified) override {
    *size = 1000;
    *modified = 946684800;
    return statKnown_;
  }
  bool ReadAttribute(const char* name, type_code* type, std::string* value) override {
    for (const Attribute& attribute : attributes_) {
      if (strcmp(attribute.name, name) != 0) continue;
      *type = attribute.type;
      *value = attribute.value;
      return true;
    }
    return false;
  }

 private:
  const char* name_;
  bool statKnown_;
  std::vector<Attribute> attributes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(text.find('\0') == std::string::npos ? size : text.find('\0'));

  BQuery query;
  status_t status = query.SetPredicate(text.c_str());
  if (status != B_OK && status != B_BAD_VALUE) abort();
  if (status == B_OK) {
    std::vector<char> given(query.PredicateLength() + 1);
    if (query.GetPredicate(given.data(), given.size()) != B_OK || text != given.data()) abort();
  }

  QueryPredicate predicate;
  if (predicate.SetTo(text.c_str()) != status) abort();
  if (status != B_OK) return 0;
  std::vector<StandInNode> nodes = {
      StandInNode("notes.txt", true,
                  {{"BEOS:TYPE", B_MIME_STRING_TYPE, Bytes("text/plain", 11)},
                   {"rating", B_INT32_TYPE, Bytes(&kRating, sizeof(kRating))},
                   {"score", B_DOUBLE_TYPE, Bytes(&kScore, sizeof(kScore))},
                   {"count", B_STRING_TYPE, Bytes("-17", 4)},
                   {"blob", B_RAW_TYPE, Bytes("\x00\x01\xff", 3)},
                   {"short", B_INT32_TYPE, Bytes("\x01", 1)}}),
      StandInNode("", true, {}),
      StandInNode("unreachable", false, {{"rating", B_STRING_TYPE, Bytes("4", 2)}}),
  };
  for (StandInNode& node : nodes) predicate.Evaluate(node);
  return 0;
}
