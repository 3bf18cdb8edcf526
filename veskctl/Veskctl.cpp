/*
 * Carries out one parsed command line and turns its result into an exit status. Run loads the
 * texts, settles the settings folder and stores the default selector before RunCommand picks the
 * method for the command; damage found in databases on the way is told last. The add commands end
 * in StoreNamed, the listings in FinishOutput, and the jobs run under a ConsoleHost, with ExitFor
 * judging their outcome. Commands that read a catalog's events first let RepairUnfinished settle
 * runs that never ended.
 */
#include "veskctl/Veskctl.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jobs/BackupJob.h"
#include "jobs/BackupJobMessage.h"
#include "jobs/CheckJob.h"
#include "jobs/DiskDuplicateJob.h"
#include "jobs/EventRepair.h"
#include "jobs/JobText.h"
#include "jobs/RebuildJob.h"
#include "jobs/RestoreJob.h"
#include "jobs/SettingsFolder.h"
#include "jobs/VolumeCopyJob.h"
#include "platform/Directory.h"
#include "platform/Entry.h"
#include "platform/Message.h"
#include "platform/Path.h"
#include "platform/Query.h"
#include "platform/RawDevice.h"
#include "platform/RemovableDisk.h"
#include "platform/StorageDefs.h"
#include "platform/Volume.h"
#include "platform/VolumeRoster.h"
#include "settings/GPreferences.h"
#include "settings/StringTable.h"
#include "store/DamageNotice.h"
#include "store/DatabaseNames.h"
#include "store/GBackupEvent.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"
#include "store/RunFacts.h"
#include "store/SelectorListItem.h"
#include "store/UnfinishedEvents.h"
#include "store/VolumeInformation.h"
#include "veskctl/JsonText.h"
#include "veskctl/ShownName.h"

namespace {

// The button of the full-backup question that starts the medium fresh.
const char kStartFreshButton[] = "Start fresh";

// A database read whole, key by key, in the store's order.
struct Item {
  std::string key;
  // The raw bytes of the record, which may include zeros, so it is built from a pointer and a
  // size.
  std::string value;
};

// Hands every item of the database to `visit` in the store's order, one at
// a time.
status_t ForEachItem(
    const char* name,
    const std::function<void(const char* key, const void* data, size_t size)>& visit) {
  GDatabase database(name);
  status_t status = database.Open(GDatabase::kReadOnly);
  if (status != B_OK) return status;
  status = database.Iter();
  while (status == B_OK) {
    char* key = nullptr;
    void* data = nullptr;
    long size = 0;
    status = database.Next(&key, &data, &size);
    if (status != B_OK) break;
    // Key and data are freed as soon as the visitor returns, so it must copy whatever it wants to
    // keep.
    visit(key ? key : "", data, data ? (size_t)size : 0);
    free(key);
    free(data);
  }
  // B_ENTRY_NOT_FOUND from Iter or Next just means that there are no more items. A caller that
  // gets this status from here therefore knows that it came from Open. After any other error the
  // visitor may already have seen part of the items.
  return status == B_ENTRY_NOT_FOUND ? B_OK : status;
}

// Appends to *items, and on an error leaves there what was read before it.
status_t ReadAll(const char* name, std::vector<Item>* items) {
  return ForEachItem(name, [items](const char* key, const void* data, size_t size) {
    items->push_back({key, std::string((const char*)data, size)});
  });
}

// Whether a restore of the chosen paths (everything when there are none)
// takes the entry at `key`: a chosen path or one below it. Each chosen path
// that takes it is marked in `matched`.
bool RestoreWanted(const std::string& key, const std::vector<std::string>& chosen,
                   std::vector<bool>* matched) {
  bool wanted = chosen.empty();
  for (size_t i = 0; i < chosen.size(); i++) {
    const std::string& path = chosen[i];
    // The slash after the prefix keeps siblings apart: with "/home/a" chosen, "/home/a/x" is taken
    // and "/home/ab" is not. "/" needs its own case because it already ends in the slash, and the
    // next character of "/etc" is an "e".
    bool below =
        key == path || (key.compare(0, path.size(), path) == 0 &&
                        (path == "/" || (key.size() > path.size() && key[path.size()] == '/')));
    // The loop goes on after a match, so that a chosen path lying below another chosen one is
    // marked too. Restore refuses to start when a path stays unmarked.
    if (below) {
      (*matched)[i] = true;
      wanted = true;
    }
  }
  return wanted;
}

// A backup time as the local date and time, "2026-12-24 10:30:00".
std::string LocalDate(int32 time) {
  time_t seconds = time;
  struct tm local = {};
  char text[32] = "";
  // A time that cannot be converted gives an empty text. With a four-digit year the result takes
  // 19 characters, well within the 32.
  if (localtime_r(&seconds, &local) != nullptr)
    strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string Plural(int64 count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::vector<std::string> KeysOf(const std::vector<Item>& items) {
  std::vector<std::string> keys;
  for (const Item& item : items) keys.push_back(item.key);
  return keys;
}

// The reason a store write failed. A write cut short gives the count of
// bytes it wrote instead of an error.
std::string WriteFailure(status_t status) {
  if (status > 0) return "the write stopped after " + std::to_string(status) + " bytes";
  return status_string(status);
}

// The room left on the volume of the settings folder, said after a failed
// write since a full volume is its likeliest cause; empty when unknown.
std::string RoomLeft(const BPath& folder) {
  BVolume volume;
  if (folder.InitCheck() != B_OK || BEntry(folder.Path()).GetVolume(&volume) != B_OK) return "";
  off_t free = volume.FreeBytes();
  if (free < 0) return "";
  return " (" + std::to_string((long long)free) + " bytes free on the volume of " + folder.Path() +
         ")";
}

// What a stored record holds, for the text that refuses to replace it;
// empty when it cannot be read.
std::string Describe(const char* database, const std::string& name) {
  // A record that cannot be loaded is null, and dynamic_cast of null is null, so it passes the
  // three tests below and ends in the empty text.
  std::unique_ptr<BArchivable> record(LoadArchivable(database, name.c_str()));
  if (auto* selector = dynamic_cast<SelectorListItem*>(record.get()))
    return std::string(" (predicate ") + (selector->predicate ? selector->predicate : "") + ")";
  if (auto* media = dynamic_cast<GMedia*>(record.get())) {
    const char* location = media->location.Path();
    return location && *location ? std::string(" (at ") + location + ")" : "";
  }
  if (auto* catalog = dynamic_cast<GCatalog*>(record.get()))
    return std::string(" (selector ") + (catalog->selector ? catalog->selector : "") + ", media " +
           (catalog->media ? catalog->media : "") + ")";
  return "";
}

// Reads the file list of a catalog's event; "" or the text that says why it
// cannot be had. The list is made before its event is recorded, so an event
// whose list is missing has lost it.
std::string FileListProblem(const std::string& catalog, const std::string& event, status_t status) {
  if (status == B_ENTRY_NOT_FOUND)
    return "The file list " + event + " of the catalog " + catalog +
           " is missing from the settings folder.";
  if (status != B_OK) return event + " cannot be read: " + status_string(status);
  return "";
}

std::string ReadFileList(const std::string& catalog, const std::string& event,
                         std::vector<Item>* items) {
  return FileListProblem(catalog, event, ReadAll(event.c_str(), items));
}

// A path given on the command line as an absolute path without trailing
// slashes; "" when it cannot be had.
std::string Absolute(const std::string& path) {
  BPath absolute(path.c_str());
  return absolute.InitCheck() == B_OK ? absolute.Path() : "";
}

// Whether a name may be a file name in the settings folder.
bool SafeLeafName(const std::string& name) {
  // An event's name is also the file name of its file list, so a slash or ".." would lead out of
  // the folder. The length stays below the limit to leave room for the terminating zero.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.size() < B_FILE_NAME_LENGTH;
}

}  // namespace

// Listings and summaries go to out; messages and questions go through hosts built from console.
Veskctl::Veskctl(FILE* out, const ConsoleOptions& console) : out_(out), console_(console) {}

// Returns the failure status after showing the text, so that a command can end with "return
// Fail(...)".
int Veskctl::Fail(const std::string& text) {
  ConsoleHost host(console_);
  host.Alert("Error", text.c_str(), {TextOf(kTextOk)}, AlertIcon::kStop);
  return kExitFailure;
}

// A job that ran to its end but counted errors on single items is a failure too, so that a script
// notices an incomplete backup or restore.
int Veskctl::ExitFor(int outcome, int itemErrors) const {
  return outcome == (int)Job::Outcome::kCompleted && itemErrors == 0 ? kExitSuccess : kExitFailure;
}

int Veskctl::Run(const CommandLine& line) {
  // Help comes before the texts and the settings folder are touched, so it works even when neither
  // can be had.
  if (line.command == VeskctlCommand::kHelp) {
    fputs(UsageText(), out_);
    return FinishOutput();
  }
  // Without its texts every message of the jobs would be empty.
  status_t loaded = LoadStringTableBesideExecutable();
  if (loaded != B_OK) {
    // Written straight to the error stream because Fail takes its button text from the table that
    // has just failed to load.
    fprintf(console_.errors, "Error: The texts of the program cannot be loaded: %s\n",
            status_string(loaded));
    return kExitFailure;
  }
  BPath folder;
  std::string problem;
  if (SettleSettingsFolder(&folder, &problem) != B_OK) return Fail(problem);
  // Kept for StoreNamed, which reports the room left on this folder's volume after a failed write.
  settingsFolder_ = folder;
  status_t selector = EnsureDefaultSelector();
  if (selector != B_OK) {
    // The command may not need it; it goes on.
    ConsoleHost host(console_);
    host.Alert("Warning",
               (std::string("The default selector \"all files\" could not be stored: ") +
                status_string(selector))
                   .c_str(),
               {TextOf(kTextOk)}, AlertIcon::kWarning);
  }
  return TellDamagedDatabases(RunCommand(line));
}

// Called with the finished command's status, because a database may be found damaged at any point
// while it runs. One notice is enough to turn success into kExitFailure.
int Veskctl::TellDamagedDatabases(int exitStatus) {
  std::vector<DamageNotice> notices = DamageNotice::TakeOnePerDatabase();
  for (const DamageNotice& notice : notices) Fail(notice.Text());
  return notices.empty() ? exitStatus : kExitFailure;
}

int Veskctl::RunCommand(const CommandLine& line) {
  // There is no default case, so a compiler can warn when a command is added to the enum but not
  // here.
  switch (line.command) {
    case VeskctlCommand::kSelectorAdd:
      return AddSelector(line);
    case VeskctlCommand::kSelectorList:
      return ListKeys(kSelectorsDatabase, line.nullSeparated);
    case VeskctlCommand::kMediaAdd:
      return AddMedia(line);
    case VeskctlCommand::kMediaList:
      return ListKeys(kMediaDatabase, line.nullSeparated);
    case VeskctlCommand::kCatalogAdd:
      return AddCatalog(line);
    case VeskctlCommand::kCatalogList:
      return line.json ? ListKeysAsJson(kCatalogsDatabase)
                       : ListKeys(kCatalogsDatabase, line.nullSeparated);
    case VeskctlCommand::kDefault:
      return SetDefault(line);
    case VeskctlCommand::kBackup:
      return Backup(line);
    case VeskctlCommand::kEvents:
      return Events(line);
    case VeskctlCommand::kFiles:
      return Files(line);
    case VeskctlCommand::kRestore:
      return Restore(line);
    case VeskctlCommand::kRebuild:
      return Rebuild(line);
    case VeskctlCommand::kCheck:
      return Check(line);
    case VeskctlCommand::kCopy:
      return Copy(line);
    case VeskctlCommand::kTapeList:
      return ListTapeDrives(line);
    case VeskctlCommand::kTapeRewind:
    case VeskctlCommand::kTapeErase:
    case VeskctlCommand::kTapeRetension:
      return RunTapeOperation(line);
    case VeskctlCommand::kTapeLoad:
      return LoadTape(line);
    case VeskctlCommand::kDuplicate:
      return Duplicate(line);
    // Run has already answered kHelp; the case only keeps the switch complete.
    case VeskctlCommand::kHelp:
      break;
  }
  return kExitUsage;
}

int Veskctl::AddSelector(const CommandLine& line) {
  // The parser refuses "selector add" with fewer than two operands, so both indexes exist.
  const std::string& name = line.operands[0];
  const std::string& predicate = line.operands[1];
  if (name.empty()) return Fail("A selector needs a name.");
  // This query is never run. It serves to have the predicate checked now, before a selector that
  // cannot work is stored.
  BQuery query;
  if (query.SetPredicate(predicate.c_str()) != B_OK) return Fail(TextOf(kTextInvalidPredicate));

  SelectorListItem selector(strdup(name.c_str()), strdup(predicate.c_str()));
  for (const std::string& directory : line.filterDirectories) {
    // Stored as an absolute path, because a relative one would mean another folder when a later
    // command runs from elsewhere.
    std::string absolute = Absolute(directory);
    if (absolute.empty()) return Fail("The filter folder " + directory + " cannot be named.");
    // A selector without its folder would cover the whole volume.
    if (!selector.AddFilterDirectory(absolute.c_str()))
      return Fail("The filter folder " + directory + " could not be added to the selector.");
  }
  return StoreNamed(kSelectorsDatabase, "selector", name, selector, line.replace);
}

int Veskctl::AddMedia(const CommandLine& line) {
  const std::string& name = line.operands[0];
  if (name.empty()) return Fail("A media item needs a name.");
  if (!line.device.empty()) {
    // The device file is kept as given, so that a link such as
    // /dev/disk/by-label/BACKUP finds the disk wherever it is attached.
    dev_t number = 0;
    std::string location = line.device[0] == '/' ? line.device : Absolute(line.device);
    // The number itself is not used; the call shows whether the path names a block device before
    // it is stored.
    status_t status = location.empty() ? B_BAD_VALUE : device_number_of(location.c_str(), &number);
    if (status != B_OK)
      return Fail("The device " + line.device + " is no block device: " + status_string(status));
    BPath path(location.c_str());
    GMedia media(strdup(name.c_str()), path, GMedia::kRemovableMedia);
    return StoreNamed(kMediaDatabase, "media item", name, media, line.replace);
  }
  // The parser demands exactly one of --file, --tape and --device, so with the device dealt with
  // above, no tape means a file.
  bool tape = !line.tape.empty();
  std::string location = Absolute(tape ? line.tape : line.file);
  if (location.empty())
    return Fail((tape ? "The tape drive " + line.tape : "The backup file " + line.file) +
                " cannot be named.");
  BPath path(location.c_str());
  GMedia media(strdup(name.c_str()), path, tape ? GMedia::kTapeMedia : GMedia::kFileMedia);
  return StoreNamed(kMediaDatabase, "media item", name, media, line.replace);
}

int Veskctl::AddCatalog(const CommandLine& line) {
  const std::string& name = line.operands[0];
  if (name.empty() || CheckCatalogName(name.c_str()) != B_OK)
    return Fail(
        "A catalog name may not be empty, hold \"/\" or be longer than the "
        "names of its databases allow: " +
        name);
  // The catalog stores just the names of its selector and media. Both records are loaded here to
  // make sure that the names lead somewhere.
  std::unique_ptr<SelectorListItem> selector(
      LoadRecord<SelectorListItem>(kSelectorsDatabase, line.selector.c_str()));
  if (!selector) return Fail("There is no selector " + line.selector + ".");
  std::unique_ptr<GMedia> media(LoadRecord<GMedia>(kMediaDatabase, line.media.c_str()));
  if (!media) return Fail("There is no media item " + line.media + ".");

  auto volumes = std::make_unique<MList<VolumeInformation*>>();
  // The list holds bare pointers, so the entries made so far have to be deleted by hand when a
  // later mount point is refused.
  auto deleteVolumes = [&volumes] {
    for (int32 i = 0; i < volumes->CountItems(); i++) delete volumes->ItemAt(i);
    volumes->MakeEmpty();
  };
  for (const std::string& mountPoint : line.volumes) {
    BVolume volume;
    if (!FindVolume(mountPoint, &volume)) {
      deleteVolumes();
      return Fail(NotAMountPoint(mountPoint));
    }
    volumes->AddItem(new VolumeInformation(&volume));
  }

  // release() hands the list to the catalog and leaves volumes null, so deleteVolumes must not be
  // called from here on.
  GCatalog catalog(strdup(name.c_str()), strdup(line.selector.c_str()), strdup(line.media.c_str()),
                   volumes.release());
  catalog.useCompression = !line.noCompression;
  catalog.verifyAfterBackup = line.verify;
  return StoreNamed(kCatalogsDatabase, "catalog", name, catalog, line.replace);
}

// The common end of the add commands. A name already in use is refused unless replace is set, and
// the stored record then stays as it was.
int Veskctl::StoreNamed(const char* database, const char* kind, const std::string& name,
                        const BArchivable& record, bool replace) {
  std::string failed = std::string("The ") + kind + " " + name + " could not be stored: ";
  GDatabase records(database);
  // Opening makes the database when it is missing, which writes too.
  status_t status = records.Open(GDatabase::kCreate);
  // A damaged database went aside (and is told); a new one takes its place.
  if (status == B_DATABASE_MOVED_ASIDE) status = records.Open(GDatabase::kCreate);
  if (status != B_OK) return Fail(failed + WriteFailure(status) + RoomLeft(settingsFolder_));
  void* old = nullptr;
  long oldSize = 0;
  // The old record is read just to learn whether the name is taken, so its bytes are freed at
  // once; free accepts the null left by a failed read.
  status = records.ReadItem(name.c_str(), &old, &oldSize);
  free(old);
  if (status == B_OK && !replace)
    return Fail(std::string("There is already a ") + kind + " named \"" + name + "\"" +
                Describe(database, name) + "; give --replace to replace it.");
  // B_NAME_NOT_FOUND is the normal case of a new name. After any other error it is unknown whether
  // the name is taken, so nothing is written, not even with --replace.
  if (status != B_OK && status != B_NAME_NOT_FOUND) return Fail(failed + status_string(status));
  status = StoreRecord(records, name.c_str(), record);
  // The database is closed even when the store failed. An error from Close counts only if the
  // store itself succeeded, so the first error is the one told.
  status_t closed = records.Close();
  if (status == B_OK) status = closed;
  if (status != B_OK) return Fail(failed + WriteFailure(status) + RoomLeft(settingsFolder_));
  return kExitSuccess;
}

int Veskctl::PrintNames(const std::vector<std::string>& names, bool nullSeparated) {
  for (const std::string& name : names) {
    // With --null the raw bytes are kept and end in a zero byte, which no path can contain, so a
    // program can split the output without doubt. Otherwise the name is escaped to stay on one
    // line.
    std::string shown = nullSeparated ? name + '\0' : ShownName(name) + '\n';
    // The size is passed because the text may end in a zero byte that fputs would drop. After a
    // short write the loop stops, and FinishOutput finds the error on the stream.
    if (fwrite(shown.data(), 1, shown.size(), out_) != shown.size()) break;
  }
  return FinishOutput();
}

// Flushes before success is reported, since a full disk or a closed pipe may show up only when the
// buffered text is really written.
int Veskctl::FinishOutput() {
  if (fflush(out_) == 0 && !ferror(out_)) return kExitSuccess;
  // Saved at once, because building the message and showing it may change errno.
  int error = errno;
  return Fail(std::string("The listing could not be written: ") + strerror(error));
}

int Veskctl::ListKeys(const char* database, bool nullSeparated) {
  std::vector<Item> items;
  status_t status = ReadAll(database, &items);
  // A missing database is no error here: nothing has been added yet, and the listing comes out
  // empty.
  if (status != B_OK && status != B_ENTRY_NOT_FOUND)
    return Fail(std::string(database) + " cannot be read: " + status_string(status));
  return PrintNames(KeysOf(items), nullSeparated);
}

int Veskctl::ListKeysAsJson(const char* database) {
  std::vector<Item> items;
  status_t status = ReadAll(database, &items);
  if (status != B_OK && status != B_ENTRY_NOT_FOUND)
    return Fail(std::string(database) + " cannot be read: " + status_string(status));
  // With no items this prints "[]", so the output is valid JSON even when the database is missing.
  return PrintText(JsonText::StringArray(KeysOf(items)) + "\n");
}

// Loads the record instead of just looking for its key, so a catalog that cannot be loaded counts
// as missing.
bool Veskctl::CatalogExists(const char* name) {
  std::unique_ptr<GCatalog> catalog(LoadRecord<GCatalog>(kCatalogsDatabase, name));
  return catalog != nullptr;
}

int Veskctl::SetDefault(const CommandLine& line) {
  const std::string& name = line.operands[0];
  if (!CatalogExists(name.c_str())) return Fail("There is no catalog " + name + ".");
  // Stored under the same "Catalog" key that MayStartFresh reads when a backup names no catalog.
  if (gBackupSettings.AddString("Catalog", name) != B_OK)
    return Fail(TextOf(kTextBackupSettingsProblem));
  return kExitSuccess;
}

// A full run replaces the earlier backups its catalogs' media hold: asked
// on a terminal (or answered by --answer), otherwise only with --yes.
bool Veskctl::MayStartFresh(const CommandLine& line, std::string* refusal) {
  std::string names;
  if (!line.operands.empty()) {
    names = line.operands[0];
  } else {
    char stored[1026];
    if (gBackupSettings.FindString("Catalog", stored, sizeof(stored)) != B_OK)
      return true;  // the job itself says the default is missing
    names = stored;
  }
  std::deque<std::string> catalogs;
  // True here too: there is no catalog to ask about, and Backup goes on to hand the same operand
  // to the job.
  if (BackupJob::BuildCatalogList(names.c_str(), &catalogs) != B_OK) return true;
  for (const std::string& catalog : catalogs) {
    int32 earlier = BackupJob::EarlierBackups(catalog);
    // Only a catalog with earlier backups is worth a question. If A has none and B has three, just
    // B is asked about, and with --yes neither is.
    if (earlier == 0 || line.yes) continue;
    std::string question = BackupJob::FreshStartQuestion(catalog, earlier);
    // An answer given by --answer stands in for the terminal, since the host can then reply to the
    // question without a person.
    if (!console_.terminal && !console_.hasAnswer) {
      *refusal = question + " Nobody is at a terminal to answer: add --yes to start it fresh.";
      return false;
    }
    ConsoleHost host(console_);
    std::vector<std::string> buttons = {TextOf(kTextCancel), kStartFreshButton};
    // Alert returns the index of the chosen button, 0 for Cancel and 1 for the fresh start, so
    // whatever is not 1 refuses. One refusal stops the whole run, including catalogs already
    // agreed to, because they all belong to one job.
    if (host.Alert("Full backup", question.c_str(), buttons, AlertIcon::kWarning) != 1) {
      *refusal = "The full backup of " + catalog + " was not started.";
      return false;
    }
  }
  return true;
}

int Veskctl::DryRun(const CommandLine& line) {
  BMessage* message = new BMessage(kBackupJobMessage);
  if (!line.operands.empty()) message->AddString(kBackupJobCatalogField, line.operands[0]);
  if (line.full) message->AddBool(kBackupJobResetField, true);
  ConsoleHost host(console_);
  // The last argument is what Backup passes when it has no terminal, so a dry run counts as
  // unattended even when there is one.
  BackupJob job(&host, message, true);
  std::vector<std::string> paths;
  // The paths are gathered during the run and printed after it. The callback refers to the local
  // vector, so the job must not call it once this method has returned.
  job.SetDryRun([&paths](const std::string&, const std::string& path) { paths.push_back(path); });
  Job::Outcome outcome = host.Run(job);
  int exit = ExitFor((int)outcome, job.ItemErrors());
  int printed = line.json ? PrintText(JsonText::StringArray(paths) + "\n")
                          : PrintNames(paths, line.nullSeparated);
  // The paths are printed even after a failed run, but the run's failure wins over a successful
  // listing.
  return exit != kExitSuccess ? exit : printed;
}

int Veskctl::Backup(const CommandLine& line) {
  // Taken before the question about earlier backups, so a dry run with --full asks nothing.
  if (line.dryRun) return DryRun(line);
  std::string refusal;
  if (line.full && !MayStartFresh(line, &refusal)) return Fail(refusal);
  BMessage* message = new BMessage(kBackupJobMessage);
  if (!line.operands.empty()) message->AddString(kBackupJobCatalogField, line.operands[0]);
  if (line.full) message->AddBool(kBackupJobResetField, true);
  ConsoleHost host(console_);
  // Without a terminal nobody is there to insert the first medium.
  BackupJob job(&host, message, !console_.terminal);
  job.SetWaitsForLocks(!line.noWait);
  // 0 means that --threads was not given, and the job then keeps its own setting.
  if (line.threads > 0) job.SetCompressionThreads(line.threads);
  Job::Outcome outcome = host.Run(job);
  int exit = ExitFor((int)outcome, job.ItemErrors());
  // Printed whatever the outcome, so that a failed or cancelled run still shows the summaries the
  // job has.
  int printed = PrintSummaries(job, line.json);
  return exit != kExitSuccess ? exit : printed;
}

bool Veskctl::FindEvent(const char* catalog, const char* event, GBackupEvent* record) {
  char eventsName[B_FILE_NAME_LENGTH];
  // The event name comes from the command line and later serves as the file name of the file list,
  // so it is checked before any use.
  if (MakeEventsName(eventsName, catalog) != B_OK || !SafeLeafName(event)) return false;
  GDatabase events(eventsName);
  if (events.Open(GDatabase::kReadOnly) != B_OK) return false;
  void* data = nullptr;
  long size = 0;
  if (events.ReadItem(event, &data, &size) != B_OK) return false;
  status_t status = GBackupEvent::Unflatten(data, (size_t)size, record);
  free(data);
  return status == B_OK;
}

// Shows a report for what was repaired or could not be. Events lets a false result decide its exit
// status; Files, Restore and Check ignore it and ask StillUnfinished about the events they need.
bool Veskctl::RepairUnfinished(const std::string& catalog) {
  std::vector<std::string> reports;
  status_t status = EventRepair::RepairCatalog(catalog, nullptr, &reports);
  ConsoleHost host(console_);
  for (const std::string& report : reports)
    host.Alert("Repair", report.c_str(), {TextOf(kTextOk)},
               status == B_OK ? AlertIcon::kInfo : AlertIcon::kWarning);
  // B_BUSY: a run of the catalog is going, and its event is its own.
  return status == B_OK || status == B_BUSY;
}

// One event as the numbered listings show it, put together by ListEvents from the event record,
// the facts of its run and the unfinished mark.
struct Veskctl::EventFacts {
  // Place in the order of backup time, counted from 1. It is not stored but worked out anew for
  // each listing, and ResolveEvent accepts it in place of the name.
  int32 number = 0;
  std::string name;
  GBackupEvent event;
  // False when the facts could not be loaded; the listings then print null or "?" instead of the
  // figures in facts.
  bool haveFacts = false;
  RunFacts facts;
  bool marked = false;  // a run not finished whose list could not be rebuilt

  bool Finished() const { return haveFacts && facts.ending == RunFacts::kFinished; }
  std::string EndingText() const {
    // The mark comes before the facts, so an event that could not be repaired reads "not finished"
    // whatever its facts say.
    if (marked) return "not finished";
    return haveFacts ? facts.EndingText() : "not known";
  }
};

std::vector<Veskctl::EventFacts> Veskctl::ListEvents(const std::string& catalog, status_t* status) {
  std::vector<EventFacts> events;
  char eventsName[B_FILE_NAME_LENGTH];
  *status = MakeEventsName(eventsName, catalog.c_str());
  if (*status != B_OK) return events;
  std::vector<Item> items;
  *status = ReadAll(eventsName, &items);
  // A catalog without an events database simply has no events yet.
  if (*status == B_ENTRY_NOT_FOUND) *status = B_OK;
  for (const Item& item : items) {
    EventFacts facts;
    facts.name = item.key;
    // A record that cannot be read is left out, so it gets no number and does not shift the
    // others.
    if (GBackupEvent::Unflatten(item.value.data(), item.value.size(), &facts.event) != B_OK)
      continue;
    facts.haveFacts = RunFacts::Load(catalog.c_str(), item.key.c_str(), &facts.facts) == B_OK;
    std::string problem;
    facts.marked = EventRepair::StillUnfinished(catalog, item.key, &problem);
    events.push_back(facts);
  }
  // Events with the same time keep the store's order, so that a number shown by the listing means
  // the same event when ResolveEvent sorts them again.
  std::stable_sort(events.begin(), events.end(), [](const EventFacts& a, const EventFacts& b) {
    return a.event.backupTime < b.event.backupTime;
  });
  // Numbered only after sorting: the oldest event is 1 and the newest has the highest number.
  for (size_t i = 0; i < events.size(); i++) events[i].number = (int32)i + 1;
  return events;
}

int Veskctl::PrintText(const std::string& text) {
  // A write cut short leaves the stream's error set, which FinishOutput
  // reports.
  size_t written = fwrite(text.data(), 1, text.size(), out_);
  // A short write that left no error on the stream would pass FinishOutput unnoticed, so it is
  // reported here.
  if (written != text.size() && !ferror(out_)) return Fail("The listing could not be written.");
  return FinishOutput();
}

int Veskctl::PrintEventFacts(const std::vector<EventFacts>& events, bool json) {
  std::string text = json ? "[" : "";
  for (const EventFacts& e : events) {
    std::string kind = e.haveFacts ? e.facts.KindText() : "";
    if (json) {
      // The comma goes before every object but number 1, which relies on ListEvents counting from
      // 1. Without facts, kind, files and bytes are null, while finished stays a plain false.
      text += std::string(e.number > 1 ? "," : "") + "{\"number\":" + std::to_string(e.number) +
              ",\"event\":" + JsonText::String(e.name) +
              ",\"time\":" + std::to_string(e.event.backupTime) +
              ",\"date\":" + JsonText::String(LocalDate(e.event.backupTime)) +
              ",\"kind\":" + (e.haveFacts ? JsonText::String(kind) : "null") +
              ",\"files\":" + (e.haveFacts ? std::to_string(e.facts.files) : "null") +
              ",\"bytes\":" + (e.haveFacts ? std::to_string(e.facts.bytes) : "null") +
              ",\"finished\":" + (e.Finished() ? "true" : "false") +
              ",\"ending\":" + JsonText::String(e.EndingText()) + "}";
    } else {
      // Two spaces part the columns, and the event name comes last because it may hold spaces
      // itself.
      text += std::to_string(e.number) + "  " + LocalDate(e.event.backupTime) + "  " +
              (e.haveFacts ? kind : "?") + "  " +
              (e.haveFacts ? Plural(e.facts.files, "file", "files") + "  " +
                                 Plural(e.facts.bytes, "byte", "bytes")
                           : std::string("?")) +
              "  " + e.EndingText() + "  " + ShownName(e.name) + "\n";
    }
  }
  return PrintText(json ? text + "]\n" : text);
}

// Turns "latest" or a number from the listing into the name of the event. Whatever cannot be
// resolved is returned as given, so that the caller's "has no event" message repeats what the user
// typed.
std::string Veskctl::ResolveEvent(const std::string& catalog, const std::string& event) {
  // At most nine digits count as a number, so 999999999 is the largest and strtol cannot overflow.
  // A longer row of digits is taken as a name.
  bool number =
      !event.empty() && event.size() < 10 &&
      std::all_of(event.begin(), event.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (event != "latest" && !number) return event;
  status_t status = B_OK;
  std::vector<EventFacts> events = ListEvents(catalog, &status);
  if (status != B_OK || events.empty()) return event;
  if (event == "latest") return events.back().name;
  long wanted = strtol(event.c_str(), nullptr, 10);
  if (wanted < 1 || wanted > (long)events.size()) return event;
  // Listing number 1 is index 0.
  return events[(size_t)wanted - 1].name;
}

// Prints one entry for each run in the job's summaries. The two sizes differ: bytes is what this
// run wrote and mediumSize what the medium holds, named bytesWritten and storedSize in JSON.
int Veskctl::PrintSummaries(const BackupJob& job, bool json) {
  std::string text = json ? "[" : "";
  // The summaries carry no number, so this flag tells where a comma is needed.
  bool first = true;
  for (const BackupJob::RunSummary& run : job.Summaries()) {
    const RunFacts& f = run.facts;
    if (json) {
      text += std::string(first ? "" : ",") + "{\"catalog\":" + JsonText::String(run.catalog) +
              ",\"event\":" + JsonText::String(run.event) +
              ",\"kind\":" + JsonText::String(f.KindText()) +
              ",\"ending\":" + JsonText::String(f.EndingText()) +
              ",\"files\":" + std::to_string(f.files) +
              ",\"bytesWritten\":" + std::to_string(f.bytes) +
              ",\"storedSize\":" + std::to_string(f.mediumSize) +
              ",\"warnings\":" + std::to_string(f.warnings) +
              ",\"errors\":" + std::to_string(f.errors) +
              ",\"elapsedSeconds\":" + std::to_string(f.elapsed) + "}";
    } else {
      text += ShownName(run.catalog) + ": " + f.KindText() + " backup " + f.EndingText() + ": " +
              Plural(f.files, "file", "files") + ", " + Plural(f.bytes, "byte", "bytes") +
              " written; the medium holds " + Plural(f.mediumSize, "byte", "bytes") + "; " +
              Plural(f.warnings, "warning", "warnings") + ", " +
              Plural(f.errors, "error", "errors") + "; " + Plural(f.elapsed, "second", "seconds") +
              "; event " + ShownName(run.event) + "\n";
    }
    first = false;
  }
  return PrintText(json ? text + "]\n" : text);
}

int Veskctl::Events(const CommandLine& line) {
  const std::string& catalog = line.operands[0];
  if (!CatalogExists(catalog.c_str())) return Fail("There is no catalog " + catalog + ".");
  char eventsName[B_FILE_NAME_LENGTH];
  if (MakeEventsName(eventsName, catalog.c_str()) != B_OK)
    return Fail("There is no catalog " + catalog + ".");
  // Repairs first, so that the listing shows the result. A failed repair does not hold back the
  // listing; it only makes the exit status a failure.
  bool repaired = RepairUnfinished(catalog);
  int exit = kExitSuccess;
  if (line.json || line.longListing) {
    status_t status = B_OK;
    std::vector<EventFacts> events = ListEvents(catalog, &status);
    if (status != B_OK)
      return Fail(std::string(eventsName) + " cannot be read: " + status_string(status));
    exit = PrintEventFacts(events, line.json);
    return repaired ? exit : kExitFailure;
  }
  // The plain listing keeps the store's order and prints every key, even of a record that cannot
  // be read; --long and --json sort by time and number the events.
  std::vector<Item> items;
  status_t status = ReadAll(eventsName, &items);
  if (status != B_OK && status != B_ENTRY_NOT_FOUND)
    return Fail(std::string(eventsName) + " cannot be read: " + status_string(status));
  exit = PrintNames(KeysOf(items), line.nullSeparated);
  return repaired ? exit : kExitFailure;
}

int Veskctl::Files(const CommandLine& line) {
  const std::string& catalog = line.operands[0];
  const std::string event = ResolveEvent(catalog, line.operands[1]);
  // The result is ignored because StillUnfinished decides below for the one event asked for. A
  // catalog that does not exist is left to FindEvent to report.
  if (CatalogExists(catalog.c_str())) RepairUnfinished(catalog);
  GBackupEvent record;
  if (!FindEvent(catalog.c_str(), event.c_str(), &record))
    return Fail("The catalog " + catalog + " has no event " + event + ".");
  std::string problem;
  // An event whose list could not be rebuilt is refused, since its list might show only part of
  // the files.
  if (EventRepair::StillUnfinished(catalog, event, &problem)) return Fail(problem);
  std::vector<Item> items;
  problem = ReadFileList(catalog, event, &items);
  if (!problem.empty()) return Fail(problem);
  if (line.json) return PrintText(JsonText::StringArray(KeysOf(items)) + "\n");
  return PrintNames(KeysOf(items), line.nullSeparated);
}

// Checks the catalog, the event and the destination, then reads the file list, and starts the job
// only when every chosen path was found in it.
int Veskctl::Restore(const CommandLine& line) {
  const std::string& catalog = line.operands[0];
  const std::string event = ResolveEvent(catalog, line.operands[1]);
  const std::string& destination = line.operands[2];
  std::vector<std::string> chosen;
  for (size_t i = 3; i < line.operands.size(); i++) {
    // Trailing slashes are cut because RestoreWanted compares with keys that have none: "/home/a/"
    // becomes "/home/a". The length test below keeps "/" itself.
    std::string path = line.operands[i];
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    chosen.push_back(path);
  }

  if (!CatalogExists(catalog.c_str())) return Fail("There is no catalog " + catalog + ".");
  RepairUnfinished(catalog);
  GBackupEvent record;
  if (!FindEvent(catalog.c_str(), event.c_str(), &record))
    return Fail("The catalog " + catalog + " has no event " + event + ".");
  std::string unfinished;
  if (EventRepair::StillUnfinished(catalog, event, &unfinished)) return Fail(unfinished);
  RunFacts facts;
  // Facts that cannot be loaded do not stop the restore; the warning is just left out.
  if (RunFacts::Load(catalog.c_str(), event.c_str(), &facts) == B_OK &&
      facts.ending != RunFacts::kFinished) {
    ConsoleHost notice(console_);
    // For kUnfinished the sentence already says all there is; other endings are added in brackets.
    std::string how = facts.ending == RunFacts::kUnfinished
                          ? std::string()
                          : std::string(" (") + facts.EndingText() + ")";
    std::string text = "The event " + event + " did not finish" + how +
                       ": it holds only the files its run wrote before it ended.";
    notice.Alert("Warning", text.c_str(), {TextOf(kTextOk)}, AlertIcon::kWarning);
  }
  // A destination that does not exist yet is made, as `mkdir -p` would.
  BPath absolute(destination.c_str());
  if (absolute.InitCheck() != B_OK || create_directory(absolute.Path(), 0755) != B_OK)
    return Fail(FillText(TextOf(kTextDiskOpenError).c_str(), destination.c_str()));
  BDirectory folder(absolute.Path());
  if (folder.InitCheck() != B_OK)
    return Fail(FillText(TextOf(kTextDiskOpenError).c_str(), destination.c_str()));

  // The list is read entry by entry into the job's compact list: a file list
  // of a million entries is never held whole.
  std::vector<bool> matched(chosen.size(), false);
  RestoreList items;
  std::vector<std::string> damaged;
  auto take = [&](const char* key, const void* value, size_t size) {
    // Asked before the position is unpacked, so that a chosen path whose entry is damaged still
    // counts as found.
    if (!RestoreWanted(key, chosen, &matched)) return;
    GFileEntry position;
    if (GFileEntry::Unflatten(value, size, &position) != B_OK)
      damaged.push_back(key);
    else
      items.Add(position, key);
  };
  status_t status = ForEachItem(event.c_str(), take);
  std::string problem = FileListProblem(catalog, event, status);
  if (!problem.empty()) return Fail(problem);
  for (size_t i = 0; i < chosen.size(); i++) {
    // This can be judged only after the whole list was read, since the last entry may be the
    // match. One path that is not there stops the whole restore before the job starts.
    if (!matched[i]) return Fail(chosen[i] + " is not in the event " + event + ".");
  }

  // The job names the entries whose place is damaged, and restores the
  // others.
  ConsoleHost host(console_);
  // The list is moved into the job, so items must not be used after this line.
  RestoreJob job(&host, std::move(items), destination.c_str(), catalog.c_str(), record.position,
                 line.verify);
  job.SetDamagedEntries(damaged);
  job.SetAllAttributes(line.allAttributes);
  job.SetWaitsForLocks(!line.noWait);
  if (line.threads > 0) job.SetThreads(line.threads);
  Job::Outcome outcome = host.Run(job);
  return ExitFor((int)outcome, job.ItemErrors());
}

int Veskctl::Rebuild(const CommandLine& line) {
  const std::string& name = line.operands[0];
  // Loaded to make sure that the name exists; the job itself is given only the name.
  std::unique_ptr<GMedia> media(LoadRecord<GMedia>(kMediaDatabase, name.c_str()));
  if (!media) return Fail("There is no media item " + name + ".");
  ConsoleHost host(console_);
  RebuildJob job(&host, name.c_str());
  job.SetWaitsForLocks(!line.noWait);
  Job::Outcome outcome = host.Run(job);
  return ExitFor((int)outcome, job.ItemErrors());
}

// Checks one named event, or every event of the catalog when none is named. All file lists are
// read before the job starts, so an event without a usable list ends the command before the medium
// is touched.
int Veskctl::Check(const CommandLine& line) {
  const std::string& catalog = line.operands[0];
  if (!CatalogExists(catalog.c_str())) return Fail("There is no catalog " + catalog + ".");
  RepairUnfinished(catalog);
  std::vector<std::string> names;
  if (line.operands.size() > 1) {
    names.push_back(line.operands[1]);
  } else {
    char eventsName[B_FILE_NAME_LENGTH];
    if (MakeEventsName(eventsName, catalog.c_str()) != B_OK)
      return Fail("There is no catalog " + catalog + ".");
    std::vector<Item> items;
    status_t status = ReadAll(eventsName, &items);
    if (status != B_OK && status != B_ENTRY_NOT_FOUND)
      return Fail(std::string(eventsName) + " cannot be read: " + status_string(status));
    names = KeysOf(items);
  }
  std::vector<CheckJob::Event> events;
  for (const std::string& name : names) {
    CheckJob::Event event;
    event.name = name;
    GBackupEvent record;
    if (!FindEvent(catalog.c_str(), name.c_str(), &record))
      return Fail("The catalog " + catalog + " has no event " + name + ".");
    std::string problem;
    if (EventRepair::StillUnfinished(catalog, name, &problem)) return Fail(problem);
    event.position = record.position;
    std::vector<Item> entries;
    problem = ReadFileList(catalog, name, &entries);
    if (!problem.empty()) return Fail(problem);
    for (const Item& entry : entries) {
      GFileEntry position;
      // A damaged entry does not end the check; its name goes to the job next to the good ones.
      if (GFileEntry::Unflatten(entry.value.data(), entry.value.size(), &position) != B_OK)
        event.damagedEntries.push_back(entry.key);
      else
        event.items.push_back(std::make_unique<FileListItem>(position, strdup(entry.key.c_str())));
    }
    // Moved because the items are unique_ptrs, which cannot be copied.
    events.push_back(std::move(event));
  }
  ConsoleHost host(console_);
  CheckJob job(&host, catalog.c_str(), std::move(events), line.readData);
  job.SetWaitsForLocks(!line.noWait);
  Job::Outcome outcome = host.Run(job);
  // Made for any outcome of the job. With --read-data the text says "read and checked", otherwise
  // just "checked".
  std::string summary = std::to_string(job.Records()) + " records, " + std::to_string(job.Bytes()) +
                        " bytes on the medium" +
                        (line.readData ? " read and checked" : " checked") + "; " +
                        std::to_string(job.Damaged().size()) + " damaged.\n";
  for (const std::string& damaged : job.Damaged())
    summary += "Damaged: " + ShownName(damaged) + "\n";
  if (fputs(summary.c_str(), out_) < 0 || fflush(out_) != 0) return kExitFailure;
  return ExitFor((int)outcome, job.ItemErrors());
}

// Compares the name of each volume, which is its mount point, with the absolute path, so "/data/"
// finds the volume at "/data" but a folder inside it does not. When false is returned, *volume is
// not a match and must not be used.
bool Veskctl::FindVolume(const std::string& mountPoint, BVolume* volume) {
  std::string wanted = Absolute(mountPoint);
  BVolumeRoster roster;
  while (roster.GetNextVolume(volume) == B_OK) {
    char volumeName[B_PATH_NAME_LENGTH] = "";
    if (volume->GetName(volumeName, sizeof(volumeName)) == B_OK && wanted == volumeName)
      return true;
  }
  return false;
}

std::string Veskctl::NotAMountPoint(const std::string& mountPoint) {
  std::string wanted = Absolute(mountPoint);
  std::string text = mountPoint + " is not the mount point of a volume.";
  BVolume holder;
  char holderName[B_PATH_NAME_LENGTH] = "";
  // If the path exists on some volume, the text also names that volume's mount point, which is
  // likely the one the user meant.
  if (!wanted.empty() && BEntry(wanted.c_str()).GetVolume(&holder) == B_OK &&
      holder.GetName(holderName, sizeof(holderName)) == B_OK)
    text += std::string(" It lies on the volume mounted at ") + holderName + ".";
  return text;
}

int Veskctl::Copy(const CommandLine& line) {
  const std::string& sourceName = line.operands[0];
  const std::string& destinationName = line.operands[1];
  BVolume source;
  BVolume destination;
  if (!FindVolume(sourceName, &source)) return Fail(NotAMountPoint(sourceName));
  if (!FindVolume(destinationName, &destination)) return Fail(NotAMountPoint(destinationName));
  // Compares the volumes and not the names, since two different names can lead to the same volume.
  if (source == destination) return Fail(TextOf(kTextSameVolumes));
  ConsoleHost host(console_);
  VolumeCopyJob job(&host, new BVolume(source.Device()), new BVolume(destination.Device()),
                    line.verify, Absolute(sourceName), Absolute(destinationName));
  Job::Outcome outcome = host.Run(job);
  return ExitFor((int)outcome, job.ItemErrors());
}

int Veskctl::Duplicate(const CommandLine& line) {
  const std::string& device = line.operands[0];
  raw_device_info info;
  // The info is not used further; the call refuses an unsuitable device with a clear reason before
  // the job begins.
  status_t status = get_raw_device_info(device.c_str(), &info);
  if (status != B_OK)
    return Fail("The device " + device + " cannot be duplicated: " + status_string(status));
  ConsoleHost host(console_);
  DiskDuplicateJob job(&host, device);
  Job::Outcome outcome = host.Run(job);
  return ExitFor((int)outcome, job.ItemErrors());
}
