/*
 * Checks the names made for a catalog's databases, their length limits, the recognition of
 * file-list names and the removal of old databases. It also pins down the flat byte layouts of
 * GBackupEvent and GFileEntry, which hold values that must read back unchanged. The naming tests
 * need only a local buffer, while the removal tests fill a temporary folder and compare its whole
 * content afterwards, so that a file wrongly removed shows as clearly as one wrongly kept.
 */
#include "store/DatabaseNames.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "store/GBackupEvent.h"
#include "store/GFileEntry.h"
#include "store/RecordTestSupport_testutil.h"

namespace {

// Inverse of the conversion in MakeFilesName. Both use the local time zone, so the expected names
// hold whatever zone the tests run in.
long LocalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm local = {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  local.tm_isdst = -1;
  return long(mktime(&local));
}

TEST(DatabaseNamesTest, FileListAndEventsNames) {
  char buffer[256];
  ASSERT_EQ(MakeFilesName(buffer, "Home", LocalTime(2000, 3, 7, 14, 5, 9)), B_OK);
  EXPECT_STREQ(buffer, "Home 3-7-2000:14:05:09.db");
  // The hour stays a single digit while minutes and seconds are padded to two.
  ASSERT_EQ(MakeFilesName(buffer, "Home", LocalTime(2000, 12, 31, 9, 0, 0)), B_OK);
  EXPECT_STREQ(buffer, "Home 12-31-2000:9:00:00.db");
  ASSERT_EQ(MakeEventsName(buffer, "Home"), B_OK);
  EXPECT_STREQ(buffer, "Home events.db");
  ASSERT_EQ(MakeLockName(buffer, "Home"), B_OK);
  EXPECT_STREQ(buffer, "Home lock");
}

TEST(DatabaseNamesTest, NamesThatCannotBeFileNamesAreRefused) {
  char buffer[256];
  std::string longest(232, 'c');  // + " 12-31-2000:23:59:59.db" = 255
  EXPECT_EQ(CheckCatalogName(longest.c_str()), B_OK);
  EXPECT_EQ(MakeFilesName(buffer, longest.c_str(), LocalTime(2000, 12, 31, 23, 59, 59)), B_OK);
  EXPECT_EQ(strlen(buffer), 255u);
  std::string tooLong(233, 'c');
  EXPECT_EQ(CheckCatalogName(tooLong.c_str()), B_NAME_TOO_LONG);
  EXPECT_EQ(MakeFilesName(buffer, tooLong.c_str(), LocalTime(2000, 12, 31, 23, 59, 59)),
            B_NAME_TOO_LONG);
  EXPECT_STREQ(buffer, "");
  // The events suffix has 10 characters: 246 + 10 = 256 is one too many, and 245 + 10 = 255 just
  // fits.
  std::string eventsTooLong(246, 'e');
  EXPECT_EQ(MakeEventsName(buffer, eventsTooLong.c_str()), B_NAME_TOO_LONG);
  EXPECT_EQ(MakeEventsName(buffer, std::string(245, 'e').c_str()), B_OK);
  for (const char* bad : {"a/b", "/", "../x"}) {
    EXPECT_EQ(CheckCatalogName(bad), B_BAD_VALUE) << bad;
    EXPECT_EQ(MakeEventsName(buffer, bad), B_BAD_VALUE) << bad;
    EXPECT_EQ(MakeFilesName(buffer, bad, 0), B_BAD_VALUE) << bad;
    EXPECT_EQ(MakeLockName(buffer, bad), B_BAD_VALUE) << bad;
  }
  EXPECT_EQ(CheckCatalogName(nullptr), B_BAD_VALUE);
}

// The refused names each break the pattern in one place: a longer catalog name, a one-digit
// minute, text after ".db", a missing or doubled space, a missing month, a three-digit second.
TEST(DatabaseNamesTest, FileListNamesOfACatalog) {
  struct Case {
    const char* name;
    bool matches;
  } cases[] = {
      {"Home 3-7-2000:14:05:09.db", true},
      {"Home 12-31-2000:9:00:00.db", true},
      {"Home events.db", false},
      {"Home Office 3-7-2000:14:05:09.db", false},
      {"Home 3-7-2000:14:5:09.db", false},
      {"Home 3-7-2000:14:05:09.db~", false},
      {"Home 3-7-2000:14:05:09", false},
      {"Home3-7-2000:14:05:09.db", false},
      {"Home  3-7-2000:14:05:09.db", false},
      {"Home -7-2000:14:05:09.db", false},
      {"Home 3-7-2000:14:05:091.db", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsFileListNameOf(c.name, "Home"), c.matches) << c.name;
}

// DeleteOldDBs takes its folder from GDatabase::Root(), so these tests need the base fixture to
// have made dir_ that root.
class DeleteOldDBsTest : public RecordTest {
 protected:
  void Touch(const std::string& name) { std::ofstream(PathOf(name)) << "x"; }
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(dir_.Path()))
      names.insert(entry.path().filename().string());
    return names;
  }
};

TEST_F(DeleteOldDBsTest, RemovesExactlyTheCatalogsOwnDatabases) {
  // Near misses that must survive: files of the catalog "Home Office", names that only start with
  // "Home", an events name with more text behind it, and the catalog's own lock file.
  std::set<std::string> others = {"Home Office events.db",
                                  "Home Office 3-7-2000:14:05:09.db",
                                  "backup settings",
                                  "catalogs.db",
                                  "Home notes.db",
                                  "Home events.db.bak",
                                  "Home lock",
                                  "Home Office unfinished.db"};
  for (const std::string& name : others) Touch(name);
  Touch("Home events.db");
  Touch("Home unfinished.db");
  Touch("Home 3-7-2000:14:05:09.db");
  Touch("Home 12-31-2000:9:00:00.db");
  std::filesystem::create_directory(PathOf("Home 1-1-2001:0:00:00.db"));  // not a database
  EXPECT_EQ(DeleteOldDBs("Home"), 0);
  // The folder has the name of a file list, yet it must stay because directories are passed over.
  others.insert("Home 1-1-2001:0:00:00.db");
  EXPECT_EQ(Files(), others);

  EXPECT_EQ(DeleteOldDBs("Work"), 0);  // a catalog without databases
  EXPECT_EQ(Files(), others);
  EXPECT_EQ(DeleteOldDBs(nullptr), 0);
}

TEST(GBackupEventTest, LayoutOfTheExample) {
  GBackupEvent event;
  event.SetFileListName("Home 3-7-2000:14:05:09.db");
  event.backupTime = 952437909;
  event.position.mediaNumber = 2;
  event.position.offset = 4096;
  uint8 bytes[GBackupEvent::kFlatSize];
  event.Flatten(bytes);
  std::string name = "Home 3-7-2000:14:05:09.db";
  ASSERT_EQ(name.size(), 25u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 25), name);
  // The array starts uninitialised, so these zeros show that Flatten itself fills the rest of the
  // 256-byte name field.
  for (size_t i = 25; i < 256; i++) ASSERT_EQ(bytes[i], 0) << i;
  uint32 time = uint32(bytes[256]) | uint32(bytes[257]) << 8 | uint32(bytes[258]) << 16 |
                uint32(bytes[259]) << 24;
  EXPECT_EQ(time, 952437909u);
  // A four-byte medium number, then an eight-byte offset, low byte first: 4096 is 0x1000, hence
  // 0x00, 0x10.
  const uint8 position[12] = {2, 0, 0, 0, 0x00, 0x10, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(bytes + 260, position, 12), 0);

  GBackupEvent back;
  ASSERT_EQ(GBackupEvent::Unflatten(bytes, sizeof bytes, &back), B_OK);
  EXPECT_STREQ(back.fileListName, name.c_str());
  EXPECT_EQ(back.backupTime, 952437909);
  EXPECT_EQ(back.position.mediaNumber, 2u);
  EXPECT_EQ(back.position.offset, 4096);
}

TEST(GBackupEventTest, BadBytesAreRefused) {
  uint8 bytes[GBackupEvent::kFlatSize];
  memset(bytes, 'x', sizeof bytes);  // a name without its NUL
  GBackupEvent event;
  EXPECT_EQ(GBackupEvent::Unflatten(bytes, sizeof bytes, &event), B_BAD_DATA);
  // A NUL in the last byte of the field makes a valid name of 255 characters. One byte less of
  // input is still refused.
  bytes[255] = 0;
  EXPECT_EQ(GBackupEvent::Unflatten(bytes, sizeof bytes - 1, &event), B_BAD_DATA);
  EXPECT_EQ(GBackupEvent::Unflatten(bytes, sizeof bytes, &event), B_OK);
  EXPECT_EQ(strlen(event.fileListName), 255u);

  GBackupEvent longName;
  // An overlong name is cut to 255 characters, which leaves room for the NUL.
  longName.SetFileListName(std::string(300, 'n').c_str());
  EXPECT_EQ(strlen(longName.fileListName), 255u);
}

TEST(GFileEntryTest, TwelveLittleEndianBytes) {
  GFileEntry entry;
  // Every byte of both values differs, so a swapped or misplaced byte cannot go unnoticed.
  entry.mediaNumber = 0x01020304;
  entry.offset = 0x1122334455667788;
  uint8 bytes[GFileEntry::kFlatSize];
  entry.Flatten(bytes);
  const uint8 expected[12] = {4, 3, 2, 1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(memcmp(bytes, expected, 12), 0);
  GFileEntry back;
  ASSERT_EQ(GFileEntry::Unflatten(bytes, 12, &back), B_OK);
  EXPECT_EQ(back.mediaNumber, entry.mediaNumber);
  EXPECT_EQ(back.offset, entry.offset);
  EXPECT_EQ(GFileEntry::Unflatten(bytes, 11, &back), B_BAD_DATA);
}

}  // namespace
