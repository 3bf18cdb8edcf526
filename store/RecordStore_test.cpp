/*
 * Runs the functions that add and update catalog, selector and media records against a database
 * root in a temporary folder. A test calls one of them, then loads the record back under its name,
 * so the checks see what was stored and not the object in memory. Updates made before a database
 * exists must leave no file behind. The last test frees a list that mixes record classes.
 */
#include "store/RecordStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/RecordTestSupport_testutil.h"
#include "store/SelectorListItem.h"

namespace {

class RecordStoreTest : public RecordTest {};

TEST_F(RecordStoreTest, AddCatalogToDB) {
  char* selector = strdup("s");
  char* media = strdup("m");
  EXPECT_EQ(AddCatalogToDB(nullptr, selector, media, 0, true), -1);  // nothing taken over
  // The refused call leaves both strings with the caller, so the test frees them itself.
  free(selector);
  free(media);
  EXPECT_FALSE(std::filesystem::exists(PathOf("catalogs.db")));
  ASSERT_EQ(
      AddCatalogToDB(strdup("Home"), strdup("all files"), strdup("Backup file"), 952437909, false),
      B_OK);
  std::unique_ptr<GCatalog> catalog(LoadRecord<GCatalog>(kCatalogsDatabase, "Home"));
  ASSERT_NE(catalog, nullptr);
  EXPECT_STREQ(catalog->selector, "all files");
  EXPECT_STREQ(catalog->media, "Backup file");
  EXPECT_EQ(catalog->lastBackupTime, 952437909);
  EXPECT_FALSE(catalog->useCompression);
  EXPECT_FALSE(catalog->verifyAfterBackup);
  // No volumes were passed in, yet the loaded catalog must have a list, since this check
  // dereferences it.
  EXPECT_EQ(catalog->volumes->CountItems(), 0);
  EXPECT_EQ(LoadRecord<SelectorListItem>(kCatalogsDatabase, "Home"), nullptr);  // wrong class
}

TEST_F(RecordStoreTest, AddSelectorToDB) {
  char* name = strdup("x");
  EXPECT_EQ(AddSelectorToDB(name, nullptr), -1);
  free(name);
  ASSERT_EQ(AddSelectorToDB(strdup("all files"), strdup("name == *")), B_OK);
  std::unique_ptr<SelectorListItem> selector(
      LoadRecord<SelectorListItem>(kSelectorsDatabase, "all files"));
  ASSERT_NE(selector, nullptr);
  EXPECT_STREQ(selector->predicate, "name == *");
  EXPECT_EQ(selector->filterDirectories, nullptr);
}

TEST_F(RecordStoreTest, SetMediaMediaNumber) {
  BPath location(PathOf("backup").c_str());
  GMedia media(strdup("Backup file"), location, GMedia::kFileMedia);
  // The result is 0 here and also after the real update below, so it cannot tell whether a record
  // changed; the file check and the reload do that.
  EXPECT_EQ(SetMediaMediaNumber(&media, 2, 1234), 0);  // no media.db: not created
  EXPECT_FALSE(std::filesystem::exists(PathOf("media.db")));
  {
    // The inner block ends db's lifetime before SetMediaMediaNumber goes to the same database.
    GDatabase db(kMediaDatabase);
    ASSERT_EQ(db.Open(GDatabase::kCreate), B_OK);
    ASSERT_EQ(StoreRecord(db, media.name, media), B_OK);
  }
  EXPECT_EQ(SetMediaMediaNumber(&media, 2, 1234), 0);
  std::unique_ptr<GMedia> stored(LoadRecord<GMedia>(kMediaDatabase, "Backup file"));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->mediaNumber, 2u);
  EXPECT_FALSE(stored->startFresh);
  EXPECT_EQ(stored->lastBlock, 1234u);
  EXPECT_EQ(SetMediaMediaNumber(nullptr, 1, 1), 0);
}

TEST_F(RecordStoreTest, SetCatalogBackupTime) {
  GCatalog catalog(strdup("Home"), strdup("s"), strdup("m"), new MList<VolumeInformation*>);
  EXPECT_EQ(SetCatalogBackupTime(&catalog, 100), 0);
  EXPECT_FALSE(std::filesystem::exists(PathOf("catalogs.db")));
  ASSERT_EQ(AddCatalogToDB(strdup("Home"), strdup("s"), strdup("m"), 0, true), B_OK);
  // The stored record was made by AddCatalogToDB, not from this object; the two share only their
  // contents, such as the name.
  EXPECT_EQ(SetCatalogBackupTime(&catalog, 954000000), 0);
  std::unique_ptr<GCatalog> stored(LoadRecord<GCatalog>(kCatalogsDatabase, "Home"));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->lastBackupTime, 954000000);
  EXPECT_EQ(SetCatalogBackupTime(nullptr, 1), 0);
}

TEST_F(RecordStoreTest, BListDeleterDeletesAnyRecord) {
  MList<BArchivable*> list;
  BPath none;
  list.AddItem(new GMedia(strdup("m"), none, GMedia::kFileMedia));
  list.AddItem(new SelectorListItem(strdup("s"), strdup("p")));
  list.AddItem(new GCatalog(strdup("c"), nullptr, nullptr, new MList<VolumeInformation*>));
  // A null entry has to be tolerated among the records.
  list.AddItem(nullptr);
  list.DoForEach(BListDeleter);
  // The records are gone by now, so MakeEmpty must drop the pointers without touching what they
  // pointed to.
  list.MakeEmpty();
  EXPECT_TRUE(list.IsEmpty());
}

}  // namespace
