// The selector as a query and as a filter: GetQuery, GetGQuery and Accept.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "platform/Entry.h"
#include "platform/Path.h"
#include "platform/Query.h"
#include "platform/Volume.h"
#include "selection/GQuery.h"
#include "store/SelectorListItem.h"
#include "store/StoreTestSupport_testutil.h"

namespace {

// Gives "" when the predicate cannot be read, which then fails the comparison in the caller.
std::string PredicateOf(const BQuery& query) {
  char buffer[512];
  if (query.GetPredicate(buffer, sizeof buffer) != B_OK) return "";
  return buffer;
}

// The cut-off is the run's: the predicate keeps the selector's text, and
// both queries carry the cut-off beside it.
TEST(SelectorQueryTest, PredicateWithAndWithoutACutOff) {
  SelectorListItem selector(strdup("all files"), strdup("name == *"));
  // 0 stands for a full run without a cut-off; the other value is an ordinary time in seconds.
  // Both must leave the predicate text alone.
  for (long since : {0L, 952437909L}) {
    std::unique_ptr<BQuery> query(selector.GetQuery(since));
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(PredicateOf(*query), "name == *");
    EXPECT_EQ(query->ChangedSince(), since);
    std::unique_ptr<GQuery> own(selector.GetGQuery(since));
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->Source(), "name == *");
    EXPECT_EQ(own->ChangedSince(), since);
  }
}

TEST(SelectorQueryTest, RefusedPredicatesGiveNoQuery) {
  // The parentheses are never closed, so neither evaluator can parse this predicate.
  SelectorListItem broken(strdup("broken"), strdup("name == (("));
  EXPECT_EQ(broken.GetQuery(0), nullptr);
  EXPECT_EQ(broken.GetGQuery(100), nullptr);
  // An attribute comparison: the platform query knows it, the own evaluator not.
  SelectorListItem mail(strdup("mail"), strdup("MAIL:from == \"alice\""));
  std::unique_ptr<BQuery> query(mail.GetQuery(0));
  EXPECT_NE(query, nullptr);
  EXPECT_EQ(mail.GetGQuery(0), nullptr);
  // Without a predicate there is nothing to compile, and both getters return null before they make
  // a query.
  SelectorListItem empty(strdup("empty"), nullptr);
  EXPECT_EQ(empty.GetQuery(0), nullptr);
  EXPECT_EQ(empty.GetGQuery(0), nullptr);
}

// Builds a small folder tree for each test, with names chosen so that a plain prefix comparison
// would give wrong answers: Work/srcold begins with Work/src but lies outside it.
class SelectorFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    for (const char* folder : {"Work/src/lib", "Work/doc", "Work/srcold", "Other"})
      std::filesystem::create_directories(dir_.File(folder));
    for (const char* file : {"Work/src/a.c", "Work/src/lib/b.c", "Work/doc/readme",
                             "Work/srcold/file", "Other/x", "Work/top"})
      std::ofstream(dir_.File(file)) << "data";
  }
  // Takes a path relative to the temporary folder. The entry is checked first, because Accept says
  // yes to an entry without a path and a mistyped name could otherwise pass as accepted.
  bool Accepts(const SelectorListItem& selector, const std::string& relative) {
    BEntry entry(dir_.File(relative).c_str());
    EXPECT_EQ(entry.InitCheck(), B_OK) << relative;
    return selector.Accept(entry);
  }
  TempDir dir_;
};

TEST_F(SelectorFilterTest, AcceptOnWholeComponents) {
  SelectorListItem selector(strdup("work"), strdup("name == *"));
  EXPECT_TRUE(Accepts(selector, "Other/x"));  // no filter directories: everything
  selector.AddFilterDirectory(dir_.File("Work/src").c_str());
  selector.AddFilterDirectory(dir_.File("Work/doc").c_str());
  struct Case {
    const char* path;
    bool accepted;
  } cases[] = {{"Work/src", true},        {"Work/src/a.c", true},      {"Work/src/lib/b.c", true},
               {"Work/doc/readme", true}, {"Work/srcold/file", false}, {"Work/top", false},
               {"Work", false},           {"Other/x", false}};
  // With Work/src and Work/doc set, the directory itself and files at any depth below it are
  // accepted. Work/srcold/file shares only characters with Work/src, not a whole component, and
  // Work is the parent, so both are refused.
  for (const Case& c : cases) EXPECT_EQ(Accepts(selector, c.path), c.accepted) << c.path;

  BEntry unset;  // no path to be had: accepted
  EXPECT_TRUE(selector.Accept(unset));

  SelectorListItem slash(strdup("slash"), strdup("name == *"));
  // A directory given with a trailing slash is not normalized: it does not match even a file
  // directly inside Work/src.
  slash.AddFilterDirectory((dir_.File("Work/src") + "/").c_str());
  EXPECT_FALSE(Accepts(slash, "Work/src/a.c"));

  SelectorListItem emptied(strdup("emptied"), strdup("name == *"));
  emptied.AddFilterDirectory(dir_.File("Work/doc").c_str());
  // The list object still exists but has no entries, which must count as no restriction, just like
  // a null list.
  emptied.EmptyFilterDirectoryList();
  EXPECT_TRUE(Accepts(emptied, "Other/x"));
}

// The platform query made from a selector walks only its filter directories.
TEST_F(SelectorFilterTest, QueryWalksOnlyTheFilterDirectories) {
  SelectorListItem selector(strdup("src"), strdup("name == *.c"));
  selector.AddFilterDirectory(dir_.File("Work/src").c_str());
  std::unique_ptr<BQuery> query(selector.GetQuery(0));
  ASSERT_NE(query, nullptr);
  struct stat info;
  ASSERT_EQ(stat(dir_.Path().c_str(), &info), 0);
  // The query needs a volume, so it gets the one that holds the temporary folder, found through
  // its device number. Only the filter directory keeps the search from covering that whole volume.
  BVolume volume(info.st_dev);
  ASSERT_EQ(query->SetVolume(&volume), B_OK);
  ASSERT_EQ(query->Fetch(), B_OK);
  // A set makes the comparison independent of the order in which the query returns entries.
  std::set<std::string> found;
  BEntry entry;
  while (query->GetNextEntry(&entry) == B_OK) {
    BPath path;
    ASSERT_EQ(entry.GetPath(&path), B_OK);
    found.insert(path.Path());
  }
  // Work/src/lib/b.c shows that the walk goes down into subfolders. Folders are left out because
  // their names do not match *.c.
  std::set<std::string> expected = {dir_.File("Work/src/a.c"), dir_.File("Work/src/lib/b.c")};
  EXPECT_EQ(found, expected);
}

}  // namespace
