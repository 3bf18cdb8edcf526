// The catalog rebuild scan of the file medium: what it recreates from a
// backup file, and how it copes with cancel, a cut medium and damage.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "media/BackupHeader.h"
#include "media/BackupSetSink.h"
#include "media/FileBacker.h"
#include "media/MediaTest_testutil.h"
#include "media/RebuildListener.h"
#include "platform/Entry.h"
#include "store/DatabaseNames.h"
#include "store/GBackupEvent.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/GFileEntry.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"
#include "store/SelectorListItem.h"

namespace {

// Records what the scan reports; cancels after a given number of paths.
class RecordingListener : public RebuildListener {
 public:
  // The default of -1 never cancels, because the count it is compared with is raised before the
  // comparison and so starts at 1.
  explicit RecordingListener(int cancelAfterPaths = -1) : cancelAfter_(cancelAfterPaths) {}
  void SetFound(const char* text) override {
    found.push_back(text);
    // Only texts that start with '/' are counted, so "Catalog: Home" and "Backup event: ..." are
    // kept in `found` without bringing the cancel nearer. With cancelAfterPaths 1 the scan is
    // cancelled while its first path is being reported.
    if (text[0] == '/' && ++paths_ == cancelAfter_) Cancel();
  }
  void ShowEventsWriteError() override { eventErrors++; }
  // What the rebuild infers is looked at in RebuildCoverage_test.cpp.
  void ShowCoverage(const char*, const char*) override {}
  std::vector<std::string> found;
  int eventErrors = 0;

 private:
  int cancelAfter_;
  int paths_ = 0;
};

// Reads a whole database into memory, key to raw value. One that cannot be opened gives an empty
// map, just as an empty one does, so a test that must tell the two apart looks for the file
// itself.
std::map<std::string, std::vector<uint8>> Items(const std::string& database) {
  std::map<std::string, std::vector<uint8>> items;
  GDatabase db(database.c_str());
  if (db.Open(GDatabase::kReadOnly) != B_OK) return items;
  EXPECT_EQ(db.Iter(), B_OK);
  char* key = nullptr;
  void* data = nullptr;
  long size = 0;
  while (db.Next(&key, &data, &size) == B_OK) {
    const uint8* bytes = static_cast<const uint8*>(data);
    items[key] = std::vector<uint8>(bytes, bytes + size);
    // Next hands over a key and a value allocated for the caller; both have been copied into the
    // map by now and are released on each round.
    free(key);
    free(data);
  }
  return items;
}

// This one name serves twice: it is the key of the set's event in the catalog's events database
// and the name of the database that holds the set's file list.
std::string FilesName(const char* catalog, int32 time) {
  char name[256];
  MakeFilesName(name, catalog, time);
  return name;
}

GFileEntry EntryOf(const std::vector<uint8>& bytes) {
  GFileEntry entry;
  GFileEntry::Unflatten(bytes.data(), bytes.size(), &entry);
  return entry;
}

// Keeps what a scan of one backup set hands over.
class CollectingSink : public BackupSetSink {
 public:
  status_t BeginBackupSet(const BackupSetFound& set) override {
    catalogs.push_back(set.catalogName);
    times.push_back(set.backupTime);
    return B_OK;
  }
  void AddFileEntry(const char* path, const GFileEntry& position, bool) override {
    entries[path] = position.offset;
  }
  // Counted rather than flagged, so that a test can tell a set ended exactly once from one ended
  // twice.
  void EndBackupSet() override { ended++; }
  // With no cancel and no write failure coming from the sink, a status other than B_OK in these
  // tests stems from the scan itself.
  bool Cancelled() override { return false; }
  status_t WriteFailure() const override { return B_OK; }

  std::vector<std::string> catalogs;
  std::vector<int32> times;
  std::map<std::string, off_t> entries;
  int ended = 0;
};

// Gives each test its own settings folder, a small source tree (two files, a folder and a symbolic
// link) and a stored media item for the backup file. The backup file itself is not created here; a
// test adds sets to it with AddSet, runs Rebuild and compares the databases with the records
// AddSet returned.
class RebuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    MakeDirectory(Settings());
    MakeDirectory(Tree());
    // The databases are named without a folder from here on, so the root has to be set before the
    // first one is opened; TearDown forgets it again for the next test.
    ASSERT_EQ(B_OK, GDatabase::Initialize(Settings().c_str()));
    WriteBytes(Tree() + "/a", "first");
    MakeDirectory(Tree() + "/dir");
    WriteBytes(Tree() + "/dir/b", PatternBytes(70000, true));
    symlink("a", (Tree() + "/link").c_str());
    BPath location(Backup().c_str());
    media_ = new GMedia(strdup("Backup file"), location, GMedia::kFileMedia);
    GDatabase mediaDb(kMediaDatabase);
    ASSERT_EQ(B_OK, mediaDb.Open(GDatabase::kCreate));
    // The item is stored as well as kept in media_, because the tests load it back to see whether
    // the rebuild changed its startFresh.
    ASSERT_EQ(B_OK, StoreRecord(mediaDb, media_->name, *media_));
  }
  void TearDown() override {
    delete media_;
    GDatabase::ForgetRoot();
  }
  std::string Settings() const { return scratch_.Child("settings"); }
  std::string Tree() const { return scratch_.Child("tree"); }
  std::string Backup() const { return scratch_.Child("backup"); }
  std::string Settings(const std::string& name) const { return Settings() + "/" + name; }

  // Appends one backup set of the tree; returns its records.
  std::vector<StoredRecord> AddSet(const char* catalog, int32 time, bool fresh,
                                   bool compress = true) {
    SetHeader header;
    header.catalog = catalog;
    header.backupTime = time;
    // "Work" gets a selector of its own, so that a medium with both catalogs must yield two
    // selectors, while sets of "Home" share one.
    header.selector = strcmp(catalog, "Work") == 0 ? "docs" : "all files";
    return BackupTree(Backup(), Tree(), compress, fresh, header);
  }

  status_t Rebuild(RebuildListener* listener) {
    // A new FileBacker for each rebuild, so nothing of the backer that wrote the sets carries
    // over; what is found comes from the file's bytes.
    FileBacker backer(BPath(Backup().c_str()), false);
    return backer.RebuildDatabases(media_, listener);
  }

  // The file list of the set: path -> offset.
  std::map<std::string, off_t> FileList(const char* catalog, int32 time) {
    std::map<std::string, off_t> entries;
    for (const auto& [path, bytes] : Items(FilesName(catalog, time))) {
      GFileEntry entry = EntryOf(bytes);
      // The medium is a single file, so every entry must name media number 0, and the offset alone
      // tells the records apart.
      EXPECT_EQ(entry.mediaNumber, 0u);
      entries[path] = entry.offset;
    }
    return entries;
  }

  // Builds the map FileList should return: the rebuild keys its entries by full source path, while
  // StoredRecord holds the path relative to the tree.
  std::map<std::string, off_t> Expected(const std::vector<StoredRecord>& records) {
    std::map<std::string, off_t> entries;
    for (const StoredRecord& record : records)
      entries[Tree() + "/" + record.relative] = record.offset;
    return entries;
  }

  ScratchDir scratch_;
  GMedia* media_ = nullptr;
};

// Two sets of one catalog must give one catalog item that carries the later set's values, but two
// events and two separate file lists.
TEST_F(RebuildTest, TwoSetsOfOneCatalog) {
  std::vector<StoredRecord> first = AddSet("Home", 951000000, true);
  // The next set is appended, so the file's size before it is written is the offset at which its
  // header will lie.
  off_t secondHeader = static_cast<off_t>(ReadBytes(Backup()).size());
  std::vector<StoredRecord> second = AddSet("Home", 952000000, false, false);
  RecordingListener listener;
  ASSERT_EQ(B_OK, Rebuild(&listener));

  auto catalogs = Items(kCatalogsDatabase);
  ASSERT_EQ(catalogs.size(), 1u);
  GCatalog* catalog = LoadRecord<GCatalog>(kCatalogsDatabase, "Home");
  ASSERT_NE(catalog, nullptr);
  EXPECT_STREQ(catalog->selector, "all files");
  EXPECT_STREQ(catalog->media, "Backup file");
  EXPECT_EQ(catalog->lastBackupTime, 952000000);
  EXPECT_FALSE(catalog->useCompression);  // the last set's
  delete catalog;
  SelectorListItem* selector = LoadRecord<SelectorListItem>(kSelectorsDatabase, "all files");
  ASSERT_NE(selector, nullptr);
  EXPECT_STREQ(selector->predicate, "name == *");
  delete selector;

  auto events = Items("Home events.db");
  ASSERT_EQ(events.size(), 2u);
  GBackupEvent event;
  ASSERT_EQ(B_OK,
            GBackupEvent::Unflatten(events[FilesName("Home", 952000000)].data(), 272, &event));
  EXPECT_EQ(event.backupTime, 952000000);
  // An event points at its set's header, not at the first record: the size measured above for the
  // second set, and 0 for the first.
  EXPECT_EQ(event.position.offset, secondHeader);
  ASSERT_EQ(B_OK,
            GBackupEvent::Unflatten(events[FilesName("Home", 951000000)].data(), 272, &event));
  EXPECT_EQ(event.position.offset, 0);

  EXPECT_EQ(FileList("Home", 951000000), Expected(first));
  EXPECT_EQ(FileList("Home", 952000000), Expected(second));
  GMedia* media = LoadRecord<GMedia>(kMediaDatabase, "Backup file");
  ASSERT_NE(media, nullptr);
  // A completed rebuild clears startFresh in the stored item; the cancel test below checks that it
  // stays set when the scan does not finish.
  EXPECT_FALSE(media->startFresh);
  delete media;

  // Stops the test before the indexing below could run past the end. The order matters: catalog,
  // then event, then the paths of that set.
  ASSERT_GE(listener.found.size(), 3u);
  EXPECT_EQ(listener.found[0], "Catalog: Home");
  EXPECT_EQ(listener.found[1], "Backup event: " + FilesName("Home", 951000000));
  EXPECT_EQ(listener.found[2][0], '/');
  EXPECT_EQ(listener.eventErrors, 0);
}

TEST_F(RebuildTest, SetsOfTwoCatalogs) {
  std::vector<StoredRecord> home = AddSet("Home", 951000000, true);
  std::vector<StoredRecord> work = AddSet("Work", 953000000, false);
  RecordingListener listener;
  ASSERT_EQ(B_OK, Rebuild(&listener));
  auto catalogs = Items(kCatalogsDatabase);
  EXPECT_EQ(catalogs.size(), 2u);
  EXPECT_EQ(catalogs.count("Home"), 1u);
  EXPECT_EQ(catalogs.count("Work"), 1u);
  EXPECT_EQ(Items(kSelectorsDatabase).size(), 2u);
  EXPECT_EQ(Items("Home events.db").size(), 1u);
  EXPECT_EQ(Items("Work events.db").size(), 1u);
  EXPECT_EQ(FileList("Work", 953000000), Expected(work));
  EXPECT_EQ(FileList("Home", 951000000), Expected(home));
}

// The cancel arrives with the first path of the first set. That record is still stored, and the
// second set is never reached.
TEST_F(RebuildTest, CancelAfterTheFirstRecordKeepsWhatWasWritten) {
  std::vector<StoredRecord> records = AddSet("Home", 951000000, true);
  AddSet("Work", 953000000, false);
  RecordingListener listener(1);
  // A cancel is not an error: the rebuild reports B_OK although most of the medium was not read.
  ASSERT_EQ(B_OK, Rebuild(&listener));
  EXPECT_EQ(Items(kCatalogsDatabase).size(), 1u);
  EXPECT_EQ(Items(kSelectorsDatabase).size(), 1u);
  EXPECT_EQ(Items("Home events.db").size(), 1u);
  std::map<std::string, off_t> list = FileList("Home", 951000000);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.begin()->second, records[0].offset);
  // Checked on disk, since Items would return an empty map for an empty database too.
  EXPECT_FALSE(ViewNode(Settings("Work events.db")).exists);
  GMedia* media = LoadRecord<GMedia>(kMediaDatabase, "Backup file");
  ASSERT_NE(media, nullptr);
  EXPECT_TRUE(media->startFresh);  // a cancelled scan leaves the media item alone
  delete media;
}

TEST_F(RebuildTest, MediumCutInTheMiddleOfARecord) {
  std::vector<StoredRecord> records = AddSet("Home", 951000000, true, false);
  ASSERT_EQ(records.size(), 4u);  // a, dir, dir/b, link in some order
  // Starts at 1, so at least one record is complete in every round; the complete ones grow from
  // one to three as the cut moves on.
  for (size_t cut = 1; cut < records.size(); cut++) {
    SCOPED_TRACE(cut);
    std::string whole = ReadBytes(Backup());
    // A record ends where the next one starts, and the last one ends with the file. For cut 1 that
    // is records[2].offset, for cut 3 the file's size.
    off_t end =
        cut + 1 < records.size() ? records[cut + 1].offset : static_cast<off_t>(whole.size());
    // Halfway between the record's start and its end, so the start of the record is there but its
    // end is missing.
    off_t middle = (records[cut].offset + end) / 2;
    WriteBytes(Backup() + ".cut", whole.substr(0, static_cast<size_t>(middle)));
    FileBacker backer(BPath((Backup() + ".cut").c_str()), false);
    // The missing tail counts as damage here, yet the records in front of it must be in the file
    // list. No listener is passed, so the rebuild has to manage without one.
    EXPECT_EQ(B_BAD_DATA, backer.RebuildDatabases(media_, nullptr));
    std::vector<StoredRecord> complete(records.begin(),
                                       records.begin() + static_cast<ptrdiff_t>(cut));
    EXPECT_EQ(FileList("Home", 951000000), Expected(complete));
  }
}

// One backup set alone, as the repair of an unfinished event scans it: from
// its header up to the next set's header or the medium's end, a record cut
// short by the end left out; no header at the position is B_BAD_DATA.
TEST_F(RebuildTest, OneSetIsScannedUpToTheNextSetOrTheEnd) {
  std::vector<StoredRecord> first = AddSet("Home", 951000000, true);
  off_t secondHeader = static_cast<off_t>(ReadBytes(Backup()).size());
  std::vector<StoredRecord> second = AddSet("Work", 952000000, false, false);
  struct Case {
    const char* what;
    off_t position;
    const char* catalog;
    std::vector<StoredRecord> records;
  } cases[] = {
      {"the first set", 0, "Home", first},
      {"the last set", secondHeader, "Work", second},
  };
  for (const Case& c : cases) {
    CollectingSink sink;
    FileBacker backer(BPath(Backup().c_str()), false);
    EXPECT_EQ(B_OK, backer.RescanBackupSet(GFileEntry{0, c.position}, &sink)) << c.what;
    // Exactly one catalog: the scan of the first set must stop at the "Work" header instead of
    // going on into that set.
    EXPECT_EQ(sink.catalogs, std::vector<std::string>{c.catalog}) << c.what;
    EXPECT_EQ(sink.ended, 1) << c.what;
    EXPECT_EQ(sink.entries, Expected(c.records)) << c.what;
  }
  // Records, not headers, begin past the first header.
  CollectingSink none;
  FileBacker backer(BPath(Backup().c_str()), false);
  EXPECT_EQ(B_BAD_DATA, backer.RescanBackupSet(GFileEntry{0, first[0].offset}, &none));
  // 1 << 30 is one gibibyte, far past the end of this small file; a position with nothing to read
  // is answered like one that holds no header.
  EXPECT_EQ(B_BAD_DATA, backer.RescanBackupSet(GFileEntry{0, 1 << 30}, &none));
  // Both refusals must come before BeginBackupSet, so that the sink never opens a set that does
  // not exist.
  EXPECT_TRUE(none.catalogs.empty());

  // The last set cut inside its last record.
  std::string whole = ReadBytes(Backup());
  // Three bytes are enough to make the last record incomplete, and secondHeader stays valid
  // because only the end of the file is removed.
  WriteBytes(Backup() + ".cut", whole.substr(0, whole.size() - 3));
  CollectingSink cut;
  FileBacker cutBacker(BPath((Backup() + ".cut").c_str()), false);
  // B_OK, where a rebuild of a medium cut in this way returns B_BAD_DATA: for a single set the cut
  // record is merely left out.
  EXPECT_EQ(B_OK, cutBacker.RescanBackupSet(GFileEntry{0, secondHeader}, &cut));
  std::vector<StoredRecord> complete(second.begin(), second.end() - 1);
  EXPECT_EQ(cut.entries, Expected(complete));
}

TEST_F(RebuildTest, DamageInsideASetLosesOnlyTheDamagedRecord) {
  std::vector<StoredRecord> first = AddSet("Home", 951000000, true, false);
  std::vector<StoredRecord> second = AddSet("Work", 953000000, false, false);
  std::string stream = ReadBytes(Backup());
  // Wreck the nameLength of the first set's second record.
  size_t damaged = static_cast<size_t>(first[1].offset) + 16;
  // The length becomes 0x7f7f7f7f, 2139062143 in either byte order and far more than the file
  // holds. Four bytes replace four, so the offsets of all other records still hold.
  stream.replace(damaged, 4, "\x7f\x7f\x7f\x7f");
  WriteBytes(Backup(), stream);
  RecordingListener listener;
  // The damage shows in the status only. The rest of the first set after the wrecked record and
  // the whole second set must still be found.
  EXPECT_EQ(B_BAD_DATA, Rebuild(&listener));
  std::vector<StoredRecord> kept = first;
  kept.erase(kept.begin() + 1);
  EXPECT_EQ(FileList("Home", 951000000), Expected(kept));
  EXPECT_EQ(FileList("Work", 953000000), Expected(second));
}

TEST_F(RebuildTest, GarbageBeforeAHeaderIsPassedOver) {
  WriteBytes(Backup(), std::string(1000, 'x'));
  // fresh is false to keep the garbage: the set is appended to it, and its header lies at offset
  // 1000 instead of 0.
  std::vector<StoredRecord> records = AddSet("Home", 951000000, false);
  RecordingListener listener;
  EXPECT_EQ(B_BAD_DATA, Rebuild(&listener));
  EXPECT_EQ(FileList("Home", 951000000), Expected(records));
}

// Sets older than the stream version carry no magic in front of their
// records; such a set ends where the next header begins.
TEST_F(RebuildTest, OldSetsWithoutRecordMagic) {
  std::map<std::string, off_t> old;
  {
    FileBacker backer(BPath(Backup().c_str()), true);
    ASSERT_EQ(B_OK, backer.OpenForBackup());
    std::vector<uint8> header =
        MakeBackupHeaderBlock(940000000, false, "Old", "all files", "name == *");
    header[54] = 1;  // version 0x00010000
    EXPECT_EQ(backer.Write(header.data(), header.size()), static_cast<ssize_t>(header.size()));
    for (const std::string& relative : WalkTree(Tree())) {
      // Taken before BackupFile, with no magic written first, so the offset is that of the
      // record's own first field.
      off_t offset = backer.Position();
      BEntry entry((Tree() + "/" + relative).c_str());
      ASSERT_EQ(B_OK, backer.BackupFile(&entry));
      old[Tree() + "/" + relative] = offset;
    }
  }
  std::vector<StoredRecord> records = AddSet("Home", 951000000, false);
  RecordingListener listener;
  // B_OK shows that the absent magic is not taken for damage, and that the header after the old
  // set's last record is recognised as the next set.
  ASSERT_EQ(B_OK, Rebuild(&listener));
  EXPECT_EQ(FileList("Old", 940000000), old);
  EXPECT_EQ(FileList("Home", 951000000), Expected(records));
}

TEST_F(RebuildTest, MissingOrEmptyMedium) {
  RecordingListener listener;
  // A missing file is an error, but an empty one is a medium with nothing on it: the scan succeeds
  // without reporting anything.
  EXPECT_EQ(B_ENTRY_NOT_FOUND, Rebuild(&listener));
  WriteBytes(Backup(), "");
  EXPECT_EQ(B_OK, Rebuild(&listener));
  EXPECT_TRUE(listener.found.empty());
  EXPECT_TRUE(Items(kCatalogsDatabase).empty());
}

}  // namespace
