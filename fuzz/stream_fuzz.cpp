// Fuzz target: a backup file holding the input, read through the file medium
// the three ways the jobs read one: each record restored into a temporary
// root and then verified against what was restored (records found as the
// rebuild scan finds them, after each set's header), and the whole file
// scanned by the catalog rebuild into an empty settings folder. Nothing may
// appear beside the restore root and the settings folder.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzScratch.h"
#include "media/FileBacker.h"
#include "media/RebuildListener.h"
#include "platform/Path.h"
#include "store/GMedia.h"

namespace {

// Bounds the work on one input; the seeds hold far fewer records.
constexpr size_t kMostRecords = 256;

struct FoundRecord {
  off_t start;  // after the record's magic
  std::string destination;
};

class QuietListener : public RebuildListener {
 public:
  void SetFound(const char*) override {}
  void ShowEventsWriteError() override {}
  void ShowCoverage(const char*, const char*) override {}
};

// Reads a set's header at the medium's position and sets the medium up for
// its records; false when no header starts there.
bool EnterSet(FileBacker* backer) {
  char* catalog = nullptr;
  char* selector = nullptr;
  char* predicate = nullptr;
  long backupTime = 0;
  bool compressed = false;
  if (backer->CheckHeader(&catalog, &backupTime, &selector, &predicate, &compressed) != B_OK)
    return false;
  free(catalog);
  free(selector);
  free(predicate);
  return backer->SetCompression(compressed ? 2 : 0) == B_OK;
}

// Restores every record that can be found; a damaged record is restored
// once more under a name of its own before the walk gives up.
std::vector<FoundRecord> RestoreAll(FileBacker* backer, const std::string& root) {
  std::vector<FoundRecord> records;
  if (!EnterSet(backer)) return records;
  for (size_t walked = 0; walked < kMostRecords; walked++) {
    int32 found = backer->CheckForFileHeader();
    if (found == 0 && EnterSet(backer)) continue;
    if (found != 1) break;
    off_t start = backer->Position();
    BPath stored;
    status_t status = backer->CheckFile(&stored);
    off_t end = backer->Position();
    FoundRecord record{start, root + (status == B_OK ? stored.Path() : "/damaged")};
    if (backer->Seek(start, SEEK_SET) != start) break;
    BPath destination(record.destination.c_str());
    if (backer->RestoreFile(&destination) == B_OK) records.push_back(record);
    if (status != B_OK || end < 0 || backer->Seek(end, SEEK_SET) != end) break;
  }
  return records;
}

void RestoreAndVerify(const std::string& backup, const std::string& root) {
  FileBacker backer(BPath(backup.c_str()), false);
  if (backer.OpenForRestore() != B_OK) return;
  backer.SetRestoreRoot(root.c_str());
  std::vector<FoundRecord> records = RestoreAll(&backer, root);
  for (const FoundRecord& record : records) {
    if (backer.Seek(record.start, SEEK_SET) != record.start) break;
    BPath destination(record.destination.c_str());
    // What was restored may differ from its record (a later record of a
    // damaged stream can restore over it): only a status is asked for.
    if (backer.VerifyFile(&destination) > 0) abort();
  }
  if (backer.Close() != B_OK) abort();
}

void Rebuild(const std::string& backup) {
  static GMedia* media = [] {
    BPath location("/backup file");
    return new GMedia(strdup("Backup file"), location, GMedia::kFileMedia);
  }();
  media->location.SetTo(backup.c_str());
  QuietListener listener;
  FileBacker backer(BPath(backup.c_str()), false);
  if (backer.RebuildDatabases(media, &listener) > 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzScratch& scratch = FuzzScratch::Shared();
  static const bool rooted = (scratch.UseAsItemStoreRoot("settings"), true);
  (void)rooted;
  std::string root = scratch.Folder("restore");
  if (!scratch.WriteFile("backup", data, size)) abort();
  const std::string kExpected = "backup\nrestore\nsettings\n";
  RestoreAndVerify(scratch.File("backup"), root);
  if (scratch.Listing("") != kExpected) abort();
  scratch.Empty("restore");
  Rebuild(scratch.File("backup"));
  if (scratch.Listing("") != kExpected) abort();
  scratch.Empty("settings");
  return 0;
}
