// Item store against SQLite: writes N path-like keys (many sharing a byte
// sum, as real file lists do) into a new file list, reads each back in a
// shuffled order after reopening, and walks them; then the same with SQLite
// (one transaction, synchronous=OFF). Prints operations per second.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "store/GDatabase.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the clock at the moment of the call, so everything between setting the start and calling
// this is counted, opening and closing included.
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Paths such as /home/alice/Photos/2003/IMG_0412.jpg: numbers with equal digit
// sums give keys with equal byte sums.
std::vector<std::string> MakeKeys(size_t count) {
  const char* folders[] = {"/home/alice/Photos/", "/home/alice/Documents/letters/",
                           "/home/bob/src/tandro/store/", "/srv/music/Various Artists/"};
  const char* suffixes[] = {".jpg", ".txt", ".cpp", ".flac"};
  std::vector<std::string> keys;
  keys.reserve(count);
  char buffer[256];
  for (size_t i = 0; i < count; i++) {
    size_t kind = i % 4;
    snprintf(buffer, sizeof buffer, "%s%zu/IMG_%04zu%s", folders[kind], 1990 + (i / 4) % 30,
             (i / 120) % 10000, suffixes[kind]);
    keys.emplace_back(buffer);
    keys.back() += std::to_string(i / 1200000);  // keeps keys unique past 1.2 million
  }
  return keys;
}

struct Rates {
  double write, read, walk;
};

// Ends the program, so callers carry on without handling the failure. The number is a status in
// some calls and a count or an index in others.
void Fail(const char* what, long status) {
  fprintf(stderr, "%s failed: %ld\n", what, status);
  exit(1);
}

// A 12-byte value, the size of a file-list entry.
void EntryFor(size_t i, unsigned char value[12]) {
  memset(value, 0, 12);
  // Entry 3 gets offset 12288, so values differ between keys while their size stays fixed. The
  // offset is copied with memcpy because value + 4 need not be aligned for a 64-bit integer.
  uint64_t offset = uint64_t(i) * 4096;
  memcpy(value + 4, &offset, 8);
}

// Times three phases: writing in key order, reading in the given order, and iterating. The order
// must be a permutation of the key indexes, because the read rate divides by the number of keys.
Rates RunItemStore(const std::string& folder, const std::vector<std::string>& keys,
                   const std::vector<size_t>& order) {
  Rates rates{};
  status_t initialized = GDatabase::Initialize(folder.c_str());
  if (initialized != B_OK) Fail("Initialize", initialized);
  unsigned char value[12];
  {
    GDatabase db("bench 1-1-2000:0:00:00.db");
    auto start = Clock::now();
    // Opened as a backup run opens its file list.
    status_t status = db.Open(GDatabase::kCreate | GDatabase::kErase | GDatabase::kWriteBehind);
    if (status != B_OK) Fail("open", status);
    for (size_t i = 0; i < keys.size(); i++) {
      EntryFor(i, value);
      status = db.WriteItem(keys[i].c_str(), value, 12);
      if (status != B_OK) Fail("WriteItem", status);
    }
    // Closing is timed together with the writes, as COMMIT and sqlite3_close are for SQLite, so
    // work left until the close counts in the write rate.
    status = db.Close();
    if (status != B_OK) Fail("Close", status);
    rates.write = double(keys.size()) / Seconds(start);
  }
  GDatabase db("bench 1-1-2000:0:00:00.db");
  auto start = Clock::now();
  status_t status = db.Open(GDatabase::kReadOnly);
  if (status != B_OK) Fail("open", status);
  for (size_t i : order) {
    void* data = nullptr;
    long size = 0;
    status = db.ReadItem(keys[i].c_str(), &data, &size);
    if (status != B_OK || size != 12) Fail("ReadItem", status);
    // The block handed out by ReadItem belongs to the caller and is freed on each pass, so
    // allocation is part of the read rate.
    free(data);
  }
  rates.read = double(keys.size()) / Seconds(start);

  start = Clock::now();
  status_t iterating = db.Iter();
  if (iterating != B_OK) Fail("Iter", iterating);
  size_t walked = 0;
  for (;;) {
    char* key = nullptr;
    void* data = nullptr;
    long size = 0;
    // Any status but B_OK ends the walk. The count check after the loop tells a complete walk from
    // one that stopped early.
    if (db.Next(&key, &data, &size) != B_OK) break;
    walked++;
    free(key);
    free(data);
  }
  if (walked != keys.size()) Fail("walk", long(walked));
  rates.walk = double(keys.size()) / Seconds(start);
  return rates;
}

// Accepts SQLITE_ROW and SQLITE_DONE as well as SQLITE_OK, since sqlite3_step reports success with
// those two.
void Check(int result, sqlite3* db, const char* what) {
  if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
    fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    exit(1);
  }
}

Rates RunSqlite(const std::string& folder, const std::vector<std::string>& keys,
                const std::vector<size_t>& order) {
  Rates rates{};
  std::string path = folder + "/bench.sqlite";
  // One folder serves all sizes, so the table of the previous size would otherwise make CREATE
  // TABLE fail.
  std::filesystem::remove(path);
  unsigned char value[12];
  sqlite3* db = nullptr;
  auto start = Clock::now();
  Check(sqlite3_open(path.c_str(), &db), db, "open");
  Check(sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr), db, "pragma");
  Check(sqlite3_exec(db, "CREATE TABLE items (key TEXT PRIMARY KEY, value BLOB)", nullptr, nullptr,
                     nullptr),
        db, "create");
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO items VALUES (?, ?)", -1, &insert, nullptr),
        db, "prepare");
  for (size_t i = 0; i < keys.size(); i++) {
    EntryFor(i, value);
    // SQLITE_STATIC makes SQLite use the caller's memory without copying it. The key and the value
    // buffer must therefore stay unchanged until the step is done; the buffer is refilled only
    // after the reset.
    sqlite3_bind_text(insert, 1, keys[i].c_str(), int(keys[i].size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, value, 12, SQLITE_STATIC);
    Check(sqlite3_step(insert), db, "insert");
    // A statement that has been stepped must be reset before new values can be bound to it.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
  rates.write = double(keys.size()) / Seconds(start);

  start = Clock::now();
  Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
  // One transaction around all the reads spares SQLite from taking and releasing its file lock for
  // every SELECT. It stays open through the walk and ends at the COMMIT there.
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* select = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT value FROM items WHERE key = ?", -1, &select, nullptr), db,
        "prepare");
  for (size_t i : order) {
    sqlite3_bind_text(select, 1, keys[i].c_str(), int(keys[i].size()), SQLITE_STATIC);
    // The size is checked before the copy below, which always takes 12 bytes from the column.
    if (sqlite3_step(select) != SQLITE_ROW || sqlite3_column_bytes(select, 0) != 12)
      Fail("select", long(i));
    void* copy = malloc(12);  // the store hands out a block too
    memcpy(copy, sqlite3_column_blob(select, 0), 12);
    free(copy);
    // The column's memory is valid only until the statement is reset or stepped, so the copy has
    // to come first.
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  rates.read = double(keys.size()) / Seconds(start);

  start = Clock::now();
  sqlite3_stmt* walk = nullptr;
  Check(sqlite3_prepare_v2(db, "SELECT key, value FROM items", -1, &walk, nullptr), db, "prepare");
  size_t walked = 0;
  while (sqlite3_step(walk) == SQLITE_ROW) {
    // Key and value are copied and freed to match the store's walk, where Next hands out blocks
    // that the caller frees.
    char* key = strdup(reinterpret_cast<const char*>(sqlite3_column_text(walk, 0)));
    void* data = malloc(12);
    memcpy(data, sqlite3_column_blob(walk, 1), 12);
    free(key);
    free(data);
    walked++;
  }
  sqlite3_finalize(walk);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
  if (walked != keys.size()) Fail("sqlite walk", long(walked));
  rates.walk = double(keys.size()) / Seconds(start);
  return rates;
}

}  // namespace

int main(int argc, char** argv) {
  // mkdtemp writes the generated name over the X characters, so this must be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/tandro-store-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) Fail("mkdtemp", errno);
  std::string folder = pattern;
  size_t largest = argc > 1 ? strtoul(argv[1], nullptr, 10) : 1000000;
  bool storeOnly = argc > 2 && strcmp(argv[2], "store-only") == 0;

  printf("%10s  %-10s %14s %14s %14s\n", "N", "store", "writes/s", "reads/s", "walk items/s");
  // Sizes grow tenfold from 10000, so the default limit gives 10000, 100000 and 1000000. A limit
  // of 500000 stops after 100000, and one below 10000 prints only the heading.
  for (size_t n = 10000; n <= largest; n *= 10) {
    std::vector<std::string> keys = MakeKeys(n);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; i++) order[i] = i;
    // The fixed seed gives the same shuffle on every run with the same library, and both stores
    // read in that order.
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    std::unordered_set<long> sums;
    for (const std::string& key : keys)
      sums.insert(GDatabase::Hash(reinterpret_cast<const unsigned char*>(key.c_str())));
    printf("%10zu  keys share %zu distinct hashes (%.0f keys per hash)\n", n, sums.size(),
           double(n) / double(sums.size()));
    Rates ours = RunItemStore(folder, keys, order);
    // With store-only the SQLite row is still printed, with zero rates.
    Rates sqlite = storeOnly ? Rates{} : RunSqlite(folder, keys, order);
    printf("%10zu  %-10s %14.0f %14.0f %14.0f\n", n, "GDatabase", ours.write, ours.read, ours.walk);
    printf("%10zu  %-10s %14.0f %14.0f %14.0f\n", n, "SQLite", sqlite.write, sqlite.read,
           sqlite.walk);
    fflush(stdout);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
