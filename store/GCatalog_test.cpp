/*
 * Checks the catalog's archive form and its lookups of other records. The first tests work on
 * messages in memory: they archive a catalog, compare fields and values, rebuild it and replace
 * its volume list. The later ones put records into real databases and ask the catalog's getters
 * for them, with both usable and unusable contents. Catalogs and loaded records are held in
 * unique_ptr, since the caller owns them.
 */
#include "store/GCatalog.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/Message.h"
#include "platform/TypeConstants.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"
#include "store/RecordTestSupport_testutil.h"
#include "store/SelectorListItem.h"

namespace {

// Goes through the archive constructor, so the field names here must match those VolumeInformation
// reads.
VolumeInformation* MakeVolume(const char* name, int64 capacity, int32 created) {
  BMessage archive;
  archive.AddString("class", "VolumeInformation");
  archive.AddInt32("creationTime", created);
  archive.AddInt64("capacity", capacity);
  archive.AddString("name", name);
  return new VolumeInformation(&archive);
}

// The strings are strdup'd because the catalog frees them. The default argument is evaluated at
// each call, so no two catalogs share a list and delete it twice.
GCatalog* MakeCatalog(MList<VolumeInformation*>* volumes = new MList<VolumeInformation*>) {
  return new GCatalog(strdup("Home"), strdup("all files"), strdup("Backup file"), volumes);
}

TEST(GCatalogTest, NewCatalogArchive) {
  std::unique_ptr<GCatalog> catalog(MakeCatalog());
  BMessage archive;
  ASSERT_EQ(catalog->Archive(&archive, true), B_OK);
  // Comparing vectors checks the order of the fields as well as their types and counts. There is
  // no "volumes" entry because an empty list adds none.
  std::vector<FieldInfo> expected = {
      {"class", B_STRING_TYPE, 1},           {"name", B_STRING_TYPE, 1},
      {"selector", B_STRING_TYPE, 1},        {"media", B_STRING_TYPE, 1},
      {"last backup time", B_INT32_TYPE, 1}, {"verify after backup", B_BOOL_TYPE, 1},
      {"use compression", B_BOOL_TYPE, 1},
  };
  EXPECT_EQ(FieldsOf(archive), expected);
  const char* text = nullptr;
  EXPECT_EQ(archive.FindString("class", &text), B_OK);
  EXPECT_STREQ(text, "GCatalog");
  archive.FindString("name", &text);
  EXPECT_STREQ(text, "Home");
  archive.FindString("selector", &text);
  EXPECT_STREQ(text, "all files");
  archive.FindString("media", &text);
  EXPECT_STREQ(text, "Backup file");
  // These start out different from the expected values, so a lookup that leaves its variable
  // untouched fails the test.
  int32 time = -1;
  bool verify = true, compress = false;
  archive.FindInt32("last backup time", &time);
  archive.FindBool("verify after backup", &verify);
  archive.FindBool("use compression", &compress);
  EXPECT_EQ(time, 0);
  EXPECT_FALSE(verify);
  EXPECT_TRUE(compress);
}

TEST(GCatalogTest, VolumesKeepTheirOrder) {
  auto* volumes = new MList<VolumeInformation*>;
  volumes->AddItem(MakeVolume("/", 100, 1));
  volumes->AddItem(MakeVolume("/home", 200, 2));
  volumes->AddItem(MakeVolume("/media/usb", 300, 3));
  std::unique_ptr<GCatalog> catalog(MakeCatalog(volumes));
  catalog->lastBackupTime = 952437909;
  catalog->verifyAfterBackup = true;
  catalog->useCompression = false;
  BMessage archive;
  ASSERT_EQ(catalog->Archive(&archive, false), B_OK);  // volumes whatever deep says
  std::vector<FieldInfo> fields = FieldsOf(archive);
  // The seven fields of a catalog without volumes plus "volumes", which is one field holding three
  // items. It has index 4, after class, name, selector and media.
  ASSERT_EQ(fields.size(), 8u);
  EXPECT_EQ(fields[4], (FieldInfo{"volumes", B_MESSAGE_TYPE, 3}));

  // Rebuilding by class name also exercises the registration, which a direct call of Instantiate
  // would bypass.
  std::unique_ptr<BArchivable> object(instantiate_object(&archive));
  auto* rebuilt = dynamic_cast<GCatalog*>(object.get());
  ASSERT_NE(rebuilt, nullptr);
  ASSERT_EQ(rebuilt->volumes->CountItems(), 3);
  EXPECT_STREQ(rebuilt->volumes->ItemAt(0)->name, "/");
  EXPECT_STREQ(rebuilt->volumes->ItemAt(1)->name, "/home");
  EXPECT_STREQ(rebuilt->volumes->ItemAt(2)->name, "/media/usb");
  EXPECT_EQ(rebuilt->volumes->ItemAt(2)->capacity, 300);
  EXPECT_EQ(rebuilt->lastBackupTime, 952437909);
  EXPECT_TRUE(rebuilt->verifyAfterBackup);
  EXPECT_FALSE(rebuilt->useCompression);
  EXPECT_STREQ(rebuilt->name, "Home");
}

TEST(GCatalogTest, ForeignArchivesGiveDefaultsOrNothing) {
  BMessage sparse;
  sparse.AddString("class", "GCatalog");
  BMessage stranger;
  stranger.AddString("class", "SelectorListItem");
  sparse.AddMessage("volumes", &stranger);  // not a volume: left out
  std::unique_ptr<BArchivable> object(GCatalog::Instantiate(&sparse));
  auto* catalog = dynamic_cast<GCatalog*>(object.get());
  ASSERT_NE(catalog, nullptr);
  EXPECT_EQ(catalog->name, nullptr);
  EXPECT_EQ(catalog->volumes->CountItems(), 0);
  EXPECT_EQ(catalog->lastBackupTime, 0);
  EXPECT_FALSE(catalog->verifyAfterBackup);
  EXPECT_TRUE(catalog->useCompression);

  BMessage other;
  other.AddString("class", "GMedia");
  // Refused by the class name alone, before any catalog is constructed.
  EXPECT_EQ(GCatalog::Instantiate(&other), nullptr);
}

TEST(GCatalogTest, SetVolumeListReplacesTheList) {
  std::unique_ptr<GCatalog> catalog(MakeCatalog());
  catalog->volumes->AddItem(MakeVolume("/", 1, 1));
  auto* replacement = new MList<VolumeInformation*>;
  replacement->AddItem(MakeVolume("/home", 2, 2));
  // The catalog now owns the replacement and has deleted the first list with its "/" volume, so
  // the test must free neither.
  catalog->SetVolumeList(replacement);
  ASSERT_EQ(catalog->volumes, replacement);
  EXPECT_STREQ(catalog->volumes->ItemAt(0)->name, "/home");
}

// The getters read databases, so these tests need the fixture; those above do without it.
class GCatalogRecordsTest : public RecordTest {};

TEST_F(GCatalogRecordsTest, GettersLoadTheNamedRecords) {
  std::unique_ptr<GCatalog> catalog(MakeCatalog());
  EXPECT_EQ(catalog->GetSelector(), nullptr);  // no databases yet
  EXPECT_EQ(catalog->GetMedia(), nullptr);

  ASSERT_EQ(AddSelectorToDB(strdup("all files"), strdup("name == *")), B_OK);
  BPath location(PathOf("backup").c_str());
  GMedia media(strdup("Backup file"), location, GMedia::kFileMedia);
  media.mediaNumber = 4;
  {
    // The inner scope closes the database before the getters run. The next test keeps its
    // databases open meanwhile.
    GDatabase db(kMediaDatabase);
    ASSERT_EQ(db.Open(GDatabase::kCreate), B_OK);
    ASSERT_EQ(StoreRecord(db, "Backup file", media), B_OK);
  }
  std::unique_ptr<SelectorListItem> selector(catalog->GetSelector());
  ASSERT_NE(selector, nullptr);
  EXPECT_STREQ(selector->predicate, "name == *");
  std::unique_ptr<GMedia> loaded(catalog->GetMedia());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->mediaNumber, 4u);
  EXPECT_STREQ(loaded->location.Path(), PathOf("backup").c_str());
}

TEST_F(GCatalogRecordsTest, GettersRefuseBadRecords) {
  std::unique_ptr<GCatalog> catalog(MakeCatalog());
  // Opened without kWriteBehind, so each stored record goes to the file at once and the getters
  // can see it while this database is still open.
  GDatabase media(kMediaDatabase);
  ASSERT_EQ(media.Open(GDatabase::kCreate), B_OK);
  GDatabase selectors(kSelectorsDatabase);
  ASSERT_EQ(selectors.Open(GDatabase::kCreate), B_OK);

  // A tape record with an empty location.
  BPath nowhere;
  // This record is stored like the others; it is GetMedia's check of the location that turns it
  // into null.
  GMedia tape(strdup("Backup file"), nowhere, GMedia::kTapeMedia);
  ASSERT_EQ(StoreRecord(media, "Backup file", tape), B_OK);
  EXPECT_EQ(catalog->GetMedia(), nullptr);
  // A network record needs no location.
  GMedia network(strdup("Backup file"), nowhere, GMedia::kNetworkMedia);
  // Storing under the same key replaces the tape record, so the next load finds only the network
  // one.
  ASSERT_EQ(StoreRecord(media, "Backup file", network), B_OK);
  std::unique_ptr<GMedia> loaded(catalog->GetMedia());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->type, GMedia::kNetworkMedia);

  // Bytes that do not unflatten, and an archive of another class.
  ASSERT_EQ(selectors.WriteItem("all files", "garbage", 7), B_OK);
  EXPECT_EQ(catalog->GetSelector(), nullptr);
  // Here the bytes are a proper archive and only the class is wrong, so the getter must check the
  // type as well as the format.
  ASSERT_EQ(StoreRecord(selectors, "all files", network), B_OK);
  EXPECT_EQ(catalog->GetSelector(), nullptr);
}

}  // namespace
