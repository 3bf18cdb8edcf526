/*
 * Checks the item store against its exact bytes on disk, its rules for arguments and open modes,
 * damaged input and failing writes. The fixture gives each test a directory of its own and sets it
 * as the root, which is shared static state. Named databases are compared through their files,
 * while stream tests keep the bytes in a vector they can damage or reopen. Long random runs go
 * through GDatabase and a plain in-memory writer of the same format, and the two results must
 * match. The later tests damage a sound database or limit how many bytes may be written, then look
 * up, walk and reopen it.
 */
#include "store/GDatabase.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "store/DamageNotice.h"
#include "store/StoreTestSupport_testutil.h"

namespace {

// Kept as int64 so that it adds directly to file offsets, which the format stores as signed 64-bit
// values.
constexpr int64 kPage = LocatorPage::kSize;

// Numbers in the file are little-endian, so the loop starts at the highest byte: 2, 0, 0, 0 gives
// 2, and four 0xFF bytes give -1. The value is built unsigned and cast at the end, which keeps the
// shifts away from the sign bit. An offset outside the vector throws through at() instead of
// reading past it.
int32 Int32At(const std::vector<uint8>& bytes, size_t at) {
  uint32 value = 0;
  for (int i = 3; i >= 0; i--) value = value << 8 | bytes.at(at + i);
  return int32(value);
}

int64 Int64At(const std::vector<uint8>& bytes, size_t at) {
  uint64 value = 0;
  for (int i = 7; i >= 0; i--) value = value << 8 | bytes.at(at + i);
  return int64(value);
}

// The inverse of Int32At, lowest byte first. The vector is never grown, so the four bytes must
// already exist or at() throws.
void PutInt32(std::vector<uint8>& bytes, size_t at, int32 value) {
  for (int i = 0; i < 4; i++) bytes.at(at + i) = uint8(uint32(value) >> (8 * i));
}

// The cast to uint64 lets negative offsets be written too, which the damage cases use: -4092 is
// stored as its two's complement bytes.
void PutInt64(std::vector<uint8>& bytes, size_t at, int64 value) {
  for (int i = 0; i < 8; i++) bytes.at(at + i) = uint8(uint64(value) >> (8 * i));
}

// Returns an empty string both for a failed read and for an item without data, so a caller that
// must tell them apart passes status. The block from ReadItem belongs to the caller and is
// released with free; on failure data is expected to be still null, which free accepts.
std::string ReadString(GDatabase& db, const char* key, status_t* status = nullptr) {
  void* data = nullptr;
  long size = 0;
  status_t result = db.ReadItem(key, &data, &size);
  if (status != nullptr) *status = result;
  std::string value = result == B_OK ? std::string(static_cast<char*>(data), size_t(size)) : "";
  free(data);
  return value;
}

// The length excludes the string's NUL, so "v" is stored as one data byte. The result is passed on
// unchanged and can also be a positive byte count after a short write.
status_t WriteString(GDatabase& db, const std::string& key, const std::string& value) {
  return db.WriteItem(key.c_str(), value.data(), long(value.size()));
}

// Walks the database; returns the keys with their data, and the status that ended the walk.
std::vector<std::pair<std::string, std::string>> Walk(GDatabase& db, status_t* end = nullptr) {
  std::vector<std::pair<std::string, std::string>> items;
  EXPECT_EQ(db.Iter(), B_OK);
  for (;;) {
    char* key = nullptr;
    void* data = nullptr;
    long size = 0;
    status_t status = db.Next(&key, &data, &size);
    if (status != B_OK) {
      // A status other than B_OK is the only way out of the loop, so a caller's end variable is
      // set on every return, even for an empty database.
      if (end != nullptr) *end = status;
      break;
    }
    // Both blocks are copied before they are freed, because Next hands their ownership to the
    // caller.
    items.emplace_back(key, std::string(static_cast<char*>(data), size_t(size)));
    free(key);
    free(data);
  }
  return items;
}

// Fixture with a fresh directory as database root. The root is static in GDatabase and outlives
// the objects, so it is forgotten both before and after a test; otherwise a test could work in the
// directory of the one before it.
class GDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    GDatabase::ForgetRoot();
    ASSERT_EQ(GDatabase::Initialize(dir_.Path().c_str()), B_OK);
  }
  void TearDown() override { GDatabase::ForgetRoot(); }

  std::string PathOf(const char* name) const { return dir_.File(name); }
  // Reads the file itself and not through a GDatabase. Tests call it while a database is still
  // open, which works because without kWriteBehind a finished write is already in the file.
  std::vector<uint8> Bytes(const char* name) const { return ReadWholeFile(PathOf(name)); }

  TempDir dir_;
};

// ---------------------------------------------------------------------------
// The file format, byte for byte

TEST_F(GDatabaseTest, NewDatabaseIsOneEmptyPage) {
  GDatabase db("new.db");
  ASSERT_EQ(db.Open(GDatabase::kCreate), B_OK);
  EXPECT_EQ(db.Close(), B_OK);
  std::vector<uint8> bytes = Bytes("new.db");
  ASSERT_EQ(bytes.size(), 4092u);
  for (size_t entry = 0; entry < 341; entry++) {
    EXPECT_EQ(Int32At(bytes, entry * 12), -1) << entry;
    EXPECT_EQ(Int64At(bytes, entry * 12 + 4), 0) << entry;
  }
}

TEST_F(GDatabaseTest, CreatingSetsTheFileType) {
  GDatabase db("typed.db");
  ASSERT_EQ(db.Open(GDatabase::kCreate), B_OK);
  EXPECT_EQ(db.Close(), B_OK);
  // Zeroed so that the string comparison finds a NUL even if the attribute's stored value does not
  // include one.
  char type[256] = {};
  ssize_t length = getxattr(PathOf("typed.db").c_str(), "user.BEOS:TYPE", type, sizeof type);
  ASSERT_GT(length, 0);
  EXPECT_STREQ(type, GDatabase::kFileType);
}

TEST_F(GDatabaseTest, FirstItemIsA17ByteRecordAfterThePage) {
  GDatabase db("a.db");
  ASSERT_EQ(db.Open(GDatabase::kCreate), B_OK);
  ASSERT_EQ(db.WriteItem("a", "xyz", 3), B_OK);
  EXPECT_EQ(db.Close(), B_OK);
  std::vector<uint8> bytes = Bytes("a.db");
  // 4092 bytes of page, 12 of header, 2 for "a" with its NUL and 3 of data make 4109.
  ASSERT_EQ(bytes.size(), 4109u);
  // Four bytes of magic, the key length 2 (the NUL counts), the data length 3, then key and data
  // without padding.
  const uint8 record[] = {0x69, 0x67, 0x61, 0x4D, 2, 0, 0, 0, 3, 0, 0, 0, 'a', 0, 'x', 'y', 'z'};
  EXPECT_EQ(std::vector<uint8>(bytes.begin() + 4092, bytes.end()),
            std::vector<uint8>(record, record + sizeof record));
  // Slot 0 holds the hash of "a", 97, at byte 0 and the record's offset at byte 4. Slot 1 begins
  // at byte 12 and must still be unused.
  EXPECT_EQ(Int32At(bytes, 0), 97);
  EXPECT_EQ(Int64At(bytes, 4), 4092);
  EXPECT_EQ(Int32At(bytes, 12), -1);
}

TEST_F(GDatabaseTest, The341stItemStartsASecondPage) {
  GDatabase db("many.db");
  ASSERT_EQ(db.Open(GDatabase::kCreate), B_OK);
  // Fills the 340 item slots of the first page exactly, so that the next new key needs another
  // page.
  for (int i = 0; i < 340; i++) ASSERT_EQ(WriteString(db, "key" + std::to_string(i), "v"), B_OK);
  int64 endBefore = int64(Bytes("many.db").size());
  ASSERT_EQ(WriteString(db, "last", "data"), B_OK);
  EXPECT_EQ(db.Close(), B_OK);

  std::vector<uint8> bytes = Bytes("many.db");
  // Entry 340 lies at 340 * 12 = 4080. A hash field of 0 instead of -1 marks the link as set, and
  // the offset field at 4084 then tells where the next page begins, here the former end of the
  // file.
  EXPECT_EQ(Int32At(bytes, 4080), 0);
  EXPECT_EQ(Int64At(bytes, 4084), endBefore);
  // The second page: slot 0 holds the new item, whose record follows the page.
  EXPECT_EQ(Int32At(bytes, endBefore), GDatabase::Hash((const unsigned char*)"last"));
  EXPECT_EQ(Int64At(bytes, endBefore + 4), endBefore + kPage);
  EXPECT_EQ(Int32At(bytes, endBefore + 12), -1);
  EXPECT_EQ(Int32At(bytes, endBefore + 4080), -1);
  EXPECT_EQ(Int64At(bytes, endBefore + 4084), 0);
  EXPECT_EQ(Int32At(bytes, endBefore + kPage), GDatabase::kRecordMagic);
  // The new page goes in first and the record after it: 12 bytes of header, 5 for "last" with its
  // NUL and 4 of data.
  EXPECT_EQ(int64(bytes.size()), endBefore + kPage + 12 + 5 + 4);

  ASSERT_EQ(db.Open(0), B_OK);
  EXPECT_EQ(ReadString(db, "last"), "data");
  EXPECT_EQ(ReadString(db, "key0"), "v");
  // A walk goes through the pages in chain order and their slots in ascending order, so the item
  // of the second page comes last.
  auto items = Walk(db);
  ASSERT_EQ(items.size(), 341u);
  EXPECT_EQ(items.front().first, "key0");
  EXPECT_EQ(items.back().first, "last");
}

// The stored data length decides between the two ways of overwriting. Data that fits into it is
// written over the old data, and larger data gets a new record at the end of the file. The old
// record's bytes stay behind with no slot pointing at them.
TEST_F(GDatabaseTest, OverwriteInPlaceOrAppend) {
  GDatabase db("over.db");
  ASSERT_EQ(db.Open(GDatabase::kCreate), B_OK);
  ASSERT_EQ(WriteString(db, "k", "12345"), B_OK);
  size_t length = Bytes("over.db").size();

  ASSERT_EQ(WriteString(db, "k", "abcde"), B_OK);  // same size
  EXPECT_EQ(Bytes("over.db").size(), length);
  ASSERT_EQ(WriteString(db, "k", "xy"), B_OK);  // smaller
  std::vector<uint8> bytes = Bytes("over.db");
  EXPECT_EQ(bytes.size(), length);
  // The record starts at 4092, its data length is 8 bytes in and its data 14 bytes in (12 of
  // header, 2 of key). Shrinking from 5 to 2 lowers the stored length, so the bytes "cde" no
  // longer count as room for a later overwrite.
  EXPECT_EQ(Int32At(bytes, 4092 + 8), 2);
  EXPECT_EQ(std::string(bytes.begin() + 4092 + 14, bytes.end()), "xycde");  // old tail stays
  EXPECT_EQ(ReadString(db, "k"), "xy");

  ASSERT_EQ(WriteString(db, "k", "longer!"), B_OK);  // larger: a new record
  bytes = Bytes("over.db");
  // "longer!" needs 7 bytes where the record now claims 2, so 12 + 2 + 7 = 21 bytes are appended.
  EXPECT_EQ(bytes.size(), length + 12 + 2 + 7);
  EXPECT_EQ(Int64At(bytes, 4), int64(length));  // slot 0 points at the new record
  EXPECT_EQ(ReadString(db, "k"), "longer!");
  EXPECT_EQ(db.Close(), B_OK);
  ASSERT_EQ(db.Open(GDatabase::kReadOnly), B_OK);
  EXPECT_EQ(ReadString(db, "k"), "longer!");
  EXPECT_EQ(Walk(db).size(), 1u);
}

// Both keys sum to 97 + 98 = 195, so the hash alone cannot choose the slot and a lookup must
// compare the key in the record. Once "ab" is removed, the search for "ba" also has to go on past
// the released slot 0.
TEST_F(GDatabaseTest, AnagramKeysShareAHashButNotAnItem) {
  ASSERT_EQ(GDatabase::Hash((const unsigned char*)"ab"),
            GDatabase::Hash((const unsigned char*)"ba"));
  GDatabase db("anagram.db");
  ASSERT_EQ(db.Open(GDatabase::kCreate), B_OK);
  ASSERT_EQ(WriteString(db, "ab", "first"), B_OK);
  ASSERT_EQ(WriteString(db, "ba", "second"), B_OK);
  EXPECT_EQ(ReadString(db, "ab"), "first");
  EXPECT_EQ(ReadString(db, "ba"), "second");
  ASSERT_EQ(db.RemoveItem("ab"), B_OK);
  status_t status;
  ReadString(db, "ab", &status);
  EXPECT_EQ(status, B_NAME_NOT_FOUND);
  EXPECT_EQ(ReadString(db, "ba"), "second");
  EXPECT_EQ(db.Close(), B_OK);
  ASSERT_EQ(db.Open(0), B_OK);
  EXPECT_EQ(ReadString(db, "ba"), "second");
  ASSERT_EQ(db.RemoveItem("ba"), B_OK);
  ReadString(db, "ba", &status);
  EXPECT_EQ(status, B_NAME_NOT_FOUND);
}

TEST_F(GDatabaseTest, HashIsTheByteSum) {
  EXPECT_EQ(GDatabase::Hash(nullptr), -1);
  EXPECT_EQ(GDatabase::Hash((const unsigned char*)""), 0);
  EXPECT_EQ(GDatabase::Hash((const unsigned char*)"a"), 97);
  // The bytes must be summed as unsigned: 255 + 255 = 510, while signed chars would give -2.
  const unsigned char high[] = {0xFF, 0xFF, 0};
  EXPECT_EQ(GDatabase::Hash(high), 510);
}

TEST_F(GDatabaseTest, RemoveThenWalk) {
  GDatabase db("remove.db");
  ASSERT_EQ(db.Open(GDatabase::kCreate), B_OK);
  ASSERT_EQ(WriteString(db, "one", "1"), B_OK);
  ASSERT_EQ(WriteString(db, "two", "2"), B_OK);
  ASSERT_EQ(WriteString(db, "three", "3"), B_OK);
  size_t length = Bytes("remove.db").size();
  ASSERT_EQ(db.RemoveItem("two"), B_OK);
  EXPECT_EQ(Bytes("remove.db").size(), length);
  std::vector<uint8> bytes = Bytes("remove.db");
  // Slot 1, the one of "two", starts at byte 12 with its hash, and its offset follows at byte 16.
  // Removal sets only the hash to -1 and leaves the record where it is, hence the unchanged file
  // size.
  EXPECT_EQ(Int32At(bytes, 12), -1);
  EXPECT_NE(Int64At(bytes, 16), 0);  // a released slot keeps its offset

  status_t end = B_OK;
  auto items = Walk(db, &end);
  EXPECT_EQ(end, B_ENTRY_NOT_FOUND);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].first, "one");
  EXPECT_EQ(items[1].first, "three");
  status_t status;
  ReadString(db, "two", &status);
  EXPECT_EQ(status, B_NAME_NOT_FOUND);
  // Removing an absent key is no error, so a removal can be repeated.
  EXPECT_EQ(db.RemoveItem("two"), B_OK);

  // The freed slot is the next one taken.
  ASSERT_EQ(WriteString(db, "four", "4"), B_OK);
  items = Walk(db);
  ASSERT_EQ(items.size(), 3u);
  // "four" was written last but took slot 1, so it is walked between "one" and "three": the order
  // is that of the slots, not of insertion.
  EXPECT_EQ(items[1].first, "four");
}

// Next accepts a null key pointer when only the data is wanted. The end of a walk is a status that
// repeats on further calls, and an item without data is still returned as an item, with size 0.
TEST_F(GDatabaseTest, WalkWithoutKeysAndOfAnEmptyDatabase) {
  GDatabase db("walk.db");
  ASSERT_EQ(db.Open(GDatabase::kCreate), B_OK);
  void* data = nullptr;
  long size = -1;
  ASSERT_EQ(db.Iter(), B_OK);
  EXPECT_EQ(db.Next(nullptr, &data, &size), B_ENTRY_NOT_FOUND);
  ASSERT_EQ(WriteString(db, "k", "value"), B_OK);
  ASSERT_EQ(WriteString(db, "empty", ""), B_OK);
  // The earlier walk had already reached its end, so the cursor must go back to the start before
  // the two new items are expected.
  ASSERT_EQ(db.Rewind(), B_OK);
  ASSERT_EQ(db.Next(nullptr, &data, &size), B_OK);
  EXPECT_EQ(std::string(static_cast<char*>(data), size_t(size)), "value");
  free(data);
  ASSERT_EQ(db.Next(nullptr, &data, &size), B_OK);
  EXPECT_EQ(size, 0);
  free(data);
  EXPECT_EQ(db.Next(nullptr, &data, &size), B_ENTRY_NOT_FOUND);
  EXPECT_EQ(db.Next(nullptr, &data, &size), B_ENTRY_NOT_FOUND);
}

TEST_F(GDatabaseTest, EraseFlagEmptiesAnExistingDatabase) {
  GDatabase db("erase.db");
  ASSERT_EQ(db.Open(GDatabase::kCreate), B_OK);
  ASSERT_EQ(WriteString(db, "k", "v"), B_OK);
  EXPECT_EQ(db.Close(), B_OK);
  ASSERT_EQ(db.Open(GDatabase::kCreate | GDatabase::kErase), B_OK);
  EXPECT_TRUE(Walk(db).empty());
  EXPECT_EQ(db.Close(), B_OK);
  EXPECT_EQ(Bytes("erase.db").size(), 4092u);
}

// A null name and a missing root both end in B_NO_INIT when opening. Initialize with an unusable
// path fails only while no root is set; with one in place it keeps that root and returns B_OK.
TEST_F(GDatabaseTest, OpenNeedsANameAndARoot) {
  GDatabase unnamed(nullptr);
  EXPECT_EQ(unnamed.Open(GDatabase::kCreate), B_NO_INIT);
  GDatabase::ForgetRoot();
  EXPECT_EQ(GDatabase::Initialize(""), B_NO_INIT);
  GDatabase named("x.db");
  EXPECT_EQ(named.Open(GDatabase::kCreate), B_NO_INIT);
  // An invalid root leaves the one set before.
  ASSERT_EQ(GDatabase::Initialize(dir_.Path().c_str()), B_OK);
  EXPECT_EQ(GDatabase::Initialize(nullptr), B_OK);
  EXPECT_STREQ(GDatabase::Root(), dir_.Path().c_str());
  EXPECT_EQ(named.Open(GDatabase::kCreate), B_OK);
}

// The same status is due before the first Open and after Close, and a closed object can be opened
// again.
TEST_F(GDatabaseTest, EveryOperationNeedsAnOpenDatabase) {
  GDatabase db("closed.db");
  void* data = nullptr;
  long size = 0;
  char* key = nullptr;
  EXPECT_EQ(db.ReadItem("k", &data, &size), B_NO_INIT);
  EXPECT_EQ(db.WriteItem("k", "v", 1), B_NO_INIT);
  EXPECT_EQ(db.RemoveItem("k"), B_NO_INIT);
  EXPECT_EQ(db.Iter(), B_NO_INIT);
  EXPECT_EQ(db.Rewind(), B_NO_INIT);
  EXPECT_EQ(db.Next(&key, &data, &size), B_NO_INIT);
  ASSERT_EQ(db.Open(GDatabase::kCreate), B_OK);
  EXPECT_EQ(db.Close(), B_OK);
  EXPECT_EQ(db.WriteItem("k", "v", 1), B_NO_INIT);
  // Opened again, it works again.
  ASSERT_EQ(db.Open(0), B_OK);
  EXPECT_EQ(db.WriteItem("k", "v", 1), B_OK);
}

// A name with a directory part would lead out of the root or below it. The empty name is refused
// here with B_BAD_VALUE, unlike a null name, which gives B_NO_INIT.
TEST_F(GDatabaseTest, NamesAreBareFileNames) {
  for (const char* name : {"../escape.db", "sub/x.db", "", ".", ".."}) {
    GDatabase db(name);
    EXPECT_EQ(db.Open(GDatabase::kCreate), B_BAD_VALUE) << name;
  }
}

TEST_F(GDatabaseTest, BadArgumentsAreRefused) {
  GDatabase db("args.db");
  ASSERT_EQ(db.Open(GDatabase::kCreate), B_OK);
  void* data = nullptr;
  long size = 0;
  EXPECT_EQ(db.ReadItem(nullptr, &data, &size), B_BAD_VALUE);
  EXPECT_EQ(db.WriteItem(nullptr, "v", 1), B_BAD_VALUE);
  EXPECT_EQ(db.WriteItem("k", nullptr, 1), B_BAD_VALUE);
  EXPECT_EQ(db.WriteItem("k", "v", -1), B_BAD_VALUE);
  EXPECT_EQ(db.RemoveItem(nullptr), B_BAD_VALUE);
  EXPECT_EQ(db.WriteItem("", "v", 1), B_OK);  // the empty key is a key
  EXPECT_EQ(ReadString(db, ""), "v");
}

TEST_F(GDatabaseTest, ReadOnlyNeverWrites) {
  GDatabase db("ro.db");
  EXPECT_NE(db.Open(GDatabase::kReadOnly), B_OK);  // missing
  EXPECT_TRUE(Bytes("ro.db").empty());
  ASSERT_EQ(db.Open(GDatabase::kCreate), B_OK);
  ASSERT_EQ(WriteString(db, "k", "v"), B_OK);
  EXPECT_EQ(db.Close(), B_OK);
  std::vector<uint8> before = Bytes("ro.db");

  ASSERT_EQ(db.Open(GDatabase::kReadOnly), B_OK);
  EXPECT_EQ(ReadString(db, "k"), "v");
  EXPECT_EQ(WriteString(db, "k", "w"), B_NOT_ALLOWED);
  EXPECT_EQ(WriteString(db, "new", "w"), B_NOT_ALLOWED);
  EXPECT_EQ(db.RemoveItem("k"), B_NOT_ALLOWED);
  // There is nothing to release for an absent key, so this call needs no write and succeeds even
  // read-only.
  EXPECT_EQ(db.RemoveItem("absent"), B_OK);
  EXPECT_EQ(db.Close(), B_OK);
  EXPECT_EQ(db.Open(GDatabase::kReadOnly | GDatabase::kErase), B_BAD_VALUE);
  EXPECT_EQ(db.Open(GDatabase::kReadOnly | GDatabase::kCreate), B_BAD_VALUE);
  EXPECT_EQ(Bytes("ro.db"), before);

  // A file shorter than a page cannot be read; read-only, it is left as it is.
  std::vector<uint8> shortFile(100, 0xAB);
  WriteWholeFile(PathOf("short.db"), shortFile);
  GDatabase damaged("short.db");
  EXPECT_EQ(damaged.Open(GDatabase::kReadOnly), B_DAMAGED_DATABASE);
  EXPECT_EQ(Bytes("short.db"), shortFile);
  DamageNotice::TakeAll();
}

// An open object works with the locator pages it read when it was opened. An item added through
// another object stays invisible to it until it is reopened.
TEST_F(GDatabaseTest, TwoObjectsKeepTheirOwnPages) {
  GDatabase writer("two.db");
  ASSERT_EQ(writer.Open(GDatabase::kCreate), B_OK);
  ASSERT_EQ(WriteString(writer, "old", "1"), B_OK);
  GDatabase reader("two.db");
  ASSERT_EQ(reader.Open(GDatabase::kReadOnly), B_OK);
  ASSERT_EQ(WriteString(writer, "new", "2"), B_OK);
  status_t status;
  ReadString(reader, "new", &status);
  EXPECT_EQ(status, B_NAME_NOT_FOUND);
  EXPECT_EQ(reader.Close(), B_OK);
  ASSERT_EQ(reader.Open(GDatabase::kReadOnly), B_OK);
  EXPECT_EQ(ReadString(reader, "new"), "2");
}

// ---------------------------------------------------------------------------
// A plain implementation of the file format, operation by operation as the
// format describes it (linear search, whole pages written back). Every
// operation on GDatabase must leave exactly the bytes this one leaves.

class ReferenceStore {
 public:
  // Starts like a new database, with one empty page at offset 0. The other methods rely on pages_
  // never being empty.
  ReferenceStore() { AppendEmptyPage(); }

  const std::vector<uint8>& Bytes() const { return file_; }

  // Reuses the record when the new data fits its stored length, and otherwise releases the slot
  // and appends a record. With 5 bytes stored, 2 new bytes go in place and the length becomes 2; a
  // later write of 4 bytes then needs a new record.
  void Write(const std::string& key, const std::string& data) {
    int32 hash = HashOf(key);
    int64 page, slot;
    if (Find(key, page, slot)) {
      int64 record = SlotOffset(page, slot);
      int32 stored = Int32At(file_, size_t(record) + 8);
      if (stored >= int32(data.size())) {
        if (stored != int32(data.size())) PutInt32(file_, size_t(record) + 8, int32(data.size()));
        std::copy(data.begin(), data.end(), file_.begin() + record + 12 + int64(key.size()) + 1);
        return;
      }
      // The hash becomes -1 but the offset stays, as GDatabase leaves it too; clearing the offset
      // would make the byte comparison fail. Releasing comes before the search for an unused slot,
      // so the item may get its own slot back or move to a lower free one.
      SetSlot(page, slot, -1, record);
    }
    FindUnused(page, slot);
    // Must be taken after FindUnused, which can append a page: the record belongs behind that
    // page, not at the former end of the file.
    int64 record = int64(file_.size());
    file_.resize(file_.size() + 12);
    PutInt32(file_, size_t(record), GDatabase::kRecordMagic);
    PutInt32(file_, size_t(record) + 4, int32(key.size() + 1));
    PutInt32(file_, size_t(record) + 8, int32(data.size()));
    file_.insert(file_.end(), key.begin(), key.end());
    file_.push_back(0);
    file_.insert(file_.end(), data.begin(), data.end());
    SetSlot(page, slot, hash, record);
  }

  void Remove(const std::string& key) {
    int64 page, slot;
    if (Find(key, page, slot)) SetSlot(page, slot, -1, SlotOffset(page, slot));
  }

  // Gives the keys in the order a walk must produce. The inner loop stops at slot 340, so the link
  // entry is never taken for an item, and the key is read up to its stored NUL.
  std::vector<std::string> WalkKeys() const {
    std::vector<std::string> keys;
    for (int64 page = 0; page < int64(pages_.size()); page++) {
      for (int64 slot = 0; slot < 340; slot++) {
        if (Int32At(file_, EntryAt(page, slot)) == -1) continue;
        size_t record = size_t(SlotOffset(page, slot));
        keys.emplace_back(reinterpret_cast<const char*>(&file_[record + 12]));
      }
    }
    return keys;
  }

 private:
  // Uses the store's own hash, so a mistake in it would not show in the comparison;
  // HashIsTheByteSum checks it separately.
  static int32 HashOf(const std::string& key) {
    return int32(GDatabase::Hash(reinterpret_cast<const unsigned char*>(key.c_str())));
  }
  // File offset of an entry: the page's start plus 12 bytes per slot, so slot 2 of the first page
  // is at 24. The hash lies there and the record's offset 4 bytes further on.
  size_t EntryAt(int64 page, int64 slot) const { return size_t(pages_[page] + slot * 12); }
  int64 SlotOffset(int64 page, int64 slot) const { return Int64At(file_, EntryAt(page, slot) + 4); }
  void SetSlot(int64 page, int64 slot, int32 hash, int64 offset) {
    PutInt32(file_, EntryAt(page, slot), hash);
    PutInt64(file_, EntryAt(page, slot) + 4, offset);
  }

  // Linear search over the pages, where page and slot are results. They name the item only when
  // the method returns true; otherwise they have run past the last page.
  bool Find(const std::string& key, int64& page, int64& slot) const {
    int32 hash = HashOf(key);
    for (page = 0; page < int64(pages_.size()); page++) {
      for (slot = 0; slot < 340; slot++) {
        if (Int32At(file_, EntryAt(page, slot)) != hash) continue;
        size_t record = size_t(SlotOffset(page, slot));
        // The stored length includes the NUL and is compared first, so memcmp looks only at a key
        // of equal size. Keys with equal hashes, such as anagrams, are told apart here.
        if (Int32At(file_, record + 4) == int32(key.size() + 1) &&
            memcmp(&file_[record + 12], key.c_str(), key.size() + 1) == 0)
          return true;
      }
    }
    return false;
  }

  // Takes the first entry with hash -1 from the start of the file, so released slots are filled
  // before the file gets another page.
  void FindUnused(int64& page, int64& slot) {
    for (page = 0; page < int64(pages_.size()); page++) {
      for (slot = 0; slot < 340; slot++) {
        if (Int32At(file_, EntryAt(page, slot)) == -1) return;
      }
    }
    AppendEmptyPage();
    // The new page is already the last in pages_, so size() - 2 is the page that was last until
    // now. Its entry at 4080 becomes the link to the new one.
    size_t link = size_t(pages_[pages_.size() - 2] + 4080);
    PutInt32(file_, link, 0);
    PutInt64(file_, link + 4, pages_.back());
    page = int64(pages_.size()) - 1;
    slot = 0;
  }

  void AppendEmptyPage() {
    // The offset has to be noted before the entries are added, while the file's size still is the
    // start of the page.
    pages_.push_back(int64(file_.size()));
    for (int entry = 0; entry < 341; entry++) {
      const uint8 empty[12] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
      file_.insert(file_.end(), empty, empty + 12);
    }
  }

  std::vector<uint8> file_;
  // Offsets of the locator pages in chain order. They are kept apart from the bytes so that
  // searches need not follow the links.
  std::vector<int64> pages_;
};

// A long random run of writes, overwrites (smaller and larger) and removals
// over several pages, compared byte for byte with the plain implementation
// and, after reopening, item for item with a map and in walk order.
// With kWriteBehind the bytes reach the stream only on Close, so they are
// compared there.
void RunRandomOperations(uint32 openFlags) {
  bool gathered = (openFlags & GDatabase::kWriteBehind) != 0;
  // The fixed seed makes the sequence the same in each run, so a step number in a failure can be
  // reproduced.
  std::mt19937 random(20000307);
  std::vector<std::string> keys;
  for (int i = 0; i < 900; i++) {
    std::string key = "/boot/home/f" + std::to_string(i);
    keys.push_back(key);
    // 900 names and 300 reversed ones make 1200 keys. A reversed name has the same byte sum, so
    // the run contains many equal hashes.
    if (i % 3 == 0) keys.emplace_back(key.rbegin(), key.rend());  // an anagram
  }
  std::vector<uint8> bytes;
  GDatabase db("unused");
  ASSERT_EQ(db.OpenStream(new FaultyPositionIO(&bytes), openFlags), B_OK);
  ReferenceStore reference;
  std::map<std::string, std::string> model;

  for (int step = 0; step < 8000; step++) {
    const std::string& key = keys[random() % keys.size()];
    // Two actions out of ten remove and the rest write. Removing a key that is not there is part
    // of the run and must change nothing.
    int action = int(random() % 10);
    if (action < 2) {
      ASSERT_EQ(db.RemoveItem(key.c_str()), B_OK);
      reference.Remove(key);
      model.erase(key);
    } else {
      // Lengths from 0 to 39 make overwrites go both ways, in place and into new records. The
      // letter changes with the step, so old data is not mistaken for new.
      std::string value(random() % 40, char('a' + step % 26));
      ASSERT_EQ(WriteString(db, key, value), B_OK);
      reference.Write(key, value);
      model[key] = value;
    }
    // Comparing the whole file after each step would be slow, so it is done every 97 steps and
    // then for each of the last 99.
    if (!gathered && (step % 97 == 0 || step > 7900)) {
      ASSERT_EQ(bytes, reference.Bytes()) << "step " << step;
    }
  }
  ASSERT_EQ(db.Close(), B_OK);
  ASSERT_EQ(bytes, reference.Bytes());
  ASSERT_GT(bytes.size(), size_t(3 * kPage));

  GDatabase reopened("unused");
  ASSERT_EQ(reopened.OpenStream(new FaultyPositionIO(&bytes), GDatabase::kReadOnly), B_OK);
  for (const std::string& key : keys) {
    status_t status;
    std::string value = ReadString(reopened, key.c_str(), &status);
    auto expected = model.find(key);
    if (expected == model.end()) {
      EXPECT_EQ(status, B_NAME_NOT_FOUND) << key;
    } else {
      EXPECT_EQ(status, B_OK) << key;
      EXPECT_EQ(value, expected->second) << key;
    }
  }
  std::vector<std::string> walked;
  for (auto& item : Walk(reopened)) {
    EXPECT_EQ(item.second, model[item.first]);
    walked.push_back(item.first);
  }
  // The map knows only which items exist. The order of the walk, page by page and slot by slot, is
  // taken from the plain implementation.
  EXPECT_EQ(walked, reference.WalkKeys());
  EXPECT_EQ(walked.size(), model.size());
}

TEST_F(GDatabaseTest, RandomOperationsMatchThePlainFormat) { RunRandomOperations(0); }

TEST_F(GDatabaseTest, GatheredWritesGiveTheSameFile) {
  RunRandomOperations(GDatabase::kWriteBehind);
}

// A write that fails while gathered writes go out is reported by Close, and
// the database refuses further writes rather than claiming them.
TEST_F(GDatabaseTest, GatheredWriteFailureIsReportedOnClose) {
  std::vector<uint8> bytes;
  GDatabase db("unused");
  auto* device = new FaultyPositionIO(&bytes);
  ASSERT_EQ(db.OpenStream(device, GDatabase::kWriteBehind), B_OK);
  // The 50 records alone take 10 * 18 + 40 * 19 = 940 bytes, far more than the budget. The writes
  // still return B_OK because nothing has gone to the device yet, so Close is the first call that
  // can report the failure.
  device->SetBudget(100);
  for (int i = 0; i < 50; i++) ASSERT_EQ(WriteString(db, "key" + std::to_string(i), "v"), B_OK);
  EXPECT_EQ(db.Close(), B_IO_ERROR);
}

// ---------------------------------------------------------------------------
// Damaged files

struct Damage {
  const char* what;
  void (*apply)(std::vector<uint8>& bytes);
};

// A sound database to damage: page 0 holds "alpha" and "beta" in slots 0 and
// 1; page 1 (the file has two) holds "gamma" in its slot 0.
std::vector<uint8> SoundDatabase(int64* secondPage) {
  std::vector<uint8> bytes;
  GDatabase db("unused");
  EXPECT_EQ(db.OpenStream(new FaultyPositionIO(&bytes), 0), B_OK);
  EXPECT_EQ(db.WriteItem("alpha", "A", 1), B_OK);
  EXPECT_EQ(db.WriteItem("beta", "B", 1), B_OK);
  // Slots 2 to 339 are filled so that "gamma" finds the first page full and opens the second.
  for (int i = 2; i < 340; i++) EXPECT_EQ(WriteString(db, "fill" + std::to_string(i), "f"), B_OK);
  EXPECT_EQ(db.WriteItem("gamma", "G", 1), B_OK);
  EXPECT_EQ(db.Close(), B_OK);
  *secondPage = Int64At(bytes, 4084);
  return bytes;
}

TEST_F(GDatabaseTest, DamagedFilesGiveAStatusNeverACrash) {
  // Static because the lambdas below become function pointers and can use it only without a
  // capture. SoundDatabase sets it again for each case before the damage is applied.
  static int64 second = 0;
  SoundDatabase(&second);
  const Damage damages[] = {
      {"chain loops to the first page", [](auto& b) { PutInt64(b, 4084, 0); }},
      {"chain loops to itself",
       [](auto& b) {
         PutInt64(b, size_t(second) + 4080, 0), PutInt64(b, size_t(second) + 4084, second);
       }},
      {"chain points into a page", [](auto& b) { PutInt64(b, 4084, 100); }},
      {"chain points past the end", [](auto& b) { PutInt64(b, 4084, int64(b.size()) + 10); }},
      {"chain points before the start", [](auto& b) { PutInt64(b, 4084, -4092); }},
      {"second page cut short", [](auto& b) { b.resize(size_t(second) + 2000); }},
      {"slot points past the end", [](auto& b) { PutInt64(b, 4, int64(b.size()) + 1000); }},
      {"slot points before the start", [](auto& b) { PutInt64(b, 4, -5); }},
      {"slot points into garbage", [](auto& b) { PutInt64(b, 4, 200); }},
      {"negative key length", [](auto& b) { PutInt32(b, size_t(Int64At(b, 4)) + 4, -7); }},
      {"huge key length", [](auto& b) { PutInt32(b, size_t(Int64At(b, 4)) + 4, 0x7FFFFFF0); }},
      {"largest key length", [](auto& b) { PutInt32(b, size_t(Int64At(b, 4)) + 4, 0x7FFFFFFF); }},
      {"largest key length in the second page",
       [](auto& b) { PutInt32(b, size_t(Int64At(b, size_t(second) + 4)) + 4, 0x7FFFFFFF); }},
      {"zero key length", [](auto& b) { PutInt32(b, size_t(Int64At(b, 4)) + 4, 0); }},
      {"negative data length", [](auto& b) { PutInt32(b, size_t(Int64At(b, 4)) + 8, -1); }},
      {"huge data length", [](auto& b) { PutInt32(b, size_t(Int64At(b, 4)) + 8, 0x7FFFFFFF); }},
      {"wrong magic", [](auto& b) { PutInt32(b, size_t(Int64At(b, 4)), 0x12345678); }},
      {"slot hash differs from the key's", [](auto& b) { PutInt32(b, 0, 5); }},
      {"key without its NUL", [](auto& b) { b.at(size_t(Int64At(b, 4)) + 12 + 5) = 'x'; }},
      {"record cut in its data",
       [](auto& b) { PutInt64(b, size_t(second) + 4, int64(b.size()) - 1); }},
      {"two slots for one key",
       [](auto& b) { PutInt32(b, 12, Int32At(b, 0)), PutInt64(b, 16, Int64At(b, 4)); }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::vector<uint8> bytes = SoundDatabase(&second);
    damage.apply(bytes);
    std::vector<uint8> damaged = bytes;
    // The read-only pass comes first and must leave the bytes alone, so the writable pass meets
    // the same damage.
    for (uint32 flags : {GDatabase::kReadOnly, 0u}) {
      GDatabase db("unused");
      ASSERT_EQ(db.OpenStream(new FaultyPositionIO(&bytes), flags), B_OK);
      for (const char* key : {"alpha", "beta", "gamma", "fill7", "absent"}) {
        status_t status;
        std::string value = ReadString(db, key, &status);
        // Damage may make a key unreadable, but a read that reports success must return the one
        // byte stored for it, not a piece of something else.
        if (status == B_OK) {
          EXPECT_EQ(value.size(), 1u) << key;
        }
      }
      status_t end;
      auto items = Walk(db, &end);
      // The sound database has 340 items on its first page and one on its second. A walk that
      // followed a looping chain again would exceed 341.
      EXPECT_LE(items.size(), 341u);
      EXPECT_NE(end, B_OK);
      if (flags == GDatabase::kReadOnly) {
        EXPECT_EQ(bytes, damaged);  // read-only never writes
        continue;
      }
      // Still usable for writing; what it writes reads back after reopening.
      ASSERT_EQ(WriteString(db, "new", "fresh"), B_OK);
      // The new data is longer than the single byte stored for "fill9", so this overwrite has to
      // append a record to the damaged file.
      ASSERT_EQ(WriteString(db, "fill9", "longer data"), B_OK);
      EXPECT_EQ(db.Close(), B_OK);
      ASSERT_EQ(db.OpenStream(new FaultyPositionIO(&bytes), GDatabase::kReadOnly), B_OK);
      EXPECT_EQ(ReadString(db, "new"), "fresh");
      EXPECT_EQ(ReadString(db, "fill9"), "longer data");
    }
  }
}

TEST_F(GDatabaseTest, DamageTouchesOnlyTheDamagedItems) {
  int64 second = 0;
  // Unlike Damage, apply gets the offset of the second page as an argument, so no static variable
  // is needed. The two lists name keys that must still be readable and keys the damage must make
  // unfindable; with the chain looped back, for example, "gamma" on the second page is out of
  // reach.
  struct Case {
    const char* what;
    void (*apply)(std::vector<uint8>& bytes, int64 second);
    std::vector<std::string> readable;
    std::vector<std::string> missing;
  } cases[] = {
      {"first slot points past the end",
       [](auto& b, int64) { PutInt64(b, 4, int64(b.size()) + 1000); },
       {"beta", "gamma"},
       {"alpha"}},
      {"chain loops back",
       [](auto& b, int64) { PutInt64(b, 4084, 0); },
       {"alpha", "beta"},
       {"gamma"}},
      {"a key length that runs past the end",
       [](auto& b, int64) { PutInt32(b, size_t(Int64At(b, 4)) + 4, 0x7FFFFFF0); },
       {"beta", "gamma"},
       {"alpha"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8> bytes = SoundDatabase(&second);
    c.apply(bytes, second);
    GDatabase db("unused");
    ASSERT_EQ(db.OpenStream(new FaultyPositionIO(&bytes), GDatabase::kReadOnly), B_OK);
    for (const std::string& key : c.readable)
      EXPECT_EQ(ReadString(db, key.c_str()).size(), 1u) << key;
    for (const std::string& key : c.missing) {
      status_t status;
      ReadString(db, key.c_str(), &status);
      EXPECT_EQ(status, B_NAME_NOT_FOUND) << key;
    }
  }
}

TEST_F(GDatabaseTest, WalkStopsWithAStatusAtABrokenSlot) {
  int64 second = 0;
  std::vector<uint8> bytes = SoundDatabase(&second);
  // Slot 1 begins at 12, so its offset field is at 16.
  PutInt64(bytes, 16, int64(bytes.size()) + 1000);  // slot 1 ("beta") past the end
  GDatabase db("unused");
  ASSERT_EQ(db.OpenStream(new FaultyPositionIO(&bytes), GDatabase::kReadOnly), B_OK);
  status_t end = B_OK;
  auto items = Walk(db, &end);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].first, "alpha");
  // A broken slot ends the walk with B_BAD_DATA, which a caller can tell from the
  // B_ENTRY_NOT_FOUND of a normal end.
  EXPECT_EQ(end, B_BAD_DATA);
  // The cursor moved past the broken slot; the walk can go on from there.
  char* key = nullptr;
  void* data = nullptr;
  long size = 0;
  ASSERT_EQ(db.Next(&key, &data, &size), B_OK);
  EXPECT_STREQ(key, "fill2");
  free(key);
  free(data);
}

// ---------------------------------------------------------------------------
// Failing writes

// Whatever write fails, every item keeps its old data or (when the call
// succeeded) gets its new data, and what the open object reports is what a
// reopened database holds. An overwrite in place that fails may leave its
// own item with mixed bytes (the data is rewritten where it lies); an item
// moving to a lower slot whose old slot cannot be released stays in both
// (lookups find the new one first). Neither is ever without its item.
TEST_F(GDatabaseTest, FailingWritesLoseNothing) {
  // The budget is the number of bytes the stream still accepts. Steps of 3 up to 300 make writes
  // fail at many points inside headers, keys, data and slots; from there steps of 97, up to 4277,
  // let more of the operations finish before the bytes run out.
  for (size_t budget = 0; budget < 4300; budget += budget < 300 ? 3 : 97) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    std::vector<uint8> bytes;
    {
      GDatabase db("unused");
      ASSERT_EQ(db.OpenStream(new FaultyPositionIO(&bytes), 0), B_OK);
      // Takes slots 0 to 337 and leaves two free on the first page.
      for (int i = 0; i < 338; i++)
        ASSERT_EQ(WriteString(db, "k" + std::to_string(i), "small"), B_OK);
    }
    std::map<std::string, std::string> model;
    for (int i = 0; i < 338; i++) model["k" + std::to_string(i)] = "small";

    auto* stream = new FaultyPositionIO(&bytes);
    GDatabase db("unused");
    ASSERT_EQ(db.OpenStream(stream, 0), B_OK);
    // Set only after opening, so the budget is spent by the operations below. The pointer is kept
    // just for this call; the test never deletes the stream.
    stream->SetBudget(budget);
    // If all goes well, "k5" outgrows its record, removing "k7" frees slot 7, "k9" shrinks in
    // place, and "k8" outgrows its record and moves down into slot 7. That leaves slot 8 for
    // "new2".
    struct Op {
      const char* key;
      const char* value;  // null: remove
    } ops[] = {{"k5", "a much longer value"},
               {"new1", "n"},
               {"k7", nullptr},
               {"k9", "tiny"},
               {"k8", "moved to a lower slot"},
               {"new2", "n"},
               {"new3", "page two"},
               {"k300", "grown beyond its record"}};
    std::set<std::string> uncertainKeys;
    for (const Op& op : ops) {
      bool overwrite = op.value != nullptr && model.count(op.key) != 0;
      status_t status =
          op.value != nullptr ? WriteString(db, op.key, op.value) : db.RemoveItem(op.key);
      // Only B_OK counts as done. A short write returns a positive count and is treated as a
      // failure, so the model keeps the old state.
      if (status == B_OK) {
        if (op.value != nullptr) {
          model[op.key] = op.value;
        } else {
          model.erase(op.key);
        }
      } else if (overwrite) {
        // Only a failed overwrite may leave its item in doubt. A failed removal must keep the item
        // with its old data, and a failed new item must not appear at all.
        uncertainKeys.insert(op.key);
      }
    }
    auto check = [&](GDatabase& view) {
      // A multimap, since an item caught between two slots is walked twice and a map would hide
      // that.
      std::multimap<std::string, std::string> walked;
      for (auto& item : Walk(view)) walked.emplace(item.first, item.second);
      for (auto& [key, value] : model) {
        if (uncertainKeys.count(key) != 0) {
          EXPECT_GE(walked.count(key), 1u) << key;
          EXPECT_LE(walked.count(key), 2u) << key;
          continue;
        }
        ASSERT_EQ(walked.count(key), 1u) << key;
        EXPECT_EQ(walked.find(key)->second, value) << key;
        EXPECT_EQ(ReadString(view, key.c_str()), value) << key;
      }
      size_t twice = 0;
      for (const std::string& key : uncertainKeys) twice += walked.count(key) > 1 ? 1 : 0;
      // With the second sightings of uncertain keys taken off, the walk must have as many items as
      // the model. This catches a failed new item that shows up nevertheless.
      EXPECT_EQ(walked.size() - twice, model.size());
    };
    // The same check runs on the open object and on a reopened one, so what is held in memory
    // cannot differ from the stored bytes unnoticed.
    check(db);
    EXPECT_EQ(db.Close(), B_OK);
    ASSERT_EQ(db.OpenStream(new FaultyPositionIO(&bytes), GDatabase::kReadOnly), B_OK);
    check(db);
  }
}

TEST_F(GDatabaseTest, ShortWritesReportTheCount) {
  std::vector<uint8> bytes;
  auto* stream = new FaultyPositionIO(&bytes);
  GDatabase db("unused");
  ASSERT_EQ(db.OpenStream(stream, 0), B_OK);
  // The budget ends after 12 bytes of header, 2 of key and 3 of the 5 data bytes, so WriteItem
  // returns 3. When no data byte gets through, the result is B_IO_ERROR instead.
  stream->SetBudget(12 + 2 + 3);  // header and key, part of the data
  EXPECT_EQ(db.WriteItem("k", "12345", 5), 3);
  stream->SetBudget(0);
  EXPECT_EQ(db.WriteItem("k", "12345", 5), B_IO_ERROR);
  stream->SetBudget(SIZE_MAX);
  status_t status;
  ReadString(db, "k", &status);
  // The slot is written only after its record, so the cut record has no slot pointing at it and
  // the key remains absent.
  EXPECT_EQ(status, B_NAME_NOT_FOUND);
  EXPECT_EQ(db.WriteItem("k", "12345", 5), B_OK);
  EXPECT_EQ(ReadString(db, "k"), "12345");
}

}  // namespace
