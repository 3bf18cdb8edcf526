/*
 * Fills RestoreLists out of order, sorts them and reads them back by index. The first test checks
 * order and paths across block boundaries, the second the restored marks, which go by sorted index
 * and so are set after the sort.
 */
#include "jobs/RestoreList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

GFileEntry Place(uint32 media, int64 offset) {
  GFileEntry entry;
  entry.mediaNumber = media;
  entry.offset = offset;
  return entry;
}

// Medium order, ties in the order added, and every path whole: short ones
// packed together, one longer than a block, and enough to fill several
// blocks.
TEST(RestoreListTest, SortsIntoMediumOrderAndKeepsEveryPath) {
  struct Added {
    uint32 media;
    int64 offset;
    std::string path;
  };
  // With its slash and terminator this takes 3145730 bytes, more than a block's 1048576, so it
  // gets a block of exactly its size and "/b3", added next, must open another.
  const std::string longPath = "/" + std::string(3 << 20, 'l');
  // Two offsets need more than 32 bits: cut to 32, 9000000000 would become 410065408 and sort
  // before 5000000000, cut to 705032704.
  std::vector<Added> added = {
      {1, 10, "/d"}, {0, 500, "/b"},  {0, 5000000000LL, "/c"},     {0, 7, "/a"},
      {1, 3, "/e"},  {0, 500, "/b2"}, {0, 9000000000LL, longPath}, {0, 500, "/b3"}};
  for (int i = 0; i < 60000; i++)
    added.push_back({2, 60000 - i, "/many/" + std::string(20, 'x') + std::to_string(i)});
  RestoreList list;
  for (const Added& entry : added) list.Add(Place(entry.media, entry.offset), entry.path.c_str());
  list.SortForRestore();

  ASSERT_EQ(list.Count(), added.size());
  const std::vector<std::string> first = {"/a", "/b", "/b2", "/b3", "/c", longPath, "/e", "/d"};
  for (size_t i = 0; i < first.size(); i++) EXPECT_EQ(list.At(i).path, first[i]) << i;
  for (size_t i = first.size(); i < list.Count(); i++) {
    RestoreList::Entry entry = list.At(i);
    // Offsets fall as the number rises, so sorting reverses these: index 8 of 60008 holds number
    // 59999 at offset 1.
    int number = (int)(list.Count() - 1 - i);
    ASSERT_EQ(entry.path, "/many/" + std::string(20, 'x') + std::to_string(number)) << i;
    ASSERT_EQ(entry.offset, 60000 - number);
    ASSERT_EQ(entry.mediaNumber, 2u);
  }
}

TEST(RestoreListTest, RemembersWhichEntriesWereRestored) {
  RestoreList list;
  for (int i = 0; i < 5; i++) list.Add(Place(0, i), ("/f" + std::to_string(i)).c_str());
  list.SortForRestore();
  list.MarkRestored(1);
  list.MarkRestored(4);
  std::vector<bool> restored;
  for (size_t i = 0; i < list.Count(); i++) restored.push_back(list.Restored(i));
  EXPECT_EQ(restored, (std::vector<bool>{false, true, false, false, true}));
  EXPECT_FALSE(list.Restored(99));
}

}  // namespace
