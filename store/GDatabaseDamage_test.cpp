// Damaged database files opened by name: never written, moved aside with
// their bytes whole when an open could write, left alone when it only reads.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/File.h"
#include "store/DamageNotice.h"
#include "store/GDatabase.h"
#include "store/StoreTestSupport_testutil.h"

namespace {

// The tests build a sound database file, corrupt its bytes on disk and check what later opens,
// walks and writes do with it. Sound() supplies the bytes, a row of kDamages or a plain cut spoils
// them, and the result is compared byte for byte with the file left in place or moved aside. The
// root folder, the clock and the list of damage notices are process-wide, so the fixture resets
// them around each test. Databases are closed before their files are read back, so that the
// comparison sees finished files.
constexpr size_t kPage = LocatorPage::kSize;

// Stores the low byte first: -7 becomes F9 FF FF FF. The at() calls throw on an offset outside the
// file, so a wrong offset fails the test instead of overwriting memory.
void PutInt32(std::vector<uint8>& bytes, size_t at, int32 value) {
  for (int i = 0; i < 4; i++) bytes.at(at + i) = uint8(uint32(value) >> (8 * i));
}

void PutInt64(std::vector<uint8>& bytes, size_t at, int64 value) {
  for (int i = 0; i < 8; i++) bytes.at(at + i) = uint8(uint64(value) >> (8 * i));
}

// Starts from the highest byte, so the bytes 00 10 followed by six zeros give 0x1000, or 4096.
int64 Int64At(const std::vector<uint8>& bytes, size_t at) {
  uint64 value = 0;
  for (int i = 7; i >= 0; i--) value = value << 8 | bytes.at(at + i);
  return int64(value);
}

// Noon (UTC) of 15 June 2030: that day in every time zone.
time_t FixedNoon() { return 1907755200; }
// Must name the day that FixedNoon() falls on, since the expected names of moved files are built
// from it.
std::string Today() { return "2030-06-15"; }

// The names come in whatever order readdir gives, so callers compare only a count or a single
// name. A folder that cannot be opened looks like an empty one.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

class GDatabaseDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    // Initialize keeps an earlier root when the new path is invalid. Forgetting the old one first
    // means that B_OK can only stand for this folder.
    GDatabase::ForgetRoot();
    ASSERT_EQ(GDatabase::Initialize(dir_.Path().c_str()), B_OK);
    DamageNotice::TakeAll();
    GDatabase::SetClock(FixedNoon);
  }
  void TearDown() override {
    DamageNotice::TakeAll();
    GDatabase::SetClock(nullptr);
    GDatabase::ForgetRoot();
  }

  // "Home events.db" with three items in page 0 and one in page 1.
  std::vector<uint8> Sound() {
    // Starting without a file keeps the layout the same for each call, which the fixed offsets in
    // kDamages rely on.
    unlink(dir_.File(kName).c_str());
    GDatabase db(kName);
    EXPECT_EQ(db.Open(GDatabase::kCreate), B_OK);
    // The count has to spill into a second locator page, which the damages to the chain need.
    // Value lengths run from 0 to 39, so empty values occur too. The last item, "key 342", has 342
    // % 40 = 22 data bytes; with the 12-byte header and 7-byte key its record takes 41 bytes at
    // the end of the file.
    for (int i = 0; i < 343; i++) {
      std::string key = "key " + std::to_string(i);
      std::string value(size_t(i % 40), char('a' + i % 26));
      EXPECT_EQ(db.WriteItem(key.c_str(), value.data(), long(value.size())), B_OK);
    }
    EXPECT_EQ(db.Close(), B_OK);
    return ReadWholeFile(dir_.File(kName));
  }

  static constexpr const char* kName = "Home events.db";
  TempDir dir_;
};

// The rows use lambdas without captures, which convert to the plain function pointer. They edit
// the bytes in place and may change their number.
struct Damage {
  const char* what;
  void (*apply)(std::vector<uint8>& bytes);
  bool seenReadOnly;  // a read-only open finds it too (else only an open that may write)
};

// Offsets used below: a slot takes 12 bytes, its hash first and its record offset 4 bytes in, so
// the first three offsets lie at 4, 16 and 28. The link to the next page is at 4084. A record has
// its magic at 0, key length at 4 and key at 12. Cutting 40 bytes leaves 1 byte of the last
// 41-byte record. A key length of 60 reaches byte 72, while no record here exceeds 12 + 7 + 39 =
// 58. Turning 'k' into 'K' lowers the key's byte sum by 32, so the stored hash no longer fits.
const Damage kDamages[] = {
    {"cut inside the first page", [](auto& b) { b.resize(100); }, true},
    {"cut inside the second page", [](auto& b) { b.resize(size_t(Int64At(b, 4084)) + 2000); },
     true},
    {"cut in the last record's data", [](auto& b) { b.resize(b.size() - 3); }, true},
    {"cut in the last record's header", [](auto& b) { b.resize(b.size() - 40); }, true},
    {"garbage of one page",
     [](auto& b) {
       // The fixed seed gives the same garbage in each run, so a failure can be repeated.
       std::mt19937 random(7);
       for (auto& byte : b) byte = uint8(random());
       b.resize(kPage);
     },
     true},
    {"garbage of three pages",
     [](auto& b) {
       std::mt19937 random(11);
       b.resize(3 * kPage);
       for (auto& byte : b) byte = uint8(random());
     },
     true},
    {"zeros", [](auto& b) { b.assign(2 * kPage, 0); }, true},
    {"chain loops to the first page", [](auto& b) { PutInt64(b, 4084, 0); }, true},
    {"chain points past the end", [](auto& b) { PutInt64(b, 4084, int64(b.size())); }, true},
    {"slot points past the end", [](auto& b) { PutInt64(b, 16, int64(b.size()) + 1); }, true},
    {"slot points into a page", [](auto& b) { PutInt64(b, 16, 100); }, true},
    {"two slots for one record", [](auto& b) { PutInt64(b, 28, Int64At(b, 16)); }, false},
    {"wrong magic inside", [](auto& b) { PutInt32(b, size_t(Int64At(b, 4)), 0x12345678); }, false},
    {"key length runs into the next record",
     [](auto& b) { PutInt32(b, size_t(Int64At(b, 4)) + 4, 60); }, false},
    {"key of another hash", [](auto& b) { b.at(size_t(Int64At(b, 4)) + 12) = 'K'; }, false},
};

TEST_F(GDatabaseDamageTest, DamagedFilesAreNeverWrittenButMovedAside) {
  for (const Damage& damage : kDamages) {
    for (uint32 flags : {0u, uint32(GDatabase::kCreate)}) {
      SCOPED_TRACE(std::string(damage.what) + (flags ? ", create" : ""));
      std::vector<uint8> bytes = Sound();
      damage.apply(bytes);
      WriteWholeFile(dir_.File(kName), bytes);

      GDatabase looker(kName);
      // Rows with seenReadOnly false open normally here, yet the writing open below must still
      // find the damage.
      EXPECT_EQ(looker.Open(GDatabase::kReadOnly), damage.seenReadOnly ? B_DAMAGED_DATABASE : B_OK);
      EXPECT_EQ(looker.Close(), B_OK);
      EXPECT_EQ(ReadWholeFile(dir_.File(kName)), bytes);
      // Drops the notice of the read-only open, so that the single one counted below belongs to
      // the writer.
      DamageNotice::TakeAll();

      GDatabase writer(kName);
      ASSERT_EQ(writer.Open(flags), B_DATABASE_MOVED_ASIDE);
      std::string moved = std::string(kName) + ".damaged-" + Today();
      EXPECT_EQ(writer.MovedAsideAs(), moved);
      EXPECT_EQ(ReadWholeFile(dir_.File(moved)), bytes);
      EXPECT_EQ(access(dir_.File(kName).c_str(), F_OK), -1);
      std::vector<DamageNotice> notices = DamageNotice::TakeAll();
      // Has to stop the test on a mismatch, because the next lines index the first notice.
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0].name, kName);
      EXPECT_EQ(notices[0].movedAs, moved);
      EXPECT_NE(notices[0].Text().find("\"" + moved + "\""), std::string::npos);
      EXPECT_NE(notices[0].Text().find("veskctl rebuild"), std::string::npos);

      // The next open that may create starts a new, empty database.
      ASSERT_EQ(writer.Open(GDatabase::kCreate), B_OK);
      EXPECT_EQ(writer.Iter(), B_OK);
      char* key = nullptr;
      void* data = nullptr;
      long size = 0;
      EXPECT_EQ(writer.Next(&key, &data, &size), B_ENTRY_NOT_FOUND);
      EXPECT_EQ(writer.Close(), B_OK);
      // An empty database is exactly one locator page.
      EXPECT_EQ(ReadWholeFile(dir_.File(kName)).size(), kPage);
      // Otherwise the next round would find the dated name taken and get "-2" after it.
      unlink(dir_.File(moved).c_str());
    }
  }
}

TEST_F(GDatabaseDamageTest, AnEarlierMovedAsideFileIsNeverReplaced) {
  std::vector<std::vector<uint8>> damaged;
  std::vector<std::string> movedNames;
  for (int round = 0; round < 3; round++) {
    std::vector<uint8> bytes = Sound();
    // Cuts 1, 2 and 3 bytes in turn, so the three files differ and a replaced one would show up in
    // the comparison below.
    bytes.resize(bytes.size() - 1 - size_t(round));
    WriteWholeFile(dir_.File(kName), bytes);
    GDatabase db(kName);
    ASSERT_EQ(db.Open(0), B_DATABASE_MOVED_ASIDE);
    damaged.push_back(bytes);
    movedNames.push_back(db.MovedAsideAs());
  }
  std::string base = std::string(kName) + ".damaged-" + Today();
  EXPECT_EQ(movedNames, (std::vector<std::string>{base, base + "-2", base + "-3"}));
  for (size_t i = 0; i < damaged.size(); i++)
    EXPECT_EQ(ReadWholeFile(dir_.File(movedNames[i])), damaged[i]) << movedNames[i];
}

// An erasing open starts a new database anyway; a damaged file in its way is
// kept aside rather than wiped out, and a sound one is emptied as before.
TEST_F(GDatabaseDamageTest, AnErasingOpenKeepsADamagedFileAside) {
  std::vector<uint8> bytes = Sound();
  bytes.resize(bytes.size() - 5);
  WriteWholeFile(dir_.File(kName), bytes);
  GDatabase db(kName);
  ASSERT_EQ(db.Open(GDatabase::kCreate | GDatabase::kErase), B_OK);
  EXPECT_EQ(db.Close(), B_OK);
  std::string moved = std::string(kName) + ".damaged-" + Today();
  EXPECT_EQ(db.MovedAsideAs(), moved);
  EXPECT_EQ(ReadWholeFile(dir_.File(moved)), bytes);
  EXPECT_EQ(ReadWholeFile(dir_.File(kName)).size(), kPage);
  EXPECT_EQ(DamageNotice::TakeAll().size(), 1u);

  // Puts a sound file under the name again; the file moved aside earlier stays in the folder.
  Sound();
  ASSERT_EQ(db.Open(GDatabase::kCreate | GDatabase::kErase), B_OK);
  EXPECT_EQ(db.Close(), B_OK);
  // The same object reported a moved file before, so this also checks that a new open clears the
  // old name.
  EXPECT_EQ(db.MovedAsideAs(), "");
  EXPECT_EQ(ReadWholeFile(dir_.File(kName)).size(), kPage);
  // The live database and the one file from the first half: erasing the sound database set nothing
  // aside.
  EXPECT_EQ(FolderNames(dir_.Path()).size(), 2u);
}

// Files that are sound though unusual are opened as before.
TEST_F(GDatabaseDamageTest, SoundFilesAreNotTakenForDamaged) {
  // An empty file is a database that was never written.
  WriteWholeFile(dir_.File(kName), {});
  GDatabase db(kName);
  // Opens without kCreate, since the file exists; the size checked below shows that its first page
  // gets written.
  ASSERT_EQ(db.Open(0), B_OK);
  EXPECT_EQ(db.Close(), B_OK);
  EXPECT_EQ(ReadWholeFile(dir_.File(kName)).size(), kPage);

  // Removed, shrunk and moved items leave unreferenced bytes behind.
  Sound();
  ASSERT_EQ(db.Open(0), B_OK);
  ASSERT_EQ(db.RemoveItem("key 3"), B_OK);
  ASSERT_EQ(db.WriteItem("key 5", "", 0), B_OK);
  // The 38 bytes are 37 characters and the terminating zero. The item held 7 bytes before, so the
  // new value cannot fit in its old place.
  ASSERT_EQ(db.WriteItem("key 7", "grown well beyond what it held before", 38), B_OK);
  EXPECT_EQ(db.Close(), B_OK);
  // Both kinds of open are tried because one that may write finds damage that a read-only one
  // passes over.
  for (uint32 flags : {uint32(GDatabase::kReadOnly), 0u}) {
    ASSERT_EQ(db.Open(flags), B_OK);
    EXPECT_EQ(db.Close(), B_OK);
  }
  EXPECT_TRUE(DamageNotice::TakeAll().empty());
  EXPECT_EQ(FolderNames(dir_.Path()), std::vector<std::string>{kName});
}

// Damage that appears after the open (the file changed under the object) is
// met by a walk; from then on the object refuses to write.
TEST_F(GDatabaseDamageTest, DamageMetInAWalkStopsWrites) {
  std::vector<uint8> bytes = Sound();
  GDatabase db(kName);
  ASSERT_EQ(db.Open(0), B_OK);
  // Done after the open has succeeded, so only a later read can meet the bad length. The file
  // keeps its size.
  PutInt32(bytes, size_t(Int64At(bytes, 16)) + 4, -7);  // key length of the second record
  WriteWholeFile(dir_.File(kName), bytes);

  ASSERT_EQ(db.Iter(), B_OK);
  status_t status = B_OK;
  // The limit lies above the 343 items, so a walk that missed the damage would reach its end and
  // fail the status check, and a walk that never ended would still stop.
  for (int step = 0; step < 400 && status == B_OK; step++) {
    char* key = nullptr;
    void* data = nullptr;
    long size = 0;
    status = db.Next(&key, &data, &size);
    // Both pointers start as null in each step, so freeing them is harmless when Next fails
    // without setting them.
    free(key);
    free(data);
  }
  EXPECT_EQ(status, B_BAD_DATA);
  EXPECT_EQ(db.WriteItem("new key", "x", 1), B_DAMAGED_DATABASE);
  // "key 0" is itself undamaged: the refusal covers the whole database, not just the bad record.
  EXPECT_EQ(db.RemoveItem("key 0"), B_DAMAGED_DATABASE);
  EXPECT_EQ(db.Close(), B_OK);
  EXPECT_EQ(ReadWholeFile(dir_.File(kName)), bytes);
}

}  // namespace

namespace {

// A database first met by a read-only open (left in place) and then by one
// that moved it aside is one notice, told as moved and where to.
TEST_F(GDatabaseDamageTest, EachDatabaseIsOneNoticeThatSaysWhereItWent) {
  std::vector<uint8> bytes = Sound();
  bytes.resize(bytes.size() - 5);
  WriteWholeFile(dir_.File(kName), bytes);
  const char* kOther = "other.db";
  // Too short to hold even one locator page.
  WriteWholeFile(dir_.File(kOther), std::vector<uint8>(100, 0xAB));

  GDatabase looker(kName);
  EXPECT_EQ(looker.Open(GDatabase::kReadOnly), B_DAMAGED_DATABASE);
  GDatabase other(kOther);
  EXPECT_EQ(other.Open(GDatabase::kReadOnly), B_DAMAGED_DATABASE);
  GDatabase writer(kName);
  EXPECT_EQ(writer.Open(0), B_DATABASE_MOVED_ASIDE);
  // The name is free after the move, and a read-only open creates nothing.
  EXPECT_EQ(looker.Open(GDatabase::kReadOnly), B_ENTRY_NOT_FOUND);

  std::vector<DamageNotice> notices = DamageNotice::TakeOnePerDatabase();
  // Three opens met damage, but two of them concern the same database. Its notice stays first and
  // carries the later move.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].name, kName);
  EXPECT_EQ(notices[0].movedAs, std::string(kName) + ".damaged-" + Today());
  EXPECT_EQ(notices[1].name, kOther);
  EXPECT_EQ(notices[1].movedAs, "");
  EXPECT_TRUE(DamageNotice::TakeOnePerDatabase().empty());
}

}  // namespace
