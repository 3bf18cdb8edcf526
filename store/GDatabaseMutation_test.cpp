// Damage tests of the item store: thousands of mutations of a small real
// database of two pages (with overwritten and removed items), each opened,
// looked up, walked, written and reopened in a child with a limited address
// space. Every operation must end with a status; what is written after the
// damage must read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/Mutation_testutil.h"
#include "store/GDatabase.h"
#include "store/StoreTestSupport_testutil.h"

namespace {

constexpr size_t kChildMemory = 512u << 20;
constexpr int kItemCount = 345;  // more than one page holds

std::string KeyOf(int number) { return "item" + std::to_string(number); }

// A database made by the store itself; its page offsets are the hot spots.
mutation::Artefact SampleDatabase(const TempDir& dir) {
  mutation::Artefact artefact;
  GDatabase db("sample.db");
  if (db.Open(GDatabase::kCreate | GDatabase::kErase) != B_OK) return artefact;
  for (int number = 0; number < kItemCount; number++) {
    std::string value(size_t(number % 7), char('a' + number % 26));
    EXPECT_EQ(db.WriteItem(KeyOf(number).c_str(), value.data(), long(value.size())), B_OK);
  }
  EXPECT_EQ(db.WriteItem("item3", "a much longer value than before", 31), B_OK);  // moves
  EXPECT_EQ(db.WriteItem("item5", "", 0), B_OK);                                  // in place
  EXPECT_EQ(db.RemoveItem("item8"), B_OK);
  EXPECT_EQ(db.Close(), B_OK);
  std::vector<uint8> bytes = ReadWholeFile(dir.File("sample.db"));
  artefact.bytes.assign(bytes.begin(), bytes.end());
  for (size_t page = 0; page < artefact.bytes.size(); page += 300)
    artefact.hotSpots.push_back(page);
  return artefact;
}

std::string ReadEverything(GDatabase* db) {
  for (int number = 0; number < kItemCount + 2; number += 17) {
    void* data = nullptr;
    long size = -1;
    status_t status = db->ReadItem(KeyOf(number).c_str(), &data, &size);
    if (status == B_OK && (data == nullptr || size < 0)) return "ReadItem gave no block";
    if (status != B_OK && data != nullptr) return "ReadItem failed but gave a block";
    free(data);
  }
  if (db->Iter() != B_OK) return "Iter failed";
  // Every occupied slot comes once: a walk is bounded by the slots the file can hold.
  size_t bound = 2 * kItemCount + 340 * 8;
  for (size_t step = 0;; step++) {
    if (step > bound) return "the walk does not end";
    char* key = nullptr;
    void* data = nullptr;
    long size = 0;
    status_t status = db->Next(&key, &data, &size);
    if (status != B_OK) {
      if (key != nullptr || data != nullptr) return "Next failed but gave a block";
      break;
    }
    if (key == nullptr || data == nullptr || size < 0) return "Next gave no block";
    free(key);
    free(data);
  }
  return "";
}

std::string RunCase(const TempDir& dir, const std::string& bytes) {
  std::string path = dir.File("case.db");
  WriteWholeFile(path, std::vector<uint8>(bytes.begin(), bytes.end()));
  GDatabase db("case.db");
  status_t status = db.Open(GDatabase::kReadOnly);
  if (status == B_OK) {
    std::string failure = ReadEverything(&db);
    if (!failure.empty()) return "read-only: " + failure;
    if (ReadWholeFile(path) != std::vector<uint8>(bytes.begin(), bytes.end()))
      return "a read-only open changed the file";
  }
  if (db.Open(0) != B_OK) return "";  // refused: nothing more to try
  std::string failure = ReadEverything(&db);
  if (!failure.empty()) return "read-write: " + failure;
  // Still usable: a new item, a grown one and a removal hold after reopening.
  if (db.WriteItem("fresh key", "fresh", 5) != B_OK) return "cannot write a new item";
  EXPECT_EQ(db.WriteItem("item4", "grown beyond its old size", 25), B_OK);
  EXPECT_EQ(db.RemoveItem("item6"), B_OK);
  EXPECT_EQ(db.Close(), B_OK);
  if (db.Open(GDatabase::kReadOnly) != B_OK) return "cannot reopen";
  void* data = nullptr;
  long size = 0;
  status = db.ReadItem("fresh key", &data, &size);
  std::string value = status == B_OK ? std::string(static_cast<char*>(data), size_t(size)) : "";
  free(data);
  if (value != "fresh") return "the new item does not read back";
  return ReadEverything(&db);
}

TEST(GDatabaseMutation, DamagedDatabasesGiveAStatus) {
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  GDatabase::ForgetRoot();
  ASSERT_EQ(GDatabase::Initialize(dir.Path().c_str()), B_OK);
  mutation::Artefact artefact = SampleDatabase(dir);
  ASSERT_GT(artefact.bytes.size(), size_t(2 * LocatorPage::kSize));
  ASSERT_EQ(RunCase(dir, artefact.bytes), "");
  mutation::Outcome outcome = mutation::RunCasesBounded(2000, kChildMemory, [&](uint32_t number) {
    return RunCase(dir, mutation::Mutant(artefact, number));
  });
  EXPECT_TRUE(outcome.passed) << "case " << outcome.failedCase << ": " << outcome.what;
  GDatabase::ForgetRoot();
}

}  // namespace

namespace {

// An item whose stored data length was damaged to run past the end of the
// file or over a locator page is overwritten by a new record, never in place
// over what follows it. (Open moves such a file aside; a stream is taken as
// it is, so the overwrite itself is tried through one.)
TEST(GDatabaseMutation, OverwriteOfADamagedLengthSparesWhatFollows) {
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  GDatabase::ForgetRoot();
  ASSERT_EQ(GDatabase::Initialize(dir.Path().c_str()), B_OK);
  constexpr size_t kRecordA = LocatorPage::kSize;  // "a" is the first record
  struct Damage {
    const char* what;
    int fillers;  // items written after "a" and "b"
    // The damaged dataLength of "a", given the file's bytes.
    int32 (*length)(const std::vector<uint8>& bytes);
  };
  const Damage damages[] = {
      {"largest length", 0, [](const std::vector<uint8>&) { return int32(0x7FFFFFFF); }},
      {"past the end of the file", 0,
       [](const std::vector<uint8>& bytes) { return int32(bytes.size()); }},
      {"over the second page", LocatorPage::kSlotCount,
       [](const std::vector<uint8>& bytes) {
         int64 second = 0;
         for (int i = 7; i >= 0; i--) second = second << 8 | bytes[4084 + size_t(i)];
         return int32(second - int64(kRecordA + 14) + 100);
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::vector<std::pair<std::string, std::string>> kept = {{"b", "second"}};
    {
      GDatabase db("spill.db");
      ASSERT_EQ(db.Open(GDatabase::kCreate | GDatabase::kErase), B_OK);
      ASSERT_EQ(db.WriteItem("a", "1", 1), B_OK);
      ASSERT_EQ(db.WriteItem("b", "second", 6), B_OK);
      for (int i = 0; i < damage.fillers; i++) {
        kept.emplace_back(KeyOf(i), "x");
        ASSERT_EQ(db.WriteItem(KeyOf(i).c_str(), "x", 1), B_OK);
      }
    }
    std::vector<uint8> bytes = ReadWholeFile(dir.File("spill.db"));
    std::string damaged(bytes.begin(), bytes.end());
    mutation::PutValue(&damaged, kRecordA + 8, uint32(damage.length(bytes)), 4);
    WriteWholeFile(dir.File("spill.db"), std::vector<uint8>(damaged.begin(), damaged.end()));

    GDatabase db("spill.db");
    ASSERT_EQ(db.OpenStream(new BFile(dir.File("spill.db").c_str(), B_READ_WRITE), 0), B_OK);
    ASSERT_EQ(db.WriteItem("a", "ten bytes!", 10), B_OK);
    EXPECT_EQ(db.Close(), B_OK);
    ASSERT_EQ(db.Open(GDatabase::kReadOnly), B_OK);
    kept.emplace_back("a", "ten bytes!");
    for (const auto& [key, value] : kept) {
      void* data = nullptr;
      long size = 0;
      ASSERT_EQ(db.ReadItem(key.c_str(), &data, &size), B_OK) << key;
      EXPECT_EQ(std::string(static_cast<char*>(data), size_t(size)), value) << key;
      free(data);
    }
  }
  GDatabase::ForgetRoot();
}

}  // namespace
