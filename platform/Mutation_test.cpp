// The bounded child of the damage tests: a case that allocates beyond the
// bound fails as that case, in the plain build (address space) and in the
// AddressSanitizer build (heap in use) alike; cases within it pass.
#include <gtest/gtest.h>

#include <string>

#include "platform/Mutation_testutil.h"

namespace {

constexpr size_t kBound = 256u << 20;

// Allocates `bytes`, touches both ends and says nothing went wrong.
std::string AllocateAndTouch(size_t bytes) {
  std::string block(bytes, 'x');
  volatile char* ends = block.data();
  ends[0] = 'a';
  ends[bytes - 1] = 'b';
  return ends[0] == 'a' ? "" : "the block did not hold";
}

TEST(RunCasesBoundedTest, TheCaseThatAllocatesBeyondTheBoundFailsAsThatCase) {
  struct Case {
    const char* what;
    size_t bytes;
    bool passes;
  };
  const Case cases[] = {
      {"well within the bound", 16u << 20, true},
      {"one block larger than the bound", kBound + (64u << 20), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mutation::Outcome outcome = mutation::RunCasesBounded(3, kBound, [&](uint32_t number) {
      return number == 1 ? AllocateAndTouch(c.bytes) : AllocateAndTouch(4096);
    });
    EXPECT_EQ(outcome.passed, c.passes) << outcome.what;
    if (!c.passes) {
      EXPECT_EQ(outcome.failedCase, 1);
      EXPECT_EQ(outcome.what, mutation::kBeyondTheLimit);
    }
  }
}

TEST(RunCasesBoundedTest, BlocksFreedBetweenCasesDoNotCountAgainstTheBound) {
  mutation::Outcome outcome =
      mutation::RunCasesBounded(8, kBound, [&](uint32_t) { return AllocateAndTouch(kBound / 2); });
  EXPECT_TRUE(outcome.passed) << outcome.what;
}

}  // namespace
