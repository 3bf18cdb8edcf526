/*
 * Checks that a selector survives the trip through its archive: which fields are written and in
 * what order, and what a rebuilt object holds. Field lists from FieldsOf are compared whole or by
 * index, so a field that is added or moved makes these tests fail.
 */
#include "store/SelectorListItem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/Message.h"
#include "platform/TypeConstants.h"
#include "store/RecordTestSupport_testutil.h"

namespace {

TEST(SelectorListItemTest, ArchiveWithoutFilterDirectories) {
  SelectorListItem selector(strdup("all files"), strdup("name == *"));
  BMessage archive;
  ASSERT_EQ(selector.Archive(&archive, true), B_OK);
  // The class name comes first because Archive calls its base class before adding its own fields.
  // Without directories there is no "filter directory" field at all, not an empty one.
  std::vector<FieldInfo> expected = {
      {"class", B_STRING_TYPE, 1}, {"name", B_STRING_TYPE, 1}, {"predicate", B_STRING_TYPE, 1}};
  EXPECT_EQ(FieldsOf(archive), expected);
  EXPECT_EQ(selector.filterDirectories, nullptr);
}

TEST(SelectorListItemTest, FilterDirectoriesInOrder) {
  SelectorListItem selector(strdup("docs"), strdup("name == *.txt"));
  EXPECT_TRUE(selector.AddFilterDirectory("/home/alice"));
  EXPECT_TRUE(selector.AddFilterDirectory("/srv/share"));
  EXPECT_TRUE(selector.AddFilterDirectory(nullptr));  // archived as ""
  BMessage archive;
  ASSERT_EQ(selector.Archive(&archive, true), B_OK);
  std::vector<FieldInfo> fields = FieldsOf(archive);
  ASSERT_EQ(fields.size(), 4u);
  // The three directories share one field name, so they form a single field with count 3 behind
  // class, name and predicate.
  EXPECT_EQ(fields[3], (FieldInfo{"filter directory", B_STRING_TYPE, 3}));
  const char* text = nullptr;
  archive.FindString("filter directory", 2, &text);
  EXPECT_STREQ(text, "");

  // Rebuilds through the registered factory, by the class name in the archive, instead of calling
  // the constructor.
  std::unique_ptr<BArchivable> object(instantiate_object(&archive));
  auto* rebuilt = dynamic_cast<SelectorListItem*>(object.get());
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_STREQ(rebuilt->name, "docs");
  EXPECT_STREQ(rebuilt->predicate, "name == *.txt");
  ASSERT_NE(rebuilt->filterDirectories, nullptr);
  ASSERT_EQ(rebuilt->filterDirectories->CountItems(), 3);
  EXPECT_STREQ(rebuilt->filterDirectories->ItemAt(0), "/home/alice");
  EXPECT_STREQ(rebuilt->filterDirectories->ItemAt(1), "/srv/share");

  rebuilt->EmptyFilterDirectoryList();
  // Emptying keeps the list object, so the pointer must not turn null.
  ASSERT_NE(rebuilt->filterDirectories, nullptr);
  EXPECT_EQ(rebuilt->filterDirectories->CountItems(), 0);
}

TEST(SelectorListItemTest, InstantiateChecksTheClass) {
  BMessage archive;
  // The class name of another record must be refused, even though it is a valid archive field.
  archive.AddString("class", "GCatalog");
  EXPECT_EQ(SelectorListItem::Instantiate(&archive), nullptr);
  EXPECT_EQ(SelectorListItem::Instantiate(nullptr), nullptr);
}

}  // namespace
