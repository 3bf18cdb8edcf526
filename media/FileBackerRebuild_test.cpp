// The catalog rebuild on the file medium: real backup files written with
// FileBacker, real databases in a scratch settings folder, and media that
// were cut, damaged or forged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/BackupHeader.h"
#include "media/FileBacker.h"
#include "media/MediaTest_testutil.h"
#include "media/RebuildListener.h"
#include "media/StreamFormat.h"
#include "platform/Entry.h"
#include "platform/Path.h"
#include "store/DatabaseNames.h"
#include "store/GBackupEvent.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/GFileEntry.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"
#include "store/SelectorListItem.h"

namespace {

// AppendSet and ForgedHeader store this same text in each header they make, so the selector item a
// rebuild creates can be compared with it.
const char* const kPredicate = "name == *";
// The times must differ, because a set's file list is named after its catalog and its time. Two
// Home sets with one time would share one list, and ExpectFileList could not tell them apart.
const int32 kFirstTime = 1000000000;
const int32 kSecondTime = 1000003600;
const int32 kThirdTime = 1000007200;

// Little-endian integers written into a stream held in a string.
void PutInt32(std::string* bytes, off_t at, int32 value) {
  // The overwrite takes exactly four bytes, so the offsets noted when the stream was written stay
  // valid after the change. The field must lie wholly inside the string: replace throws for a
  // position past the end, and a field running over the end would lengthen the stream.
  uint32 stored = StreamOrder32(static_cast<uint32>(value));
  bytes->replace(static_cast<size_t>(at), 4, reinterpret_cast<const char*>(&stored), 4);
}

void PutInt64(std::string* bytes, off_t at, int64 value) {
  uint64 stored = StreamOrder64(static_cast<uint64>(value));
  bytes->replace(static_cast<size_t>(at), 8, reinterpret_cast<const char*>(&stored), 8);
}

// The offset is where the record begins for the scan: at its magic in a current set, and directly
// at nameLength in a set older than the stream version.
struct WrittenRecord {
  std::string path;
  off_t offset;
};

// One backup set as it was written.
struct WrittenSet {
  std::string catalog;
  int32 time = 0;
  // Absolute position of the header block in the backup file, which is also where the previous
  // set's last record ends. Tests use it as the boundary for SpanOf and as a place to insert
  // garbage.
  off_t header = 0;
  std::vector<WrittenRecord> records;
};

struct FileListItemSeen {
  std::string path;
  GFileEntry entry;
};

// Collects what the scan reports; `onFound` may pause or cancel it.
class RecordingListener : public RebuildListener {
 public:
  void SetFound(const char* text) override {
    // The text is stored before the hook runs, so a record whose report cancels the scan still
    // counts in PathsFound.
    found.push_back(text);
    if (onFound) onFound(text);
  }
  void ShowEventsWriteError() override { eventsWriteErrors++; }
  // What the rebuild infers is looked at in RebuildCoverage_test.cpp.
  void ShowCoverage(const char*, const char*) override {}

  int32 PathsFound() const {
    int32 count = 0;
    // Reported paths are absolute and so begin with '/', while the other reports begin with
    // "Catalog: " or "Backup event: ". The comparison adds 1 for a path and 0 for the rest.
    for (const std::string& text : found) count += text[0] == '/';
    return count;
  }

  std::vector<std::string> found;
  int32 eventsWriteErrors = 0;
  std::function<void(const char*)> onFound;
};

// A test builds the source tree, appends sets to the one backup file, perhaps changes its bytes,
// then calls Rebuild and reads the databases back. WrittenSet carries the expected offsets from
// the writing step to the checks. Rebuild needs the "disk" item that SetUp stores.
class FileBackerRebuild : public ::testing::Test {
 protected:
  // Some tests call this again after removing the settings folder, to get empty databases with a
  // new "disk" item. The backup file is neither created nor removed here, so a first Rebuild
  // without AppendSet meets a missing medium.
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    MakeDirectory(Settings());
    MakeDirectory(Source());
    ASSERT_EQ(B_OK, GDatabase::Initialize(Settings().c_str()));
    BPath location(Backup().c_str());
    GMedia media(strdup("disk"), location, GMedia::kFileMedia);
    GDatabase database(kMediaDatabase);
    ASSERT_EQ(B_OK, database.Open(GDatabase::kCreate));
    ASSERT_EQ(B_OK, StoreRecord(database, "disk", media));
  }
  void TearDown() override { GDatabase::ForgetRoot(); }

  std::string Settings() const { return scratch_.Child("settings"); }
  std::string Source() const { return scratch_.Child("source"); }
  std::string Backup() const { return scratch_.Child("disk.tbk"); }

  // A few nodes of every kind, some with attributes.
  void BuildSource() {
    WriteBytes(Source() + "/a.txt", "alpha");
    MakeDirectory(Source() + "/dir");
    // Tests compute positions from this file's 70000 bytes and its attribute, for example a cut
    // 30000 bytes into the data and a changed byte behind payload + 70000. A different size, or
    // compressing this set, would move those places.
    WriteBytes(Source() + "/dir/b.bin", PatternBytes(70000, false, 3));
    SetRawXattr(Source() + "/dir/b.bin", "user.note", "kept");
    WriteBytes(Source() + "/dir/c.txt", PatternBytes(3000, true));
    WriteBytes(Source() + "/d.txt", "delta");
  }

  // Appends a backup set of every node below the source, the way the backup
  // run writes one.
  WrittenSet AppendSet(const std::string& catalog, int32 time, bool compress = false,
                       int32 version = kStreamVersion) {
    WrittenSet set;
    set.catalog = catalog;
    set.time = time;
    FileBacker backer(BPath(Backup().c_str()), false);
    EXPECT_EQ(B_OK, backer.OpenForBackup());
    EXPECT_EQ(backer.SetCompression(compress ? 1 : 0), B_OK);
    // Whence 2 is the end of the file, so the set goes behind whatever is there, be it earlier
    // sets or a forged header with records. The returned position is the start of the new header.
    set.header = backer.Seek(0, 2);
    std::vector<uint8> header =
        MakeBackupHeaderBlock(time, compress, catalog.c_str(), "tree", kPredicate);
    uint32 storedVersion = StreamOrder32(static_cast<uint32>(version));
    // The version sits at byte 52 of the block and is patched in because MakeBackupHeaderBlock is
    // given none. CheckForFileHeader later uses it to decide whether to look for a record magic at
    // all.
    memcpy(header.data() + 52, &storedVersion, 4);
    EXPECT_EQ(backer.Write(header.data(), header.size()), static_cast<ssize_t>(header.size()));
    for (const std::string& relative : WalkTree(Source())) {
      // Taken before the magic is written, because file lists hold the position of the magic and
      // not that of the nameLength 16 bytes behind it.
      off_t offset = backer.Position();
      StreamUUID magic = fileMagicHeader;
      // CheckForFileHeader swaps its constant in the same way before comparing raw bytes. Without
      // the swap here no record of the set would be recognised.
      ByteSwapUUID(&magic);
      // Backup sets older than the stream version have no record magic.
      if (version >= kStreamVersion) {
        EXPECT_EQ(backer.Write(&magic, sizeof(magic)), static_cast<ssize_t>(sizeof(magic)));
      }
      std::string path = Source() + "/" + relative;
      BEntry entry(path.c_str());
      EXPECT_EQ(B_OK, backer.BackupFile(&entry)) << path;
      set.records.push_back(WrittenRecord{path, offset});
    }
    EXPECT_EQ(B_OK, backer.Flush());
    return set;
  }

  status_t Rebuild(RecordingListener* listener) {
    // Loaded anew for each run, so the rebuild starts from what the database holds, including what
    // an earlier rebuild stored. A missing item gives B_NO_INIT, a status that no test names as
    // its expected result.
    std::unique_ptr<GMedia> media(LoadRecord<GMedia>(kMediaDatabase, "disk"));
    if (!media) return B_NO_INIT;
    FileBacker backer(media->location, false);
    return backer.RebuildDatabases(media.get(), listener);
  }

  static std::string FilesName(const std::string& catalog, int32 time) {
    char name[B_FILE_NAME_LENGTH];
    EXPECT_EQ(B_OK, MakeFilesName(name, catalog.c_str(), time));
    return name;
  }
  static std::string EventsName(const std::string& catalog) {
    char name[B_FILE_NAME_LENGTH];
    EXPECT_EQ(B_OK, MakeEventsName(name, catalog.c_str()));
    return name;
  }

  // Every item of a database in walk order; empty when it cannot be opened.
  static std::vector<std::pair<std::string, std::string>> Items(const std::string& name) {
    std::vector<std::pair<std::string, std::string>> items;
    GDatabase database(name.c_str());
    // A database that is missing and one that is empty both give an empty list, so a check such as
    // Keys(...).empty() says that nothing is stored, not that the file exists.
    if (database.Open(GDatabase::kReadOnly) != B_OK || database.Iter() != B_OK) return items;
    char* key = nullptr;
    void* data = nullptr;
    long size = 0;
    while (database.Next(&key, &data, &size) == B_OK) {
      // The value is copied with its explicit size because it is a flattened object that may
      // contain zero bytes. Key and data are then freed here, once for each item that Next
      // returns.
      items.emplace_back(key, std::string(static_cast<char*>(data), size_t(size)));
      free(key);
      free(data);
    }
    return items;
  }

  static std::vector<GBackupEvent> Events(const std::string& catalog) {
    std::vector<GBackupEvent> events;
    for (const auto& [key, value] : Items(EventsName(catalog))) {
      GBackupEvent event;
      EXPECT_EQ(B_OK, GBackupEvent::Unflatten(value.data(), value.size(), &event));
      // Events are keyed by the name of their file list, and the flattened event repeats that
      // name. The two must agree for an event to lead to its list.
      EXPECT_EQ(key, event.fileListName);
      events.push_back(event);
    }
    return events;
  }

  static std::vector<FileListItemSeen> FileList(const std::string& catalog, int32 time) {
    std::vector<FileListItemSeen> list;
    for (const auto& [key, value] : Items(FilesName(catalog, time))) {
      FileListItemSeen item;
      item.path = key;
      EXPECT_EQ(B_OK, GFileEntry::Unflatten(value.data(), value.size(), &item.entry));
      list.push_back(item);
    }
    return list;
  }

  // The set's file list holds exactly these records, at these offsets.
  void ExpectFileList(const WrittenSet& set, const std::vector<WrittenRecord>& records) {
    std::vector<FileListItemSeen> list = FileList(set.catalog, set.time);
    // The sizes must match before the loop indexes both vectors by i. A failed ASSERT leaves this
    // helper only; the calling test goes on. The comparison is by position, so the database walk
    // has to return paths in the order in which they were written.
    ASSERT_EQ(list.size(), records.size()) << set.catalog << " " << set.time;
    for (size_t i = 0; i < records.size(); i++) {
      EXPECT_EQ(list[i].path, records[i].path);
      EXPECT_EQ(list[i].entry.mediaNumber, 0u);
      EXPECT_EQ(list[i].entry.offset, records[i].offset) << records[i].path;
    }
  }

  void ExpectEvent(const GBackupEvent& event, const WrittenSet& set) {
    EXPECT_EQ(std::string(event.fileListName), FilesName(set.catalog, set.time));
    EXPECT_EQ(event.backupTime, set.time);
    EXPECT_EQ(event.position.mediaNumber, 0u);
    // The event points at the start of the set's header block, not at its first record.
    EXPECT_EQ(event.position.offset, set.header);
  }

  static std::vector<std::string> Keys(const std::string& database) {
    std::vector<std::string> keys;
    for (const auto& item : Items(database)) keys.push_back(item.first);
    return keys;
  }

  // Whether the rebuild stored the media item's position (which also
  // clears its "start fresh").
  static bool MediaItemUpdated() {
    std::unique_ptr<GMedia> media(LoadRecord<GMedia>(kMediaDatabase, "disk"));
    // Tests use this to tell how far a scan got. It is expected to be true after a scan to the end
    // of the medium, even one that met damage, and false after a cancel, a database failure, an
    // empty medium or one with no usable header.
    return media && !media->startFresh && media->mediaNumber == 0 && media->lastBlock == 0;
  }

  ScratchDir scratch_;
};

TEST_F(FileBackerRebuild, TwoSetsOfOneCatalogGiveOneCatalogTwoEventsAndTwoFileLists) {
  BuildSource();
  // The sets differ in compression and in one file. The catalog must take its compression flag and
  // its time from the second set, and the two file lists must differ by e.txt, so a mix-up between
  // the sets shows.
  WrittenSet first = AppendSet("Home", kFirstTime, true);
  WriteBytes(Source() + "/e.txt", "added later");
  WrittenSet second = AppendSet("Home", kSecondTime, false);

  RecordingListener listener;
  ASSERT_EQ(B_OK, Rebuild(&listener));

  EXPECT_EQ(Keys(kCatalogsDatabase), std::vector<std::string>{"Home"});
  std::unique_ptr<GCatalog> catalog(LoadRecord<GCatalog>(kCatalogsDatabase, "Home"));
  ASSERT_TRUE(catalog);
  EXPECT_STREQ(catalog->selector, "tree");
  EXPECT_STREQ(catalog->media, "disk");
  EXPECT_EQ(catalog->lastBackupTime, kSecondTime);  // the last set's time
  EXPECT_FALSE(catalog->useCompression);
  std::unique_ptr<SelectorListItem> selector(
      LoadRecord<SelectorListItem>(kSelectorsDatabase, "tree"));
  ASSERT_TRUE(selector);
  EXPECT_STREQ(selector->predicate, kPredicate);

  std::vector<GBackupEvent> events = Events("Home");
  ASSERT_EQ(events.size(), 2u);
  ExpectEvent(events[0], first);
  ExpectEvent(events[1], second);
  ExpectFileList(first, first.records);
  ExpectFileList(second, second.records);
  EXPECT_TRUE(MediaItemUpdated());

  // "Catalog: Home" is expected once although there are two sets: the second set belongs to the
  // catalog already in hand, so only its event is announced. Each event comes before the paths of
  // its set.
  std::vector<std::string> expected = {"Catalog: Home",
                                       "Backup event: " + FilesName("Home", kFirstTime)};
  for (const WrittenRecord& record : first.records) expected.push_back(record.path);
  expected.push_back("Backup event: " + FilesName("Home", kSecondTime));
  for (const WrittenRecord& record : second.records) expected.push_back(record.path);
  EXPECT_EQ(listener.found, expected);
}

TEST_F(FileBackerRebuild, SetsOfTwoCatalogsGiveTwoCatalogsAndTwoEventsDatabases) {
  BuildSource();
  WrittenSet home = AppendSet("Home", kFirstTime);
  WrittenSet work = AppendSet("Work", kSecondTime, true);
  WrittenSet homeAgain = AppendSet("Home", kThirdTime);

  RecordingListener listener;
  ASSERT_EQ(B_OK, Rebuild(&listener));

  std::vector<std::string> catalogs = Keys(kCatalogsDatabase);
  // Sorted because the walk order of the catalogs database is not part of what is tested.
  std::sort(catalogs.begin(), catalogs.end());
  EXPECT_EQ(catalogs, (std::vector<std::string>{"Home", "Work"}));
  std::unique_ptr<GCatalog> workCatalog(LoadRecord<GCatalog>(kCatalogsDatabase, "Work"));
  ASSERT_TRUE(workCatalog);
  EXPECT_TRUE(workCatalog->useCompression);
  EXPECT_EQ(workCatalog->lastBackupTime, kSecondTime);

  std::vector<GBackupEvent> homeEvents = Events("Home");
  ASSERT_EQ(homeEvents.size(), 2u);
  ExpectEvent(homeEvents[0], home);
  ExpectEvent(homeEvents[1], homeAgain);
  std::vector<GBackupEvent> workEvents = Events("Work");
  ASSERT_EQ(workEvents.size(), 1u);
  ExpectEvent(workEvents[0], work);
  for (const WrittenSet* set : {&home, &work, &homeAgain}) ExpectFileList(*set, set->records);

  std::vector<std::string> catalogFinds;
  for (const std::string& text : listener.found)
    if (text.rfind("Catalog: ", 0) == 0) catalogFinds.push_back(text);
  // Home is announced a second time because Work lies between its two sets. The report follows
  // changes of catalog along the stream, not first appearances.
  EXPECT_EQ(catalogFinds,
            (std::vector<std::string>{"Catalog: Home", "Catalog: Work", "Catalog: Home"}));
}

TEST_F(FileBackerRebuild, SetsOlderThanTheStreamVersionHaveRecordsWithoutMagic) {
  BuildSource();
  // The order old, current, old makes the version change in both directions within one scan. A
  // version left over from the previous header would make the scan expect a magic where there is
  // none, or take a magic for a nameLength.
  WrittenSet old = AppendSet("Home", kFirstTime, false, 0x00010000);
  WrittenSet current = AppendSet("Home", kSecondTime);
  WrittenSet oldAgain = AppendSet("Work", kThirdTime, false, 0x00010000);
  RecordingListener listener;
  ASSERT_EQ(B_OK, Rebuild(&listener));
  for (const WrittenSet* set : {&old, &current, &oldAgain}) ExpectFileList(*set, set->records);

  // Damage in an old set: only the next header can be found again.
  std::string stream = ReadBytes(Backup());
  // Without a magic the record begins with its nameLength, so the value goes to the offset itself.
  // In a current set it would go to offset + 16.
  PutInt32(&stream, old.records[1].offset, -7);
  WriteBytes(Backup(), stream);
  EXPECT_EQ(B_BAD_DATA, Rebuild(&listener));
  // Records 2 and later are lost too, since an old set has no magic to search for. The exact match
  // also shows that this second rebuild replaced the full list left by the first one.
  ExpectFileList(old, {old.records[0]});
  ExpectFileList(current, current.records);
  ExpectFileList(oldAgain, oldAgain.records);
}

// A cancel, alone or while the scan is paused, ends the scan after the
// record in hand and keeps what was written.
TEST_F(FileBackerRebuild, CancelAfterTheFirstRecordKeepsWhatWasWritten) {
  BuildSource();
  WrittenSet first = AppendSet("Home", kFirstTime);
  AppendSet("Work", kSecondTime);
  for (bool pausedToo : {false, true}) {
    SCOPED_TRACE(pausedToo ? "paused and cancelled" : "cancelled");
    RecordingListener listener;
    listener.onFound = [&listener, pausedToo](const char* text) {
      if (text[0] != '/') return;
      // Paused before cancelled, so the scan finds both states set when it next looks. A wait that
      // watched only the pause would never end, as nothing here resumes it.
      if (pausedToo) listener.SetPaused(true);
      listener.Cancel();
    };
    // A cancel is not an error: the status stays B_OK, and only the untouched media item shows
    // that the scan did not reach the end.
    ASSERT_EQ(B_OK, Rebuild(&listener));
    EXPECT_EQ(listener.PathsFound(), 1);
    EXPECT_EQ(Keys(kCatalogsDatabase), std::vector<std::string>{"Home"});
    EXPECT_NE(
        std::unique_ptr<SelectorListItem>(LoadRecord<SelectorListItem>(kSelectorsDatabase, "tree")),
        nullptr);
    std::vector<GBackupEvent> events = Events("Home");
    ASSERT_EQ(events.size(), 1u);
    ExpectEvent(events[0], first);
    ExpectFileList(first, {first.records[0]});
    EXPECT_TRUE(Events("Work").empty());
    EXPECT_FALSE(MediaItemUpdated());
  }
}

// A listener that reports the scan as paused for a number of polls.
class PausingListener : public RecordingListener {
 public:
  // Each call uses up one paused answer, which lets the scan resume by itself in a single thread.
  // After PauseFor(3) the answers are true, true, true, then false. Calls that answer false are
  // not counted, so Polls() is exactly 3 however often the scan asks. The counters are mutable
  // because the overridden method is const.
  bool IsPaused() const override {
    if (pausedPolls_ == 0) return false;
    pausedPolls_--;
    polls_++;
    return true;
  }
  void PauseFor(int32 polls) { pausedPolls_ = polls; }
  bool StillPaused() const { return pausedPolls_ > 0; }
  int32 Polls() const { return polls_; }

 private:
  mutable int32 pausedPolls_ = 0;
  mutable int32 polls_ = 0;
};

TEST_F(FileBackerRebuild, PauseHoldsTheScanBetweenRecords) {
  BuildSource();
  WrittenSet set = AppendSet("Home", kFirstTime);
  PausingListener listener;
  bool foundWhilePaused = false;
  listener.onFound = [&](const char* text) {
    if (listener.StillPaused()) foundWhilePaused = true;
    // Polls() is still 0 only until the first pause is polled, so later paths start no new one.
    // Had the scan reported anything before using up the three polls, StillPaused() would have
    // been true in that report and the flag set.
    if (text[0] == '/' && listener.Polls() == 0) listener.PauseFor(3);
  };
  ASSERT_EQ(B_OK, Rebuild(&listener));
  EXPECT_EQ(listener.Polls(), 3);
  EXPECT_FALSE(foundWhilePaused);
  ExpectFileList(set, set.records);
}

// Where a record starts and ends in the stream, and where its parts lie.
struct RecordSpan {
  off_t start;  // its fileMagicHeader
  off_t end;    // the next record, the next header, or the end
};

size_t IndexOf(const WrittenSet& set, const std::string& path) {
  // Returns records.size() when the path is absent, so callers assert the index before using it.
  size_t index = 0;
  while (index < set.records.size() && set.records[index].path != path) index++;
  return index;
}

RecordSpan SpanOf(const WrittenSet& set, size_t index, off_t next) {
  // The last record has no successor in its set, so its end is the caller's `next`, usually the
  // header of the following set.
  off_t end = index + 1 < set.records.size() ? set.records[index + 1].offset : next;
  return RecordSpan{set.records[index].offset, end};
}

TEST_F(FileBackerRebuild, MediumCutInsideARecordKeepsEveryCompleteRecordBeforeIt) {
  BuildSource();
  WrittenSet first = AppendSet("Home", kFirstTime);
  WrittenSet second = AppendSet("Home", kSecondTime);
  std::string stream = ReadBytes(Backup());
  // The large file with an attribute, not the first record.
  size_t victim = IndexOf(first, Source() + "/dir/b.bin");
  ASSERT_GT(victim, 0u);
  ASSERT_LT(victim, first.records.size());
  RecordSpan record = SpanOf(first, victim, second.header);
  off_t pathLength = static_cast<off_t>(first.records[victim].path.size()) + 1;
  const std::vector<WrittenRecord> before(first.records.begin(),
                                          first.records.begin() + static_cast<long>(victim));
  // A record is 16 bytes of magic, 4 of nameLength, the path with its NUL, 40 bytes of GFileInfo,
  // the data and the attribute block. With a path of 30 characters, pathLength is 31 and GFileInfo
  // begins at start + 51.
  off_t info = record.start + 20 + pathLength;
  struct Cut {
    const char* where;
    off_t at;
  };
  // One cut for each part of the record. Offset 7 lies within the magic's bytes 0 to 15, 18 within
  // nameLength's bytes 16 to 19, info + 20 halfway through GFileInfo, and 30000 well inside the
  // 70000 data bytes. The records before the victim stay whole each time.
  const Cut cuts[] = {
      {"inside the magic", record.start + 7},
      {"inside nameLength", record.start + 18},
      {"inside the path", record.start + 20 + pathLength / 2},
      {"inside GFileInfo", info + 20},
      {"inside the data", info + 40 + 30000},
      {"inside the attribute block", record.end - 3},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.where);
    WriteBytes(Backup(), stream.substr(0, static_cast<size_t>(cut.at)));
    RecordingListener listener;
    EXPECT_EQ(B_BAD_DATA, Rebuild(&listener));
    ExpectFileList(first, before);
    ASSERT_EQ(Events("Home").size(), 1u);
    // Reaching the cut counts as reaching the end of the medium, so the media item is stored
    // although the status reports damage.
    EXPECT_TRUE(MediaItemUpdated());
  }

  // Cut inside the second set's header: all of the first set is kept.
  WriteBytes(Backup(), stream.substr(0, static_cast<size_t>(second.header + 60)));
  RecordingListener listener;
  EXPECT_EQ(B_BAD_DATA, Rebuild(&listener));
  ExpectFileList(first, first.records);
  EXPECT_EQ(Events("Home").size(), 1u);
}

// Bytes that are neither records nor headers, with decoy magics among them.
std::string Garbage() {
  std::string bytes = PatternBytes(5000, false, 11);
  StreamUUID record = fileMagicHeader;
  StreamUUID header = magicHeader;
  ByteSwapUUID(&record);
  ByteSwapUUID(&header);
  // The scan will stop at this magic and try to read a record from pattern bytes. It has to reject
  // that and search on from close behind, not from wherever the bogus lengths would lead.
  bytes.replace(100, 16, reinterpret_cast<const char*>(&record), 16);
  // Three copies in a row, at 2000, 2016 and 2032, are how a real header block begins. What
  // follows is pattern, so a match on the magics alone is not enough to accept a header.
  for (int i = 0; i < 3; i++)
    bytes.replace(2000 + 16 * i, 16, reinterpret_cast<const char*>(&header), 16);
  return bytes;
}

void Shift(WrittenSet* set, off_t from, off_t by) {
  // The comparison includes equality because an insertion at a position pushes back whatever began
  // there. Garbage of 5000 bytes at the second header moves that header and its records by 5000
  // and leaves the first set alone. At the end of the stream nothing moves.
  if (set->header >= from) set->header += by;
  for (WrittenRecord& record : set->records)
    if (record.offset >= from) record.offset += by;
}

TEST_F(FileBackerRebuild, GarbageIsPassedOverAndTheScanResynchronises) {
  BuildSource();
  const WrittenSet first = AppendSet("Home", kFirstTime);
  const WrittenSet second = AppendSet("Work", kSecondTime);
  const std::string stream = ReadBytes(Backup());
  struct Case {
    const char* where;
    off_t at;
  };
  const Case cases[] = {
      {"before the first header", 0},
      {"between two records", first.records[2].offset},
      {"after the last record of a set", second.header},
      {"after the last record of the medium", static_cast<off_t>(stream.size())},
  };
  for (const Case& place : cases) {
    SCOPED_TRACE(place.where);
    std::string damaged = stream;
    std::string garbage = Garbage();
    damaged.insert(static_cast<size_t>(place.at), garbage);
    WriteBytes(Backup(), damaged);
    WrittenSet home = first;
    WrittenSet work = second;
    Shift(&home, place.at, static_cast<off_t>(garbage.size()));
    Shift(&work, place.at, static_cast<off_t>(garbage.size()));

    RecordingListener listener;
    // Nothing is lost here, yet the status is B_BAD_DATA: bytes that had to be skipped count as
    // damage even when each record and header is found.
    EXPECT_EQ(B_BAD_DATA, Rebuild(&listener));
    ExpectFileList(home, home.records);
    ExpectFileList(work, work.records);
    ASSERT_EQ(Events("Home").size(), 1u);
    ExpectEvent(Events("Home")[0], home);
    ASSERT_EQ(Events("Work").size(), 1u);
    ExpectEvent(Events("Work")[0], work);
  }
}

TEST_F(FileBackerRebuild, ADamagedRecordIsLostAndTheRecordsAfterItAreKept) {
  BuildSource();
  const WrittenSet set = AppendSet("Home", kFirstTime);
  const WrittenSet work = AppendSet("Work", kSecondTime);
  const std::string stream = ReadBytes(Backup());
  size_t index = IndexOf(set, Source() + "/dir/b.bin");
  ASSERT_LT(index, set.records.size());
  const WrittenRecord& victim = set.records[index];
  off_t next = SpanOf(set, index, work.header).end;
  off_t info = victim.offset + 20 + static_cast<off_t>(victim.path.size()) + 1;
  struct Damage {
    const char* what;
    std::function<void(std::string*)> apply;
  };
  // nameLength lies at offset + 16 and storedSize at info + 20. A size of 17 ends the data inside
  // the real 70000 bytes. The value next + 30 - (info + 40) ends it 30 bytes into the following
  // record; since that record must be kept, the search has to resume inside the victim and not
  // where the failed read stopped.
  const Damage damages[] = {
      {"huge nameLength", [&](std::string* s) { PutInt32(s, victim.offset + 16, 0x7FFFFFF0); }},
      {"negative nameLength", [&](std::string* s) { PutInt32(s, victim.offset + 16, -5); }},
      {"huge storedSize", [&](std::string* s) { PutInt64(s, info + 20, INT64_C(1) << 60); }},
      {"storedSize too short", [&](std::string* s) { PutInt64(s, info + 20, 17); }},
      {"storedSize reaching past the next boundary",
       [&](std::string* s) { PutInt64(s, info + 20, next + 30 - (info + 40)); }},
      {"magic overwritten",
       [&](std::string* s) { (*s)[static_cast<size_t>(victim.offset)] ^= 0x55; }},
  };
  std::vector<WrittenRecord> kept = set.records;
  kept.erase(kept.begin() + static_cast<long>(index));
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::string damaged = stream;
    damage.apply(&damaged);
    WriteBytes(Backup(), damaged);
    RecordingListener listener;
    EXPECT_EQ(B_BAD_DATA, Rebuild(&listener));
    ExpectFileList(set, kept);
    ExpectFileList(work, work.records);
  }
}

// Behind a lost header, the records are given to the set before it; a path
// that set already has keeps its own position.
TEST_F(FileBackerRebuild, RecordsBehindALostHeaderNeverReplaceTheSetsOwnEntries) {
  BuildSource();
  const WrittenSet first = AppendSet("Home", kFirstTime);
  WriteBytes(Source() + "/new.txt", "only in the second run");
  const WrittenSet second = AppendSet("Home", kSecondTime);
  std::string stream = ReadBytes(Backup());
  // Byte 20 falls in the second of the three 16-byte copies, bytes 16 to 31. The header is no
  // longer recognised while the records behind it stay intact.
  stream[static_cast<size_t>(second.header + 20)] ^= 0x01;  // the second magic copy
  WriteBytes(Backup(), stream);

  RecordingListener listener;
  EXPECT_EQ(B_BAD_DATA, Rebuild(&listener));
  EXPECT_EQ(Events("Home").size(), 1u);
  std::vector<FileListItemSeen> list = FileList("Home", kFirstTime);
  for (const WrittenRecord& record : first.records) {
    auto item = std::find_if(list.begin(), list.end(), [&](const FileListItemSeen& seen) {
      return seen.path == record.path;
    });
    ASSERT_NE(item, list.end()) << record.path;
    EXPECT_EQ(item->entry.offset, record.offset) << record.path;
  }
  // The second run holds the first run's paths again plus new.txt. The repeated paths add no
  // items, so the list grows by exactly one.
  EXPECT_EQ(list.size(), first.records.size() + 1);  // new.txt from behind the damage
}

// A header block with the named catalog, then changed by `change`.
std::string ForgedHeader(const char* catalog, const std::function<void(std::string*)>& change) {
  std::vector<uint8> block = MakeBackupHeaderBlock(kFirstTime, false, catalog, "tree", kPredicate);
  std::string bytes(block.begin(), block.end());
  // An empty function skips the change. That is used where the block is well formed and the
  // catalog name itself is the problem.
  if (change) change(&bytes);
  return bytes;
}

struct Forgery {
  const char* what;
  std::string header;
};

std::vector<Forgery> DamagedHeaders() {
  // The lengths of the catalog name, selector name and predicate lie at 64, 68 and 72, and the
  // strings begin at 108. "Evil" fills 108 to 111, so its NUL is at 108 + 4; a name of another
  // length would need another offset. Byte 40 is in the third magic copy, bytes 32 to 47.
  return {
      {"huge catalog name length",
       ForgedHeader("Evil", [](std::string* s) { PutInt32(s, 64, 0x7FFFFFFF); })},
      {"negative predicate length",
       ForgedHeader("Evil", [](std::string* s) { PutInt32(s, 72, -1); })},
      {"zero selector name length",
       ForgedHeader("Evil", [](std::string* s) { PutInt32(s, 68, 0); })},
      {"string without its NUL", ForgedHeader("Evil", [](std::string* s) { (*s)[108 + 4] = 'X'; })},
      {"one magic copy changed", ForgedHeader("Evil", [](std::string* s) { (*s)[40] ^= 0x10; })},
  };
}

TEST_F(FileBackerRebuild, AMediumOfOneDamagedHeaderGivesAClearStatusAndNoRecords) {
  std::vector<Forgery> forgeries = DamagedHeaders();
  // Kept out of DamagedHeaders because it depends on the medium being just this header. In the
  // next test more than 70000 bytes of records follow, and a selector name of 60000 bytes would
  // fit.
  forgeries.push_back({"strings longer than the medium",
                       ForgedHeader("Evil", [](std::string* s) { PutInt32(s, 68, 60000); })});
  for (const Forgery& forgery : forgeries) {
    SCOPED_TRACE(forgery.what);
    WriteBytes(Backup(), forgery.header);
    RecordingListener listener;
    EXPECT_EQ(B_BAD_DATA, Rebuild(&listener));
    EXPECT_TRUE(listener.found.empty());
    EXPECT_TRUE(Keys(kCatalogsDatabase).empty());
    EXPECT_FALSE(MediaItemUpdated());
  }
}

TEST_F(FileBackerRebuild, TheSetAfterAnUnusableHeaderIsKept) {
  BuildSource();
  // The records of one set, without their header.
  WrittenSet temporary = AppendSet("Temporary", kFirstTime);
  std::string records =
      ReadBytes(Backup()).substr(static_cast<size_t>(temporary.records[0].offset));

  std::vector<Forgery> forgeries = DamagedHeaders();
  // Joined to the settings folder, this name would put its events database beside that folder, as
  // "outside events.db" in the scratch folder. The check near the end of the loop looks for that
  // file.
  forgeries.push_back(
      {"catalog name that leaves the settings folder", ForgedHeader("../outside", nullptr)});
  forgeries.push_back({"catalog name too long for a database",
                       ForgedHeader(std::string(250, 'n').c_str(), nullptr)});
  for (const Forgery& forgery : forgeries) {
    SCOPED_TRACE(forgery.what);
    // Each forgery starts with fresh databases. Otherwise the Home items of the previous round
    // would satisfy the checks.
    std::filesystem::remove_all(Settings());
    SetUp();
    // Replaces the whole medium; AppendSet then adds the good set behind it, so its offsets
    // already include the forged header and the orphaned records.
    WriteBytes(Backup(), forgery.header + records);
    WrittenSet sound = AppendSet("Home", kThirdTime);

    RecordingListener listener;
    status_t status = Rebuild(&listener);
    EXPECT_TRUE(status == B_BAD_DATA || status == B_BAD_VALUE) << status;
    EXPECT_EQ(Keys(kCatalogsDatabase), std::vector<std::string>{"Home"});
    EXPECT_EQ(Keys(kSelectorsDatabase), std::vector<std::string>{"tree"});
    ExpectFileList(sound, sound.records);
    // The records behind the forged header are intact, so this count shows that they were not
    // reported under some other set.
    EXPECT_EQ(listener.PathsFound(), static_cast<int32>(sound.records.size()));
    EXPECT_FALSE(ViewNode(scratch_.Child("outside events.db")).exists);
    EXPECT_TRUE(MediaItemUpdated());
  }
}

TEST_F(FileBackerRebuild, ARecordWithAnUncleanPathIsPassedOver) {
  BuildSource();
  MakeDirectory(Source() + "/up");
  WriteBytes(Source() + "/up/f", "under up");
  const WrittenSet set = AppendSet("Home", kFirstTime);
  const std::string stream = ReadBytes(Backup());
  size_t victim = IndexOf(set, Source() + "/up/f");
  ASSERT_LT(victim, set.records.size());
  const WrittenRecord& record = set.records[victim];
  size_t pathAt = static_cast<size_t>(record.offset) + 20;
  struct Unclean {
    const char* what;
    size_t at;
    const char* bytes;
  };
  // Both changes keep the path's length, so the record can still be read to its end. "x" replaces
  // the leading '/'. The path ends in "up/f", four characters, so size - 4 is where "up" begins
  // and the ending becomes "../f".
  const Unclean cases[] = {
      {"relative", pathAt, "x"},
      {"with ..", pathAt + record.path.size() - 4, ".."},
  };
  std::vector<WrittenRecord> kept = set.records;
  kept.erase(kept.begin() + static_cast<long>(victim));
  for (const Unclean& unclean : cases) {
    SCOPED_TRACE(unclean.what);
    std::string damaged = stream;
    damaged.replace(unclean.at, strlen(unclean.bytes), unclean.bytes);
    WriteBytes(Backup(), damaged);
    RecordingListener listener;
    // B_BAD_VALUE and not B_BAD_DATA: CheckFile looks at the path of a fully read record before it
    // reports a checksum failure, so a changed path is reported as such even if it also upsets a
    // checksum.
    EXPECT_EQ(B_BAD_VALUE, Rebuild(&listener));
    ExpectFileList(set, kept);
  }
}

TEST_F(FileBackerRebuild, ADatabaseThatCannotBeOpenedEndsTheScan) {
  BuildSource();
  const WrittenSet first = AppendSet("Home", kFirstTime);
  AppendSet("Home", kSecondTime);
  // A folder where the database file should be.
  MakeDirectory(Settings() + "/" + FilesName("Home", kFirstTime));
  RecordingListener listener;
  // The status of the failed open is passed on as it is. Unlike damage on the medium, a database
  // failure stops the scan, since going on would lose the entries of each further record.
  EXPECT_EQ(-1, Rebuild(&listener));
  EXPECT_EQ(Events("Home").size(), 1u);  // written before the file list
  EXPECT_EQ(listener.PathsFound(), 0);
  EXPECT_FALSE(MediaItemUpdated());

  std::filesystem::remove_all(Settings());
  SetUp();
  MakeDirectory(Settings() + "/" + EventsName("Home"));
  EXPECT_EQ(-1, Rebuild(&listener));
  // The events database is opened before the catalog is stored, so a failure there leaves no
  // catalog without events.
  EXPECT_TRUE(Keys(kCatalogsDatabase).empty());
}

TEST_F(FileBackerRebuild, EmptyAndMissingMedia) {
  RecordingListener listener;
  EXPECT_EQ(B_ENTRY_NOT_FOUND, Rebuild(&listener));
  WriteBytes(Backup(), "");
  // A medium of zero bytes has nothing to scan and is not damage, whereas a missing file already
  // fails when it is opened. Neither stores the media item.
  EXPECT_EQ(B_OK, Rebuild(&listener));
  EXPECT_TRUE(listener.found.empty());
  EXPECT_FALSE(MediaItemUpdated());
}

}  // namespace

namespace {

// A record whose bytes no longer match its checksums (one payload byte, one
// attribute byte changed) gets no file entry; the scan reports damage and
// keeps every record behind it.
TEST_F(FileBackerRebuild, ARecordWhoseChecksumFailsIsPassedOverAsDamage) {
  BuildSource();
  const WrittenSet set = AppendSet("Home", kFirstTime);
  const std::string stream = ReadBytes(Backup());
  size_t victim = IndexOf(set, Source() + "/dir/b.bin");
  ASSERT_LT(victim, set.records.size());
  const WrittenRecord& record = set.records[victim];
  // Start of the data: 20 bytes of magic and nameLength, the path with its NUL, then 40 bytes of
  // GFileInfo.
  size_t payload = static_cast<size_t>(record.offset) + 20 + record.path.size() + 1 + 40;
  struct Flip {
    const char* what;
    size_t at;
  };
  const Flip flips[] = {
      {"payload byte", payload + 12345},
      {"attribute byte", payload + 70000 + 4 + 268 + 1},
  };
  std::vector<WrittenRecord> kept = set.records;
  kept.erase(kept.begin() + static_cast<long>(victim));
  for (const Flip& flip : flips) {
    SCOPED_TRACE(flip.what);
    std::string damaged = stream;
    // One flipped bit leaves the lengths as they were. The record is read to its end, and only the
    // checksum comparison can notice the change. The path is clean, so CheckFile passes the
    // checksum status on and the result is B_BAD_DATA.
    damaged[flip.at] = static_cast<char>(damaged[flip.at] ^ 1);
    WriteBytes(Backup(), damaged);
    RecordingListener listener;
    EXPECT_EQ(B_BAD_DATA, Rebuild(&listener));
    ExpectFileList(set, kept);
  }
}

}  // namespace
