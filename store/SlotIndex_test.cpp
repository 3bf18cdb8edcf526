/*
 * Applies the same random operations to the index and to a simple model, then compares the
 * contents digest by digest.
 */
#include "store/SlotIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

std::multiset<int64> SlotsOf(const SlotIndex& index, uint64 digest) {
  std::multiset<int64> slots;
  index.ForEach(digest, [&](int64 slot) { slots.insert(slot); });
  return slots;
}

// Random inserts and removals, with few distinct digests (so that probe
// chains collide and wrap) and digests whose low bits agree, against a
// multimap.
TEST(SlotIndexTest, BehavesLikeAMultimap) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937_64 random(7);
  SlotIndex index;
  std::map<uint64, std::multiset<int64>> model;
  std::vector<uint64> digests;
  // The even entries have 40 zero low bits, so they spread only if the high bits are folded in.
  for (int i = 0; i < 300; i++) digests.push_back(i % 2 ? random() : uint64(i) << 40);
  for (int step = 0; step < 60000; step++) {
    uint64 digest = digests[random() % digests.size()];
    int64 slot = int64(random() % 50);
    if (random() % 3 == 0) {
      // Looking up the model also creates an empty set for a new digest, so the final loop checks
      // digests without slots too.
      bool present = model[digest].count(slot) != 0;
      EXPECT_EQ(index.Remove(digest, slot), present);
      // Erases one copy through the iterator; erasing by value would drop all duplicates, while
      // Remove takes one.
      if (present) model[digest].erase(model[digest].find(slot));
    } else {
      index.Insert(digest, slot);
      model[digest].insert(slot);
    }
  }
  size_t total = 0;
  for (auto& [digest, slots] : model) {
    EXPECT_EQ(SlotsOf(index, digest), slots);
    total += slots.size();
  }
  EXPECT_EQ(index.Count(), total);
  index.Clear();
  EXPECT_EQ(index.Count(), 0u);
  EXPECT_TRUE(SlotsOf(index, digests[0]).empty());
}

}  // namespace
