// fuzz_corpus: writes the fuzz targets' seed corpus with the system's own
// writers: backup files of a small tree (compressed, not, two sets), the
// databases the catalog rebuild makes from them and one written item by
// item, the records those databases hold, messages of every field type,
// signature-socket frames, predicates, language files and resource
// containers.
//
//   fuzz_corpus OUTPUT    (make fuzz-corpus: OUTPUT is fuzz/corpus)
//
// Each target's folder is emptied and written again; inputs named
// "regression-…" stay.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzScratch.h"
#include "media/BackupHeader.h"
#include "media/FileBacker.h"
#include "media/RebuildListener.h"
#include "platform/Entry.h"
#include "platform/Message.h"
#include "platform/MessageFrame.h"
#include "platform/Path.h"
#include "platform/Resources.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"
#include "store/SelectorListItem.h"
#include "store/VolumeInformation.h"
#include "tools/LanguageSource.h"

namespace {

// main sets this before the first writer runs; the paths of target folders and seeds are built
// from it.
std::string gOutput;
// Counted up by Fail alone. A failed step does not end the run: the other targets are still
// written, and main turns a count above zero into exit status 1.
int gFailures = 0;

void Fail(const std::string& what) {
  fprintf(stderr, "fuzz_corpus: %s\n", what.c_str());
  gFailures++;
}

// A file that cannot be opened reads as an empty string and counts no failure here.
std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Empties a target's folder but for its regression inputs ("regression-…",
// inputs that once crashed a reader, kept by hand).
void StartTarget(const std::string& target) {
  std::string folder = gOutput + "/" + target;
  // Errors are dropped here because a folder that could not be made shows up at the first Seed
  // into it, which cannot open its file.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    // rfind with position 0 can match only at the start of the name, so this is a "starts with"
    // test that does not search the rest.
    if (entry.path().filename().string().rfind("regression-", 0) != 0)
      std::filesystem::remove_all(entry.path(), ignored);
  }
}

// Opening a stream makes no folders, so StartTarget must have run for the target first, and must
// not run again after it, or the seed is erased. A second seed of the same name replaces the
// first.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  std::ofstream file(gOutput + "/" + target + "/" + name, std::ios::binary | std::ios::trunc);
  file << bytes;
  if (!file) Fail("cannot write " + target + "/" + name);
}

// A name for a seed file: letters, digits, '.', '-' and '_' only.
std::string SeedName(const std::string& name) {
  std::string cleaned = name;
  for (char& c : cleaned) {
    // The cast matters for bytes above 127: isalnum is undefined for a negative char. Each byte of
    // a multi-byte character becomes its own '_', and "a b/c" becomes "a_b_c".
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
  }
  return cleaned;
}

// The small tree every backup file holds, with fixed contents and times.
void MakeTree(const std::string& root) {
  auto file = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  mkdir((root + "/d").c_str(), 0755);
  // The length is given by hand for each attribute: 11 is "folder note" without a terminator,
  // while the 11 for "text/plain" and the 16 for "application/zip" below include the closing zero
  // byte.
  lsetxattr((root + "/d").c_str(), "user.note", "folder note", 11, 0);
  std::string text;
  // 40 times 22 bytes makes 880 bytes of pure repetition, which compress well; packed.zip below is
  // the opposite case.
  for (int i = 0; i < 40; i++) text += "Tandro backs up files ";
  file(root + "/d/notes.txt", text);
  lsetxattr((root + "/d/notes.txt").c_str(), "user.BEOS:TYPE", "text/plain", 11, 0);
  lsetxattr((root + "/d/notes.txt").c_str(), "user.rating", "4", 1, 0);
  std::string noise(300, '\0');
  uint32 seed = 1;
  // A linear congruential generator with a fixed start gives the same noise at every run. uint32
  // wraps by definition, and the shift skips the low bits, which repeat soonest. The first step
  // gives 1103527590; shifted by 16 that is 16838, whose low byte is 0xC6.
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  file(root + "/d/packed.zip", noise);
  lsetxattr((root + "/d/packed.zip").c_str(), "user.BEOS:TYPE", "application/zip", 16, 0);
  symlink("notes.txt", (root + "/d/link").c_str());
  mkdir((root + "/d/sub").c_str(), 0700);
  file(root + "/d/sub/small", "small");
  file(root + "/empty", "");
  // Times are set only once the whole tree stands, since creating an entry changes the
  // modification time of its folder.
  for (const char* node :
       {"/d/notes.txt", "/d/packed.zip", "/d/sub/small", "/empty", "/d/link", "/d/sub", "/d"}) {
    struct timespec times[2] = {{946684800, 0}, {946684800, 0}};
    // Without AT_SYMLINK_NOFOLLOW the call for /d/link would set the times of notes.txt and leave
    // the link's own as they were.
    utimensat(AT_FDCWD, (root + node).c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
}

// Every node below root in walk order (a folder before its contents).
std::vector<std::string> Walk(const std::string& root) {
  std::vector<std::string> nodes;
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    nodes.push_back(it->path().string());
  // Directory iteration has no fixed order; sorting makes the record order repeatable. A folder's
  // path is a prefix of its contents' paths and so sorts first: /d, /d/link, /d/notes.txt, and so
  // on to /empty. The root itself is not in the list.
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

// Appends one backup set of the tree, as a backup run writes it; the
// offsets of its record magics.
std::vector<off_t> AppendSet(const std::string& backup, const std::string& root, bool compress,
                             const char* catalog, int32 backupTime, bool startFresh) {
  std::vector<off_t> records;
  FileBacker backer(BPath(backup.c_str()), startFresh);
  // The seek to the end is what lets a second call with startFresh false put its set behind the
  // first one.
  if (backer.OpenForBackup() != B_OK || backer.SetCompression(compress ? 1 : 0) != B_OK ||
      backer.Seek(0, SEEK_END) < 0) {
    Fail("cannot open " + backup);
    return records;
  }
  std::vector<uint8> header =
      MakeBackupHeaderBlock(backupTime, compress, catalog, "all files", "name == *");
  if (backer.Write(header.data(), header.size()) != ssize_t(header.size())) Fail("header");
  for (const std::string& node : Walk(root)) {
    // Taken before the magic is written, so the offset marks the magic itself: OldVersionSet cuts
    // from there, and a failed record is cut off there together with its magic.
    off_t start = backer.Position();
    StreamUUID magic = fileMagicHeader;
    // The swap works in place, so it is done on a copy and the shared constant keeps its value.
    ByteSwapUUID(&magic);
    if (backer.Write(&magic, sizeof(magic)) != ssize_t(sizeof(magic))) Fail("record magic");
    BEntry entry(node.c_str());
    if (backer.BackupFile(&entry) == B_OK) {
      records.push_back(start);
    } else {
      Fail("cannot back up " + node);
      // Goes back and truncates, so that no magic with half a record behind it stays in the
      // stream, then tries the next node. If the file cannot be cut back, the set ends here but is
      // still flushed and closed.
      if (backer.Seek(start, SEEK_SET) != start || backer.SetSize(start) != B_OK) break;
    }
  }
  if (backer.Flush() != B_OK || backer.Close() != B_OK) Fail("cannot finish " + backup);
  return records;
}

// A set as the version before record magics wrote it: the same records
// without their magics, the header's version field (at 52) the old one.
std::string OldVersionSet(const std::string& stream, const std::vector<off_t>& records) {
  std::string old = stream;
  // Cuts from the last record to the first, because each cut moves the bytes behind it. With
  // magics at 100 and 300, cutting at 100 first would leave 300 pointing past the second one. The
  // test comes before the decrement, so the unsigned index stops at 0, and an empty list cuts
  // nothing.
  for (size_t i = records.size(); i-- > 0;) old.erase(size_t(records[i]), sizeof(StreamUUID));
  const uint8 version[4] = {0x00, 0x00, 0x01, 0x00};  // 0x00010000, little-endian
  // The header precedes the first record, so the cuts above have not moved this field. The stream
  // must reach at least to offset 52, or replace throws. Only the first set's header is changed,
  // so this suits a stream of one set.
  old.replace(52, 4, reinterpret_cast<const char*>(version), 4);
  return old;
}

// Satisfies the rebuild's need for a listener while dropping what it reports; the generator reads
// the results from the database files instead.
class QuietListener : public RebuildListener {
 public:
  void SetFound(const char*) override {}
  void ShowEventsWriteError() override {}
  void ShowCoverage(const char*, const char*) override {}
};

// The tree stands at a fixed place, so that the paths stored in the seeds
// are the same at every run of the generator (the records' creation times,
// which cannot be set, still differ).
constexpr const char* kTree = "/tmp/tandro-corpus-tree";

// The streams, and the databases and records the rebuild makes of them.
void WriteStreamsAndDatabases(FuzzScratch& scratch) {
  std::string tree = kTree;
  // mkdir fails when the path exists, so the folder also serves as a lock between two generators.
  // Returning here leaves the three target folders below as they were; a tree left by an
  // interrupted run has to be removed first.
  if (mkdir(tree.c_str(), 0700) != 0) {
    Fail(tree + " is in the way (another generator running?)");
    return;
  }
  MakeTree(tree);
  StartTarget("stream");
  StartTarget("itemstore");
  // WriteLargeDatabase and WriteCatalogWithVolumes also seed into "itemstore" and "records"
  // without starting them, so they must run after this function.
  StartTarget("records");
  struct Shape {
    const char* name;
    bool compress;
    bool twoSets;
  };
  const Shape shapes[] = {
      {"compressed", true, false}, {"plain", false, false}, {"two-sets", true, true}};
  for (const Shape& shape : shapes) {
    std::string backup = scratch.File(std::string(shape.name) + ".backup");
    std::vector<off_t> records = AppendSet(backup, tree, shape.compress, "Home", 1000000000, true);
    // The second set is uncompressed, has another catalog and a later time, and goes behind the
    // compressed one, so a single stream holds both kinds.
    if (shape.twoSets) AppendSet(backup, tree, false, "Work", 1000003600, false);
    Seed("stream", std::string(shape.name) + ".backup", ReadWhole(backup));
    // Only "plain" comes here. It has a single set, so the offsets in records cover each magic in
    // the file.
    if (!shape.compress)
      Seed("stream", "old-version.backup", OldVersionSet(ReadWhole(backup), records));
  }

  // From here on databases are opened by name alone; WriteLargeDatabase relies on this root too.
  scratch.UseAsItemStoreRoot("settings");
  BPath location(scratch.File("two-sets.backup").c_str());
  GMedia media(strdup("Backup file"), location, GMedia::kFileMedia);
  QuietListener listener;
  FileBacker backer(location, false);
  if (backer.RebuildDatabases(&media, &listener) != B_OK) Fail("the rebuild failed");
  for (const std::string& path : Walk(scratch.File("settings"))) {
    std::string name = std::filesystem::path(path).filename().string();
    Seed("itemstore", SeedName(name), ReadWhole(path));
    GDatabase db(name.c_str());
    // A file that does not open as a database has already been seeded whole above; it just yields
    // no records.
    if (db.Open(GDatabase::kReadOnly) != B_OK || db.Iter() != B_OK) continue;
    char* key = nullptr;
    void* data = nullptr;
    long size = 0;
    // The records: archives in catalogs.db, selectors.db and media.db.
    bool archives =
        name == kCatalogsDatabase || name == kSelectorsDatabase || name == kMediaDatabase;
    // Databases other than these three are seeded only as whole files.
    while (archives && db.Next(&key, &data, &size) == B_OK) {
      // Built with the explicit size, since a flattened archive can hold zero bytes. The database
      // name in front keeps equal keys of different databases apart.
      Seed("records", SeedName(name + "-" + key),
           std::string(static_cast<const char*>(data), size_t(size)));
      // Next hands over a fresh key and data at each step, and the caller frees both.
      free(key);
      free(data);
    }
  }
  std::error_code ignored;
  // Clears the way for the next run, whose mkdir would otherwise fail.
  std::filesystem::remove_all(tree, ignored);
}

// A database of more items than one page holds, with an item overwritten by
// a longer value, one overwritten in place and one removed.
void WriteLargeDatabase() {
  GDatabase db("pages.db");
  bool written = db.Open(GDatabase::kCreate | GDatabase::kErase) == B_OK;
  for (int number = 0; written && number < 345; number++) {
    // Lengths run from 0 to 6 and the letter follows the number: item3 is "ddd", item5 "fffff",
    // item7 empty and item8 "i".
    std::string value(size_t(number % 7), char('a' + number % 26));
    written = db.WriteItem(("item" + std::to_string(number)).c_str(), value.data(),
                           long(value.size())) == B_OK;
  }
  // item3 grows from 3 bytes to 31, while item5 shrinks from 5 to 0 and so needs no new room.
  // Close comes before the file is read back for the seed.
  written = written && db.WriteItem("item3", "a much longer value than before", 31) == B_OK &&
            db.WriteItem("item5", "", 0) == B_OK && db.RemoveItem("item8") == B_OK &&
            db.Close() == B_OK;
  if (!written) Fail("cannot write pages.db");
  Seed("itemstore", "pages.db", ReadWhole(std::string(GDatabase::Root()) + "/pages.db"));
}

std::string Flat(const BMessage& message) {
  std::string flat;
  if (message.Flatten(&flat) != B_OK) Fail("a message does not flatten");
  return flat;
}

std::string FlatRecord(const BArchivable& record) {
  BMessage archive;
  if (record.Archive(&archive, true) != B_OK) Fail("a record does not archive");
  return Flat(archive);
}

// A catalog with two volumes, made from their archives.
void WriteCatalogWithVolumes() {
  auto* volumes = new MList<VolumeInformation*>;
  for (const char* name : {"/", "/media/usb"}) {
    BMessage archive;
    archive.AddString("class", "VolumeInformation");
    archive.AddInt32("creationTime", 946684800);
    // The LL suffix is needed: 64 << 30 is 68719476736, which does not fit a 32-bit int.
    archive.AddInt64("capacity", 64LL << 30);
    archive.AddString("name", name);
    volumes->AddItem(new VolumeInformation(&archive));
  }
  GCatalog catalog(strdup("Laptop"), strdup("all files"), strdup("usb disk"), volumes);
  catalog.lastBackupTime = 1000000000;
  catalog.verifyAfterBackup = true;
  Seed("records", "catalog-with-volumes", FlatRecord(catalog));
  // The list is still read here after being handed to the catalog, so the catalog must stay alive
  // until then.
  Seed("records", "volume", FlatRecord(*volumes->ItemAt(0)));
  SelectorListItem selector(strdup("docs"), strdup("name == *.txt && size > 10"));
  selector.AddFilterDirectory("/home/user/Documents");
  Seed("records", "selector-with-folders", FlatRecord(selector));
  BPath location("/media/usb/home.backup");
  GMedia media(strdup("usb disk"), location, GMedia::kFileMedia);
  media.mediaNumber = 2;
  media.startFresh = false;
  Seed("records", "media", FlatRecord(media));
}

// A message with a field of every type, a nested message among them.
BMessage EveryFieldType() {
  BMessage message('bBkn');
  message.AddString("catalog", "Home");
  // A second value under the same name turns the field into one with two values, which a reader
  // has to step through by index.
  message.AddString("catalog", "Work");
  message.AddBool("reset", true);
  message.AddInt8("int8", -8);
  message.AddInt16("int16", -16);
  message.AddInt32("int32", 32);
  message.AddInt64("int64", -64);
  message.AddFloat("float", 1.5f);
  message.AddDouble("double", 2.25);
  message.AddRect("frame", BRect(10, 20, 300, 400));
  message.AddPoint("where", BPoint(5, 6));
  entry_ref ref(3, 42, "notes.txt");
  message.AddRef("refs", &ref);
  // The length is given because the data starts with a zero byte, where strlen would stop at 0.
  // The last argument says that values of this field need not share one size.
  message.AddData("raw", B_RAW_TYPE, "\x00\x01\x02", 3, false);
  BMessage nested('Cncl');
  nested.AddString("why", "asked");
  message.AddMessage("nested", &nested);
  return message;
}

// Must run after the functions that fill "records", whose seeds it copies: a stored record is
// itself a flattened message. A kept "regression-x" is copied as "record-regression-x", so the
// copy is cleared at the next run.
void WriteMessages() {
  StartTarget("message");
  Seed("message", "every-field-type", Flat(EveryFieldType()));
  Seed("message", "empty", Flat(BMessage('  OK')));
  std::string folder = gOutput + "/records";
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    Seed("message", "record-" + entry.path().filename().string(), ReadWhole(entry.path()));
}

// Frames as a peer writes them on a signature socket.
void WriteFrames() {
  StartTarget("frames");
  struct Frame {
    uint32 kind;
    uint32 serial;
    std::string payload;
  };
  BMessage job('bBkn');
  job.AddString("catalog", "Home");
  struct Conversation {
    const char* name;
    std::vector<Frame> frames;
  };
  // The serials 7 and 8 in "answers" are those of the frames in "wants-reply"; 9 belongs to no
  // message in this table.
  const Conversation conversations[] = {
      {"message", {{kFrameMessage, 1, Flat(job)}}},
      {"wants-reply",
       {{kFrameMessageWantsReply, 7, Flat(BMessage('bBkn'))},
        {kFrameMessage, 8, Flat(EveryFieldType())}}},
      {"answers",
       {{kFrameReply, 7, Flat(BMessage('  OK'))}, {kFrameAccepted, 8, ""}, {kFrameNoReply, 9, ""}}},
      {"empty-payload", {{kFrameMessageWantsReply, 7, ""}, {kFrameMessage, 8, Flat(job)}}},
  };
  for (const Conversation& conversation : conversations) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
      Fail("no socket pair");
      return;
    }
    // All frames are written before anything is read, in one thread, so a conversation must fit
    // into the socket's buffer or the write would block for good. Keep payloads small.
    for (const Frame& frame : conversation.frames) {
      if (write_message_frame(fds[0], frame.kind, frame.serial, frame.payload.data(),
                              frame.payload.size()) != B_OK)
        Fail("cannot write a frame");
    }
    // Ends the stream for the reader. Without it the read loop would wait for more bytes once the
    // last frame is taken, as the writing end is still open.
    shutdown(fds[0], SHUT_WR);
    std::string bytes;
    char buffer[4096];
    ssize_t count;
    while ((count = read(fds[1], buffer, sizeof(buffer))) > 0) bytes.append(buffer, size_t(count));
    close(fds[0]);
    close(fds[1]);
    Seed("frames", conversation.name, bytes);
  }
}

void WritePredicates() {
  StartTarget("selector");
  StartTarget("query");
  const char* selectors[] = {
      "name == *",
      "name == *.txt && size > 1000",
      "(name != \"core\" || last_modified >= 946684800) && 4096 > size",
      "name == [a-c]?*.[ch] || name == *\\*",
  };
  int number = 0;
  for (const char* predicate : selectors) {
    Seed("selector", "predicate-" + std::to_string(number), predicate);
    // The number advances only here, so both targets get a predicate under the same number: 0 to 3
    // here, then 4 to 7 for "query" alone below.
    Seed("query", "predicate-" + std::to_string(number++), predicate);
  }
  // These go to "query" alone, since they test attributes, and a predicate the selector compiler
  // accepts may not name any.
  const char* queries[] = {
      "BEOS:TYPE == \"text/plain\" && !(rating < 3)",
      "rating >= 4 || score > 2 || count == -17",
      "!(blob == *) && MAIL:from == joe*",
      "\"text/plain\" != BEOS:TYPE && size.max > 10",
  };
  for (const char* predicate : queries)
    Seed("query", "predicate-" + std::to_string(number++), predicate);
}

// A language file built from its source as makelanguage builds one.
std::string LanguageFile(const std::string& language) {
  LanguageSource source;
  // TANDRO_SOURCE_DIR is fixed at build time, so the source tree must still be there when the
  // generator runs.
  std::string path = std::string(TANDRO_SOURCE_DIR) + "/settings/languages/" + language + ".txt";
  BResources resources;
  resources.MakeEmpty();
  std::vector<uint8> bytes;
  if (source.ReadFile(path.c_str()) != B_OK || source.AddTo(&resources) != B_OK ||
      resources.Flatten(&bytes) != B_OK)
    Fail("cannot build the " + language + " language file");
  return std::string(bytes.begin(), bytes.end());
}

void WriteLanguagesAndResources() {
  StartTarget("language");
  StartTarget("resources");
  for (const char* language : {"fr", "ja"}) {
    std::string file = LanguageFile(language);
    Seed("language", std::string(language) + ".language", file);
    // A language file is a flattened resource container, so one of them also serves as a realistic
    // seed for that target.
    if (std::string(language) == "fr") Seed("resources", "fr.language", file);
  }
  BResources resources;
  resources.MakeEmpty();
  std::string icon(300, '\x11');
  // The string sizes count the closing zero byte: 19 characters and 1 make 20, 9 and 1 make 10.
  // The edge cases are an id of 0, an empty name and a resource without data; id 0 is used by two
  // types.
  if (resources.AddResource(B_STRING_TYPE, 0, "Sauvegarde en cours", 20, "entry zero") != B_OK ||
      resources.AddResource(B_STRING_TYPE, 1, "%s de %ld", 10, "") != B_OK ||
      resources.AddResource('ICON', 101, icon.data(), icon.size(), "BEOS:L:STD_ICON") != B_OK ||
      resources.AddResource('JPEG', 0, nullptr, 0, "main") != B_OK)
    Fail("cannot fill a container");
  std::vector<uint8> bytes;
  if (resources.Flatten(&bytes) != B_OK) Fail("cannot flatten a container");
  Seed("resources", "icons-and-strings", std::string(bytes.begin(), bytes.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_corpus OUTPUT\n");
    // 2 stands for wrong usage, apart from the 1 that reports failed steps.
    return 2;
  }
  gOutput = argv[1];
  FuzzScratch& scratch = FuzzScratch::Shared();
  // The order matters: this call empties "itemstore" and "records" and sets the store's root, the
  // next two add to those folders, and WriteMessages copies the finished records.
  WriteStreamsAndDatabases(scratch);
  WriteLargeDatabase();
  WriteCatalogWithVolumes();
  WriteMessages();
  WriteFrames();
  WritePredicates();
  WriteLanguagesAndResources();
  return gFailures == 0 ? 0 : 1;
}
