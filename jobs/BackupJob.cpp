#include "jobs/BackupJob.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>

#include "jobs/BackupJobMessage.h"
#include "jobs/EventRepair.h"
#include "jobs/JobText.h"
#include "jobs/RunWorkers.h"
#include "media/Backer.h"
#include "media/BackupHeader.h"
#include "media/CompressionPool.h"
#include "media/MediaFactory.h"
#include "media/RecordPipeline.h"
#include "media/StreamFormat.h"
#include "media/TapeBacker.h"
#include "media/VerifyPipeline.h"
#include "platform/AppDefs.h"
#include "platform/Entry.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/Message.h"
#include "platform/OS.h"
#include "platform/Path.h"
#include "platform/Query.h"
#include "platform/StorageDefs.h"
#include "platform/Volume.h"
#include "selection/GQuery.h"
#include "settings/GPreferences.h"
#include "store/DatabaseNames.h"
#include "store/GBackupEvent.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"
#include "store/SelectorListItem.h"
#include "store/UnfinishedEvents.h"
#include "store/VolumeInformation.h"

namespace {

// The longest default-catalog name read from the backup settings.
const size_t kMaxDefaultCatalogSize = 1026;

// The worker sleeps this long between looks while paused (microseconds).
const bigtime_t kPausePoll = 100000;
const char kErrorTitle[] = "Error";
const char kVerifyErrorTitle[] = "Error:";
const char kRepairTitle[] = "Repair";

// For the tests of a killed run only: the run ends itself with SIGKILL once
// this many records are written (0: right after its event), with the
// records on the medium and the file list not yet written out, as a run
// killed from outside would leave them.
const char kKillAfterRecordsVariable[] = "TANDRO_TEST_KILL_AFTER_RECORDS";

int64 KillPointForTest() {
  const char* text = getenv(kKillAfterRecordsVariable);
  if (text == nullptr || *text == '\0') return -1;
  char* end = nullptr;
  long long count = strtoll(text, &end, 10);
  return end != nullptr && *end == '\0' && count >= 0 ? count : -1;
}

// The catalog's volume record at index, or null past the end.
VolumeInformation* VolumeAt(const GCatalog* catalog, int32 index) {
  return catalog->volumes ? catalog->volumes->ItemAt(index) : nullptr;
}

// A file that failed in the middle of its data (the table's text for a
// file that cannot be opened would mislead).
std::string ReadFailureText(const std::string& path) { return "Error reading: " + path + "."; }

std::string ChangedFileText(const std::string& path) {
  return "Warning: " + path + " changed while it was read; it is stored as it was read.";
}

// The selector's filter directories in order; a missing entry counts as "".
std::vector<std::string> FilterDirectories(const SelectorListItem* selector) {
  std::vector<std::string> directories;
  if (selector->filterDirectories == nullptr) return directories;
  for (int32 i = 0; i < selector->filterDirectories->CountItems(); i++) {
    const char* directory = selector->filterDirectories->ItemAt(i);
    directories.push_back(directory ? directory : "");
  }
  return directories;
}

}  // namespace

BackupJob::BackupJob(JobHost* host, BMessage* message, bool remote)
    : Job(host), message_(message), remote_(remote) {
  exclusions_.Load();
  killAfterRecords_ = KillPointForTest();
}

BackupJob::~BackupJob() {
  QuitRequested();
  FreeCatalogState();
}

status_t BackupJob::BuildCatalogList(const char* names, std::deque<std::string>* list) {
  if (names == nullptr) return B_NO_MEMORY;
  const char* piece = names;
  for (;;) {
    const char* comma = strchr(piece, ',');
    size_t length = comma ? (size_t)(comma - piece) : strlen(piece);
    if (length > 0) list->emplace_back(piece, length);
    if (comma == nullptr) break;
    piece = comma + 1;
  }
  return B_OK;
}

void BackupJob::Start() {
  bool reset = false;
  if (message_ && message_->FindBool(kBackupJobResetField, &reset) == B_OK) reset_ = reset;

  std::string names;
  const char* field = nullptr;
  if (message_ && message_->FindString(kBackupJobCatalogField, &field) == B_OK &&
      field != nullptr) {
    names = field;
  } else {
    char stored[kMaxDefaultCatalogSize];
    if (gBackupSettings.FindString("Catalog", stored, sizeof(stored)) != B_OK) {
      Host()->Alert(kErrorTitle, TextOf(kTextDefaultCatalogMissing).c_str(), {TextOf(kTextOk)},
                    AlertIcon::kStop);
      SetOutcome(Outcome::kFailed);
      Host()->PostMessage(B_QUIT_REQUESTED);
      return;
    }
    names = stored;
  }

  names_.clear();
  BuildCatalogList(names.c_str(), &names_);
  message_.reset();
  backupTime_ = UnusedBackupTime();
  Host()->PostMessage(kStartCatalogMessage);
}

// Two runs of one catalog in one second would share a file-list name, and
// the later would replace the earlier's list: the job waits for a second
// that none of its catalogs has used.
int32 BackupJob::UnusedBackupTime() {
  int32 now = Clock()->Now();
  for (;;) {
    bool taken = !catalogName_.empty() && TimeTaken(catalogName_, now);
    for (const std::string& name : names_) taken = taken || TimeTaken(name, now);
    if (!taken) return now;
    Clock()->WaitUntilAfter(now);
    now = Clock()->Now();
  }
}

// Whether an earlier run of the catalog (done, failed or cancelled) holds
// this second: as its "last backup time", as a file list or as an event.
bool BackupJob::TimeTaken(const std::string& catalog, int32 time) {
  char filesName[B_FILE_NAME_LENGTH];
  char eventsName[B_FILE_NAME_LENGTH];
  if (MakeFilesName(filesName, catalog.c_str(), time) != B_OK ||
      MakeEventsName(eventsName, catalog.c_str()) != B_OK)
    return false;
  std::unique_ptr<GCatalog> record(LoadRecord<GCatalog>(kCatalogsDatabase, catalog.c_str()));
  if (record && record->lastBackupTime == time) return true;
  const char* root = GDatabase::Root();
  if (root == nullptr) return false;
  BPath filesPath(root, filesName);
  if (filesPath.InitCheck() == B_OK && BEntry(filesPath.Path()).Exists()) return true;
  GDatabase events(eventsName);
  if (events.Open(GDatabase::kReadOnly) != B_OK) return false;
  void* data = nullptr;
  long size = 0;
  bool found = events.ReadItem(filesName, &data, &size) == B_OK;
  free(data);
  // Read-only: closing it has nothing to write out.
  (void)events.Close();
  return found;
}

void BackupJob::MessageReceived(uint32 what) {
  if (what == kStartCatalogMessage)
    StartACatalog();
  else
    Job::MessageReceived(what);
}

void BackupJob::StartACatalog() {
  // The worker that posted this message has done its last act; let it end
  // before its state goes.
  WaitForWorker();

  if (names_.empty()) {
    // The last catalog's run is over: its medium and catalog are free for
    // other runs before the sound plays.
    medium_.reset();
    UnlockCatalog();
    SetOutcome(Outcome::kCompleted);
    if (!dryRun_) PlayCompletionSound();
    Host()->PostMessage(B_QUIT_REQUESTED);
    return;
  }

  if (catalogRan_) {
    FreeCatalogState();
    Host()->SetLine(JobLine::kOperation, TextOf(kTextCurrentlyBackingUp).c_str());
  }
  catalogRan_ = true;

  volumeIndex_ = 0;
  catalogName_ = names_.front();
  names_.pop_front();

  NameRunRecords();
  eventWritten_ = false;
  runWarnings_ = 0;
  runStart_ = Clock()->Now();
  runErrorsBefore_ = ItemErrors();

  StartWorker(thread_func, "backup", this);
}

void BackupJob::NameRunRecords() {
  eventsDatabase_.reset();
  filesDatabase_.reset();
  filesName_.clear();
  haveFilesRef_ = false;
  char eventsName[B_FILE_NAME_LENGTH];
  char filesName[B_FILE_NAME_LENGTH];
  // A name whose databases cannot be named leaves them unmade; the worker
  // then fails to load the catalog.
  if (MakeEventsName(eventsName, catalogName_.c_str()) == B_OK &&
      MakeFilesName(filesName, catalogName_.c_str(), backupTime_) == B_OK) {
    eventsDatabase_ = std::make_unique<GDatabase>(eventsName);
    filesDatabase_ = std::make_unique<GDatabase>(filesName);
    filesName_ = filesName;
    const char* root = GDatabase::Root();
    if (root != nullptr) {
      BPath filesPath(root, filesName);
      haveFilesRef_ =
          filesPath.InitCheck() == B_OK && get_ref_for_path(filesPath.Path(), &filesRef_) == B_OK;
    }
  }
}

void BackupJob::FreeCatalogState() {
  verifyList_.clear();
  pipeline_ = nullptr;  // went with the run's walk
  medium_.reset();
  UnlockCatalog();
  volume_.reset();
  volumeMount_.clear();
  query_.reset();
  gquery_.reset();
  fromQuery_ = false;
  eventsDatabase_.reset();
  filesDatabase_.reset();
  marks_.reset();
  marked_ = false;
  filesName_.clear();
  haveFilesRef_ = false;
  haveMediumRef_ = false;
  catalog_.reset();
  selector_.reset();
  media_.reset();
  verifying_ = false;
  freshBeside_ = false;
  freshCommitted_ = false;
  haveOldMediumRef_ = false;
  eventWritten_ = false;
  runWarnings_ = 0;
  filesWritten_ = 0;
  bytesWritten_ = 0;
}

void BackupJob::PlayCompletionSound() {
  const char* root = GDatabase::Root();
  if (root == nullptr) return;
  BPath sound(root, "backup complete");
  if (sound.InitCheck() == B_OK && BEntry(sound.Path()).Exists()) Host()->PlaySound(sound.Path());
}

int32 BackupJob::thread_func(void* data) {
  BackupJob* job = static_cast<BackupJob*>(data);
  status_t status = job->Backup();
  job->SettleFileList();
  job->RecordRunFacts(status);
  return status;
}

void BackupJob::SetName(const char* text) { Host()->SetLine(JobLine::kNames, text); }

void BackupJob::ShowAlert(const char* title, const std::string& text, AlertIcon icon) {
  if (icon == AlertIcon::kWarning) runWarnings_++;
  Host()->Alert(title, text.c_str(), {TextOf(kTextOk)}, icon);
}

status_t BackupJob::FailJob(status_t status) {
  TellDamagedDatabases(true);
  SetOutcome(Outcome::kFailed);
  Host()->PostMessage(B_QUIT_REQUESTED);
  return status;
}

status_t BackupJob::FailMedium(status_t status) {
  // The records on the tapes before the failure stay: the media item says
  // which tape holds their end, so that the next run appends behind it.
  if (medium_ && IsTapeMedium()) UpdateMediaRecord(medium_->mediaNumber, MediumLastBlock());
  ShowAlert(kErrorTitle, MediumFailureText(status), AlertIcon::kStop);
  return FailJob(status);
}

bool BackupJob::IsTapeMedium() const {
  return media_ && media_->type == GMedia::kTapeMedia &&
         dynamic_cast<TapeBacker*>(medium_.get()) != nullptr;
}

uint32 BackupJob::MediumLastBlock() const {
  return IsTapeMedium() ? static_cast<TapeBacker*>(medium_.get())->lastBlock : 0;
}

std::string BackupJob::MediumFailureText(status_t status) const {
  std::string written = std::to_string(filesWritten_) +
                        (filesWritten_ == 1 ? " file (" : " files (") +
                        std::to_string(bytesWritten_) + " bytes) " +
                        (filesWritten_ == 1 ? "was" : "were") + " written in this run.";
  std::string text = TextOf(kTextMediaError) + " ";
  const char* location = media_ ? media_->location.Path() : nullptr;
  if (status == B_DEVICE_FULL) {
    text += "The volume of the medium";
    if (location != nullptr) text += std::string(" ") + location;
    return text + " is full: " + written;
  }
  text += "The medium";
  if (location != nullptr) text += std::string(" ") + location;
  return text + " failed (" + status_string(status) + "): " + written;
}

int32 BackupJob::LoadCatalog() {
  if (filesName_.empty() || !filesDatabase_ || !eventsDatabase_) return -1;
  catalog_.reset(LoadRecord<GCatalog>(kCatalogsDatabase, catalogName_.c_str()));
  if (!catalog_) return -1;

  cutoff_ = reset_ ? 0 : catalog_->lastBackupTime;

  selector_.reset(catalog_->GetSelector());
  if (!selector_) return -1;
  if (!MakeSearches()) return -1;

  media_.reset(catalog_->GetMedia());
  if (!media_) return -1;
  return 0;
}

status_t BackupJob::LockCatalogForRun() {
  // A catalog that does not exist is LoadCatalog's to report; it gets no
  // lock file.
  std::unique_ptr<GCatalog> record(LoadRecord<GCatalog>(kCatalogsDatabase, catalogName_.c_str()));
  if (!record || filesName_.empty()) return B_OK;
  status_t status = LockCatalog(catalogName_, true);
  if (status != B_OK) return RefuseRun("The catalog " + catalogName_, status);
  // A run of the catalog that ended while this one waited may hold the
  // job's second: the file list would replace that run's.
  if (TimeTaken(catalogName_, backupTime_)) {
    backupTime_ = UnusedBackupTime();
    NameRunRecords();
  }
  return B_OK;
}

status_t BackupJob::TakeMedium() {
  medium_.reset(makeMedium_ ? makeMedium_(media_.get()) : MakeBacker(media_.get()));
  if (!medium_) {
    ShowAlert(kErrorTitle, FillText(TextOf(kTextCatalogLoadError).c_str(), catalogName_.c_str()),
              AlertIcon::kStop);
    return FailJob(-1);
  }
  // Questions for another tape or disk go to the window.
  medium_->prompter = Host();
  std::string location =
      media_->location.Path() ? media_->location.Path() : (media_->name ? media_->name : "");
  status_t status = LockMedium(medium_.get(), location, true, true);
  // A location that is no medium at all (a FIFO, a link, a folder) is
  // refused by its kind before it is locked or made.
  std::string refusal = status != B_OK ? medium_->OpenRefusal() : std::string();
  if (!refusal.empty()) {
    ShowAlert(kErrorTitle, refusal, AlertIcon::kStop);
    ShowAlert(kErrorTitle, FillText(TextOf(kTextCatalogLoadError).c_str(), catalogName_.c_str()),
              AlertIcon::kStop);
    return FailJob(status);
  }
  if (status != B_OK) return RefuseRun("The medium " + location, status);
  // The run that held the medium until now may have moved its position or
  // cleared "start fresh": this run goes on from what it stored.
  std::unique_ptr<GMedia> stored(catalog_->GetMedia());
  if (stored) {
    media_ = std::move(stored);
    medium_->mediaNumber = media_->mediaNumber;
  }
  return B_OK;
}

status_t BackupJob::CheckFirstVolume() {
  VolumeInformation* first = VolumeAt(catalog_.get(), 0);
  if (first == nullptr) {
    ShowAlert(kErrorTitle, TextOf(kTextVolumeInformationError), AlertIcon::kStop);
    return FailJob(-1);
  }
  volume_.reset(first->Volume());
  if (!volume_) {
    ShowAlert(kErrorTitle, FillText(TextOf(kTextVolumeMissing).c_str(), first->name),
              AlertIcon::kStop);
    return FailJob(-1);
  }
  return B_OK;
}

// A medium started afresh overwrites what the catalog's old databases point
// at. Where the medium writes the new set beside the old one they stay until
// the run has finished; otherwise they go first.
void BackupJob::DeleteDatabasesIfFresh() {
  if (reset_) media_->startFresh = true;
  if (media_->startFresh && medium_->StartsFreshBeside() && EarlierBackups(catalogName_) > 0) {
    freshBeside_ = true;
    medium_->freshBeside = true;
    return;
  }
  if (media_->startFresh) {
    DeleteOldDBs(catalogName_.c_str());
    jobResetSeen_ = true;
  } else if (jobResetSeen_) {
    DeleteOldDBs(catalogName_.c_str());
  }
}

// Before anything reaches the medium and before the repair writes events:
// a damaged events database (moved aside) ends the run with nothing written
// anywhere. It is closed again, so that the repair's writes and the run's
// own (OpenRecords) each see the whole file.
status_t BackupJob::CheckEventsDatabase() {
  status_t status = eventsDatabase_->Open(GDatabase::kCreate);
  status_t closed = eventsDatabase_->Close();
  if (status == B_OK) status = closed;
  if (status != B_OK) {
    ShowAlert(kErrorTitle, TextOf(kTextCatalogDatabasesError), AlertIcon::kStop);
    return FailJob(status);
  }
  return B_OK;
}

int32 BackupJob::EarlierBackups(const std::string& catalog) {
  char eventsName[B_FILE_NAME_LENGTH];
  if (MakeEventsName(eventsName, catalog.c_str()) != B_OK) return 0;
  GDatabase events(eventsName);
  if (events.Open(GDatabase::kReadOnly) != B_OK) return 0;
  int32 count = 0;
  status_t status = events.Iter();
  while (status == B_OK) {
    char* key = nullptr;
    void* data = nullptr;
    long size = 0;
    status = events.Next(&key, &data, &size);
    if (status == B_OK) count++;
    free(key);
    free(data);
  }
  (void)events.Close();  // read-only
  return count;
}

std::string BackupJob::FreshStartQuestion(const std::string& catalog, int32 earlierBackups) {
  std::string held = earlierBackups == 1 ? "1 earlier backup"
                                         : std::to_string(earlierBackups) + " earlier backups";
  return "A full backup of " + catalog + " starts its medium fresh. The medium holds " + held +
         " of " + catalog +
         ", which the new backup replaces once it has finished. "
         "Start the medium fresh?";
}

status_t BackupJob::OpenFreshEvents() {
  char name[B_FILE_NAME_LENGTH];
  status_t status = MakeFreshEventsName(name, catalogName_.c_str());
  if (status != B_OK) return status;
  eventsDatabase_ = std::make_unique<GDatabase>(name);
  return eventsDatabase_->Open(GDatabase::kCreate | GDatabase::kErase);
}

status_t BackupJob::CommitFresh() {
  char freshName[B_FILE_NAME_LENGTH];
  char eventsName[B_FILE_NAME_LENGTH];
  status_t status = MakeFreshEventsName(freshName, catalogName_.c_str());
  if (status == B_OK) status = MakeEventsName(eventsName, catalogName_.c_str());
  if (status == B_OK && eventsDatabase_ && eventsDatabase_->IsOpen())
    status = eventsDatabase_->Close();
  bool haveEvents = status == B_OK && GDatabase::Root() != nullptr &&
                    BEntry(BPath(GDatabase::Root(), freshName).Path()).Exists();
  if (status == B_OK && haveEvents) status = GDatabase::SyncFile(freshName);
  if (status != B_OK) return status;
  // From here on the medium holds the new set alone.
  status = medium_->FinishFresh();
  if (status != B_OK) return status;
  freshCommitted_ = true;
  jobResetSeen_ = true;
  DeleteOldDBs(catalogName_.c_str(), filesName_.c_str());
  if (!haveEvents) return B_OK;
  BEntry fresh(BPath(GDatabase::Root(), freshName).Path());
  return fresh.Rename(BPath(GDatabase::Root(), eventsName).Path(), true);
}

void BackupJob::DiscardFresh() {
  if (!FreshUncommitted()) return;
  if (medium_) medium_->DropFresh();
  if (eventsDatabase_ && eventsDatabase_->IsOpen())
    (void)eventsDatabase_->Close();  // thrown away below
  const char* root = GDatabase::Root();
  char freshName[B_FILE_NAME_LENGTH];
  if (root == nullptr || MakeFreshEventsName(freshName, catalogName_.c_str()) != B_OK) return;
  (void)BEntry(BPath(root, freshName).Path()).Remove();
  if (!filesName_.empty()) (void)BEntry(BPath(root, filesName_.c_str()).Path()).Remove();
  freshBeside_ = false;
}

void BackupJob::RemoveLeftoverFreshRecords() {
  const char* root = GDatabase::Root();
  char freshName[B_FILE_NAME_LENGTH];
  if (root == nullptr || MakeFreshEventsName(freshName, catalogName_.c_str()) != B_OK) return;
  BPath freshPath(root, freshName);
  if (freshPath.InitCheck() != B_OK || !BEntry(freshPath.Path()).Exists()) return;
  // Its events name the file lists that run wrote; no other event does.
  std::vector<std::string> lists;
  GDatabase fresh(freshName);
  if (fresh.Open(GDatabase::kReadOnly) == B_OK) {
    status_t status = fresh.Iter();
    while (status == B_OK) {
      char* key = nullptr;
      void* data = nullptr;
      long size = 0;
      status = fresh.Next(&key, &data, &size);
      if (status == B_OK && key != nullptr && IsFileListNameOf(key, catalogName_.c_str()))
        lists.push_back(key);
      free(key);
      free(data);
    }
    (void)fresh.Close();  // read-only
  }
  for (const std::string& list : lists) (void)BEntry(BPath(root, list.c_str()).Path()).Remove();
  (void)BEntry(freshPath.Path()).Remove();
}

int32 BackupJob::OpenMedium() {
  medium_->startFresh = media_->startFresh;
  if (remote_) medium_->skipFirstPrompt = true;
  if (medium_->OpenForBackup() != B_OK) {
    std::string refusal = medium_->OpenRefusal();
    if (!refusal.empty()) ShowAlert(kErrorTitle, refusal, AlertIcon::kStop);
    return -1;
  }
  if (medium_->SetCompression(catalog_->useCompression ? 1 : 0) != B_OK) return -1;
  // A medium without a file of its own (a device) has nothing to leave out.
  haveMediumRef_ = medium_->GetEntryRef(&mediumRef_) == B_OK;
  // Written beside, the new set must not take in the old one either.
  haveOldMediumRef_ = freshBeside_ && media_->location.Path() != nullptr &&
                      get_ref_for_path(media_->location.Path(), &oldMediumRef_) == B_OK;
  return 0;
}

// Appends the backup header at the end of the medium; where it starts is the
// event's position.
status_t BackupJob::WriteHeader() {
  off_t end = medium_->Seek(0, SEEK_END);
  if (end < 0) return static_cast<status_t>(end);
  off_t position = medium_->Position();
  if (position < 0) return static_cast<status_t>(position);
  eventPosition_.mediaNumber = medium_->mediaNumber;
  eventPosition_.offset = position;
  std::vector<uint8> header =
      MakeBackupHeaderBlock(backupTime_, catalog_->useCompression, catalogName_.c_str(),
                            selector_->name, selector_->predicate);
  status_t status = WriteToMedium(header.data(), header.size());
  if (status != B_OK) {
    // The run fails with the header's fault; a header cut short that cannot
    // be taken off again changes nothing about that.
    (void)RollBack(position, eventPosition_.mediaNumber);
  }
  return status;
}

status_t BackupJob::WriteToMedium(const void* data, size_t size) {
  ssize_t written = medium_->Write(data, size);
  if (written < 0) return static_cast<status_t>(written);
  return static_cast<size_t>(written) == size ? B_OK : B_IO_ERROR;
}

bool BackupJob::MakeSearches() {
  query_.reset(selector_->GetQuery(cutoff_));
  if (!query_) return false;
  gquery_.reset(selector_->GetGQuery(cutoff_));
  if (gquery_) {
    for (const std::string& directory : FilterDirectories(selector_.get()))
      gquery_->AddFilterDirectory(directory.c_str());
  }
  return true;
}

status_t BackupJob::PrepareVolume(bool first, bool* skipped) {
  *skipped = false;
  char name[B_FILE_NAME_LENGTH] = "";
  volume_->GetName(name, sizeof(name));
  volumeMount_ = name;

  if (volume_->KnowsQuery() && query_) {
    // The query walks only the selector's folders (GetQuery handed them over).
    query_->SetVolume(volume_.get());
    status_t status = query_->Fetch();
    if (status == B_NO_INIT) {
      ShowAlert(kErrorTitle, FillText(TextOf(kTextVolumeMissing).c_str(), name), AlertIcon::kStop);
      if (!first && medium_)  // a dry run has no medium
        UpdateMediaRecord(medium_->mediaNumber, MediumLastBlock());
      return FailJob(-1);
    }
    if (status != B_ENTRY_NOT_FOUND) {
      fromQuery_ = true;
      return B_OK;
    }
  }

  fromQuery_ = false;
  if (!gquery_) {
    ShowAlert(kErrorTitle, FillText(TextOf(kTextNonBfsPredicateSkipped).c_str(), name),
              AlertIcon::kStop);
    *skipped = true;
    return B_OK;
  }
  gquery_->SetVolume(volume_.get());
  return B_OK;
}

status_t BackupJob::AdvanceVolume(bool* done) {
  *done = false;
  for (;;) {
    volumeIndex_++;
    VolumeInformation* information = VolumeAt(catalog_.get(), volumeIndex_);
    if (information == nullptr) {
      *done = true;
      return B_OK;
    }
    volume_.reset(information->Volume());
    if (!volume_) {
      ShowAlert(kErrorTitle, FillText(TextOf(kTextVolumeMissing).c_str(), information->name),
                AlertIcon::kStop);
      if (medium_)  // a dry run has none
        UpdateMediaRecord(medium_->mediaNumber, MediumLastBlock());
      return FailJob(-1);
    }
    query_.reset();
    gquery_.reset();
    MakeSearches();
    bool skipped = false;
    status_t status = PrepareVolume(false, &skipped);
    if (status != B_OK) return status;
    if (!skipped) return B_OK;
  }
}

// Before the run appends anything: the catalog's runs that did not finish
// (killed on the way) get their file lists back from the medium, unless
// another run of the catalog is going; then this run holds the marks' lock
// shared for its whole length.
status_t BackupJob::SettleUnfinishedEvents() {
  marks_ = std::make_unique<UnfinishedEvents>(catalogName_.c_str());
  status_t status = marks_->TryHoldAlone();
  if (status == B_OK) {
    EventRepair repair(catalogName_, marks_.get());
    repair.SetMediumMaker(makeMedium_);
    std::vector<std::string> reports;
    status_t repaired = repair.RepairAll(&reports);
    for (const std::string& report : reports)
      ShowAlert(kRepairTitle, report, repaired == B_OK ? AlertIcon::kInfo : AlertIcon::kWarning);
  }
  if (status == B_OK || status == B_BUSY) status = marks_->HoldShared();
  if (status != B_OK)
    ShowAlert(
        kErrorTitle,
        TextOf(kTextCatalogDatabasesError) + " " + marks_->Name() + ": " + status_string(status),
        AlertIcon::kStop);
  return status;
}

status_t BackupJob::OpenRecords() {
  if (filesDatabase_->Open(GDatabase::kCreate | GDatabase::kErase | GDatabase::kWriteBehind) !=
          B_OK ||
      (freshBeside_ ? OpenFreshEvents() : eventsDatabase_->Open(GDatabase::kCreate)) != B_OK) {
    ShowAlert(kErrorTitle, TextOf(kTextCatalogDatabasesError), AlertIcon::kStop);
    return FailJob(-1);
  }
  GBackupEvent event;
  event.SetFileListName(filesName_.c_str());
  event.backupTime = backupTime_;
  event.position = eventPosition_;
  if (freshBeside_) {
    // Until it has finished, no event of the catalog's knows of this run;
    // one that does not finish leaves nothing to mark.
    uint8 bytes[GBackupEvent::kFlatSize];
    event.Flatten(bytes);
    if (eventsDatabase_->WriteItem(filesName_.c_str(), bytes, sizeof(bytes)) != B_OK) {
      ShowAlert(kErrorTitle, TextOf(kTextEventsWriteError), AlertIcon::kStop);
      return FailJob(-1);
    }
    eventWritten_ = true;
    return B_OK;
  }
  // The file list reaches the disk at the run's end: until then the event
  // is marked as not finished, so that a run killed on the way is found and
  // its list rebuilt from the medium.
  status_t status = marks_->Mark(event);
  if (status != B_OK) {
    ShowAlert(
        kErrorTitle,
        TextOf(kTextCatalogDatabasesError) + " " + marks_->Name() + ": " + status_string(status),
        AlertIcon::kStop);
    return FailJob(-1);
  }
  marked_ = true;
  uint8 bytes[GBackupEvent::kFlatSize];
  event.Flatten(bytes);
  if (eventsDatabase_->WriteItem(filesName_.c_str(), bytes, sizeof(bytes)) != B_OK) {
    // The header goes again, so nothing is left for the mark to stand for.
    status = marks_->Unmark(filesName_.c_str());
    std::string text = TextOf(kTextEventsWriteError);
    if (status == B_OK)
      marked_ = false;
    else
      text += "; the mark in " + marks_->Name() + " stays: " + status_string(status);
    ShowAlert(kErrorTitle, text, AlertIcon::kStop);
    return FailJob(-1);
  }
  eventWritten_ = true;
  // Until the run ends its facts say it has not finished; a run killed on
  // the way leaves them so. Facts that cannot be stored lose no backup.
  RunFacts facts;
  facts.kind = cutoff_ == 0 ? RunFacts::kFull : RunFacts::kIncremental;
  facts.ending = RunFacts::kUnfinished;
  (void)RunFacts::Store(catalogName_.c_str(), filesName_.c_str(), facts);
  return B_OK;
}

// The file list goes out and to the disk; then the run's mark goes. A list
// that cannot be written keeps the mark, so that it is rebuilt later.
status_t BackupJob::CloseFileList() {
  status_t status = B_OK;
  if (filesDatabase_ && filesDatabase_->IsOpen()) status = filesDatabase_->Close();
  if (status == B_OK && freshBeside_ && !marked_) return GDatabase::SyncFile(filesName_.c_str());
  if (status != B_OK || !marked_) return status;
  status = GDatabase::SyncFile(filesName_.c_str());
  if (status == B_OK) status = marks_->Unmark(filesName_.c_str());
  if (status == B_OK) marked_ = false;
  return status;
}

// A run that ended before its end (failed or cancelled) keeps the file list
// it wrote; the worker's last act.
void BackupJob::SettleFileList() {
  if (FreshUncommitted()) {
    // The old medium and its events stand as they were.
    if (filesDatabase_ && filesDatabase_->IsOpen())
      (void)filesDatabase_->Close();  // thrown away with the run
    DiscardFresh();
    return;
  }
  status_t status = CloseFileList();
  if (status != B_OK)
    ShowAlert(kErrorTitle,
              TextOf(kTextCatalogDatabasesError) + " " + filesName_ + ": " + status_string(status),
              AlertIcon::kStop);
}

std::vector<BackupJob::RunSummary> BackupJob::Summaries() const {
  std::lock_guard<std::mutex> lock(summariesLock_);
  return summaries_;
}

void BackupJob::RecordRunFacts(status_t status) {
  // A run without an event, or whose fresh set was thrown away, has
  // nothing to be told of.
  if (!eventWritten_ || FreshUncommitted() || filesName_.empty()) return;
  RunSummary summary;
  summary.catalog = catalogName_;
  summary.event = filesName_;
  RunFacts& facts = summary.facts;
  facts.kind = cutoff_ == 0 ? RunFacts::kFull : RunFacts::kIncremental;
  if (Host()->Canceled())
    facts.ending = RunFacts::kCanceled;
  else if (status != B_OK || GetOutcome() == Outcome::kFailed)
    facts.ending = RunFacts::kFailed;
  else
    facts.ending = RunFacts::kFinished;
  facts.files = filesWritten_;
  facts.bytes = bytesWritten_;
  if (media_ && media_->location.Path() != nullptr) {
    BFile medium(media_->location.Path(), B_READ_ONLY);
    off_t size = 0;
    if (medium.InitCheck() == B_OK && medium.GetSize(&size) == B_OK) facts.mediumSize = size;
  }
  facts.warnings = runWarnings_;
  facts.errors = ItemErrors() - runErrorsBefore_;
  facts.elapsed = Clock()->Now() - runStart_;
  status_t stored = RunFacts::Store(catalogName_.c_str(), filesName_.c_str(), facts);
  if (stored != B_OK)
    ShowAlert(
        kErrorTitle,
        "The facts of the run " + filesName_ + " could not be stored: " + status_string(stored),
        AlertIcon::kWarning);
  std::lock_guard<std::mutex> lock(summariesLock_);
  summaries_.push_back(summary);
}

void BackupJob::ExpectPreviousCounts() {
  char eventsName[B_FILE_NAME_LENGTH];
  if (MakeEventsName(eventsName, catalogName_.c_str()) != B_OK) return;
  uint8 kind = cutoff_ == 0 ? RunFacts::kFull : RunFacts::kIncremental;
  int32 bestTime[2] = {-1, -1};  // [0]: same kind, [1]: any kind
  RunFacts best[2];
  GDatabase events(eventsName);
  if (events.Open(GDatabase::kReadOnly) != B_OK) return;
  status_t status = events.Iter();
  while (status == B_OK) {
    char* key = nullptr;
    void* data = nullptr;
    long size = 0;
    status = events.Next(&key, &data, &size);
    GBackupEvent event;
    RunFacts facts;
    if (status == B_OK && key != nullptr &&
        GBackupEvent::Unflatten(data, (size_t)size, &event) == B_OK &&
        RunFacts::Load(catalogName_.c_str(), key, &facts) == B_OK &&
        facts.ending == RunFacts::kFinished) {
      for (int which = 0; which < 2; which++) {
        if ((which == 1 || facts.kind == kind) && event.backupTime > bestTime[which]) {
          bestTime[which] = event.backupTime;
          best[which] = facts;
        }
      }
    }
    free(key);
    free(data);
  }
  (void)events.Close();  // read-only
  int which = bestTime[0] >= 0 ? 0 : 1;
  if (bestTime[which] >= 0) Host()->SetExpected(best[which].files, best[which].bytes);
}

void BackupJob::KillAfterRecordsForTest() {
  if (killAfterRecords_ < 0 || filesWritten_ != killAfterRecords_) return;
  // What the records' writes left in memory goes to the medium first, so
  // that exactly these records are on it.
  if (medium_->Sync() == B_OK) kill_this_team();
}

status_t BackupJob::NextEntry(BEntry* entry) {
  status_t status = fromQuery_ ? query_->GetNextEntry(entry, false) : gquery_->GetNextEntry(entry);
  NameLostDirectories();
  return status;
}

void BackupJob::NameLostDirectories() {
  std::string path;
  status_t reason = B_OK;
  while (fromQuery_ ? query_->TakeLostDirectory(&path, &reason)
                    : gquery_->TakeLostDirectory(&path, &reason)) {
    ShowAlert(
        kErrorTitle,
        FillText(TextOf(kTextDiskOpenError).c_str(), path.c_str()) + " " + status_string(reason),
        AlertIcon::kWarning);
    CountItemError();
  }
}

status_t BackupJob::Backup() {
  // The run holds its catalog, and later its medium, until it ends; what it
  // reads of their records from here on is what the run before it left.
  status_t status = dryRun_ ? B_OK : LockCatalogForRun();
  if (status != B_OK) return status;
  if (!dryRun_) RemoveLeftoverFreshRecords();
  if (LoadCatalog() != 0) {
    ShowAlert(kErrorTitle, FillText(TextOf(kTextCatalogLoadError).c_str(), catalogName_.c_str()),
              AlertIcon::kStop);
    return FailJob(-1);
  }
  verifying_ = catalog_->verifyAfterBackup;

  SetName(TextOf(kTextStarting).c_str());
  Host()->SetLine(JobLine::kFullIncremental,
                  TextOf(cutoff_ == 0 ? kTextFull : kTextIncremental).c_str());

  // The first volume is looked at before the medium is opened: a run that
  // cannot use it leaves the medium and the catalog's records as they were.
  status = CheckFirstVolume();
  if (status != B_OK) return status;
  bool skipped = false;
  status = PrepareVolume(true, &skipped);
  if (status != B_OK) return status;
  if (dryRun_) return DryRun(skipped);
  status = TakeMedium();
  if (status != B_OK) return status;
  DeleteDatabasesIfFresh();
  status = CheckEventsDatabase();
  if (status != B_OK) return status;
  status = SettleUnfinishedEvents();
  if (status != B_OK) return FailJob(status);
  ExpectPreviousCounts();
  if (OpenMedium() != 0) {
    ShowAlert(kErrorTitle, FillText(TextOf(kTextCatalogLoadError).c_str(), catalogName_.c_str()),
              AlertIcon::kStop);
    return FailJob(-1);
  }

  bool done = false;
  if (skipped) {
    status = AdvanceVolume(&done);
    if (status != B_OK) return status;
  }

  if (!done) {
    status = WriteHeader();
    if (status != B_OK) return FailMedium(status);
    // The header is on the medium before an event points at it.
    status = medium_->Sync();
    if (status != B_OK) return FailMedium(status);
    status = OpenRecords();
    if (status != B_OK) {
      // No event points at the header: take it off the medium again.
      status_t rolledBack = RollBack(eventPosition_.offset, eventPosition_.mediaNumber);
      return rolledBack == B_OK ? status : FailMedium(rolledBack);
    }
    if (Host()->Canceled()) return 0;
    KillAfterRecordsForTest();
    // Records are made ahead on the workers and written here in walk order;
    // leaving this function stops the workers.
    std::unique_ptr<RecordPipeline> pipeline = MakePipeline();
    pipeline_ = pipeline.get();

    while (!Host()->Canceled()) {
      if (Host()->Paused()) {
        if (pipeline_) pipeline_->SetPaused(true);
        snooze(kPausePoll);
        continue;
      }
      if (pipeline_) {
        pipeline_->SetPaused(false);
        if (!pipeline_->HasRoom()) {
          status = WriteOldestPrepared();
          if (status != B_OK) return FailMedium(status);
          continue;
        }
      }
      BEntry entry;
      status = NextEntry(&entry);
      if (status != B_OK && pipeline_) {
        // What was walked before the end of a volume, or a failing walk,
        // reaches the medium first, as when each entry is written as walked.
        status_t written = WriteAllPrepared();
        if (written != B_OK) return FailMedium(written);
        if (Host()->Canceled()) break;
      }
      if (status == B_ENTRY_NOT_FOUND) {
        status = AdvanceVolume(&done);
        if (status != B_OK) return status;
        if (done) {
          if (verifying_)
            Host()->SetLine(JobLine::kOperation, TextOf(kTextCurrentlyVerifying).c_str());
          break;
        }
        continue;
      }
      if (status != B_OK) {
        UpdateMediaRecord(medium_->mediaNumber, MediumLastBlock());
        return FailJob(-1);
      }
      if (!BackupFileP(&entry) || !selector_->Accept(entry)) continue;
      if (pipeline_) {
        pipeline_->Add(entry);
        continue;
      }
      status = WriteEntry(&entry);
      if (status != B_OK) return FailMedium(status);
    }
    pipeline_ = nullptr;
    pipeline.reset();
  }
  return Finish();
}

std::unique_ptr<RecordPipeline> BackupJob::MakePipeline() {
  return RecordPipeline::Make(medium_.get(), RunThreads(), ReadAheadBudget());
}

int32 BackupJob::RunThreads() const { return RunWorkers::Threads(threads_); }

size_t BackupJob::ReadAheadBudget() const {
  return RunWorkers::ReadAheadBudget(RecordPipeline::kDefaultBudget);
}

status_t BackupJob::WriteEntry(BEntry* entry) {
  SetName(entry->PathName().c_str());
  FileListItem* item = nullptr;
  bool fatal = false;
  status_t status = BackupFile(entry, &item, &fatal);
  if (status == B_OK) {
    if (verifying_)
      verifyList_.emplace_back(item);
    else
      delete item;
  }
  return fatal ? status : B_OK;
}

status_t BackupJob::WriteOldestPrepared() {
  prepared_ = pipeline_->Oldest();
  status_t status = WriteEntry(&prepared_->entry);
  prepared_ = nullptr;
  pipeline_->DropOldest();
  return status;
}

status_t BackupJob::WriteAllPrepared() {
  while (!pipeline_->Empty() && !Host()->Canceled()) {
    if (Host()->Paused()) {
      pipeline_->SetPaused(true);
      snooze(kPausePoll);
      continue;
    }
    pipeline_->SetPaused(false);
    status_t status = WriteOldestPrepared();
    if (status != B_OK) return status;
  }
  return B_OK;
}

status_t BackupJob::DryRun(bool skipped) {
  // The backup file itself is never taken, as in a real run.
  haveMediumRef_ = media_->location.Path() != nullptr &&
                   get_ref_for_path(media_->location.Path(), &mediumRef_) == B_OK;
  bool done = false;
  if (skipped) {
    status_t status = AdvanceVolume(&done);
    if (status != B_OK) return status;
  }
  while (!done && !Host()->Canceled()) {
    BEntry entry;
    status_t status = NextEntry(&entry);
    if (status == B_ENTRY_NOT_FOUND) {
      status = AdvanceVolume(&done);
      if (status != B_OK) return status;
      continue;
    }
    if (status != B_OK) return FailJob(status);
    if (!BackupFileP(&entry) || !selector_->Accept(entry)) continue;
    BPath path;
    if (entry.GetPath(&path) != B_OK || path.Path() == nullptr) continue;
    dryRun_(catalogName_, path.Path());
    filesWritten_++;
  }
  if (!Host()->Canceled()) Host()->PostMessage(kStartCatalogMessage);
  return 0;
}

bool BackupJob::BackupFileP(BEntry* entry) {
  BPath path;
  if (entry->GetPath(&path) == B_OK && path.Path() != nullptr &&
      exclusions_.ExcludesPath(path.Path(), volumeMount_))
    return false;
  entry_ref ref;
  if (entry->GetRef(&ref) != B_OK) return true;
  if (haveFilesRef_ && ref.device == filesRef_.device && ref.directory == filesRef_.directory)
    return false;
  if (haveMediumRef_ && ref == mediumRef_) return false;
  if (haveOldMediumRef_ && ref == oldMediumRef_) return false;
  return true;
}

status_t BackupJob::BackupFile(BEntry* entry, FileListItem** item, bool* fatal) {
  *item = nullptr;
  *fatal = false;
  off_t position = medium_->Position();
  uint32 mediaNumber = medium_->mediaNumber;
  if (position < 0) {
    *fatal = true;
    return static_cast<status_t>(position);
  }

  StreamUUID magic = fileMagicHeader;
  ByteSwapUUID(&magic);
  status_t status = WriteToMedium(&magic, sizeof(magic));
  // Until the medium has the node in hand, a fault is the medium's.
  bool nodeTried = status == B_OK;
  if (nodeTried)
    status = prepared_ ? medium_->WritePreparedRecord(prepared_) : medium_->BackupFile(entry);
  if (status != B_OK) {
    bool brokenLink = nodeTried && status == B_ENTRY_NOT_FOUND && medium_->brokenLink;
    bool unreadable = nodeTried && medium_->sourceFailed;
    status_t rolledBack = brokenLink || unreadable ? RollBack(position, mediaNumber)
                                                   : RollBackAfterFault(position, mediaNumber);
    if (rolledBack != B_OK) {
      *fatal = true;
      // A medium that failed (a declined tape change) ends the run with its
      // own fault.
      return brokenLink || unreadable ? rolledBack : status;
    }
    std::string shown = entry->PathName();
    if (brokenLink) {
      ShowAlert(kErrorTitle, FillText(TextOf(kTextBrokenLink).c_str(), shown.c_str()),
                AlertIcon::kWarning);
    } else if (unreadable) {
      // The file itself could not be opened or read: it is left out and the
      // run goes on. The alert names it as walked and says why.
      std::string what = medium_->sourceReadFailed
                             ? ReadFailureText(shown)
                             : FillText(TextOf(kTextDiskOpenError).c_str(), shown.c_str());
      ShowAlert(kErrorTitle, what + " " + status_string(status), AlertIcon::kWarning);
      CountItemError();
    } else {
      *fatal = true;
    }
    return status;
  }

  BPath path;
  status = entry->GetPath(&path);
  if (status == B_OK) {
    GFileEntry fileEntry;
    fileEntry.mediaNumber = mediaNumber;
    fileEntry.offset = position;
    uint8 bytes[GFileEntry::kFlatSize];
    fileEntry.Flatten(bytes);
    status = filesDatabase_->WriteItem(path.Path(), bytes, sizeof(bytes));
    if (status == B_OK) {
      if (medium_->sourceChanged) {
        // Stored as read and restorable, but not the file as it now is.
        ShowAlert(kErrorTitle, ChangedFileText(entry->PathName()), AlertIcon::kWarning);
        CountItemError();
      }
      *item = new FileListItem(fileEntry, strdup(path.Path()));
      int64 moved = 0;
      off_t end = medium_->Position();
      if (medium_->mediaNumber == mediaNumber && end >= position) moved = end - position;
      filesWritten_++;
      bytesWritten_ += moved;
      Host()->ItemDone(moved);
      KillAfterRecordsForTest();
      return B_OK;
    }
  }
  status_t rolledBack = RollBack(position, mediaNumber);
  if (rolledBack != B_OK) {
    *fatal = true;
    return rolledBack;
  }
  // The record is off the medium again; the run goes on without the node.
  ShowAlert(kErrorTitle,
            entry->PathName() + " could not be entered in the file list: " + status_string(status),
            AlertIcon::kWarning);
  CountItemError();
  return status;
}

// Sets the medium back to where a record began, so that the next record is
// written there. Any step that fails leaves the medium in an unknown state,
// which ends the run.
status_t BackupJob::RollBack(off_t position, uint32 mediaNumber) {
  status_t status = B_OK;
  if (medium_->mediaNumber != mediaNumber) {
    status = medium_->Close();
    if (status == B_OK) status = medium_->Unmount();
    if (status != B_OK) return status;
    medium_->mediaNumber = mediaNumber;
    // The run began the medium afresh already: reopening the earlier piece
    // must keep what this run wrote on it.
    bool startFresh = medium_->startFresh;
    medium_->startFresh = false;
    status = medium_->OpenForBackup();
    medium_->startFresh = startFresh;
    if (status != B_OK) return status;
  }
  off_t at = medium_->Seek(position, SEEK_SET);
  if (at < 0) return static_cast<status_t>(at);
  if (at != position) return B_IO_ERROR;
  status = medium_->SetSize(position);
  // A medium that cannot set its length (tape) has the next record
  // overwrite the failed one.
  return status == B_UNSUPPORTED ? B_OK : status;
}

// The medium failed on a record. Writing out what it held back may have
// failed with it, taking records reported written before: those leave the
// file list and the medium is cut where the first of them began (the whole
// records before them stay). Otherwise only the failed record is cut off.
status_t BackupJob::RollBackAfterFault(off_t position, uint32 mediaNumber) {
  if (medium_->mediaNumber == mediaNumber) {
    off_t durableEnd = medium_->Seek(0, SEEK_END);
    if (durableEnd < 0) return static_cast<status_t>(durableEnd);
    if (durableEnd < position) return ForgetLostRecords(position);
  }
  return RollBack(position, mediaNumber);
}

status_t BackupJob::Finish() {
  off_t logicalEnd = medium_->Position();
  status_t flushed = medium_->Flush();
  if (flushed != B_OK) {
    // The records the medium still held are lost; the run does not count
    // as done, so the next run takes their files again.
    status_t forgotten = ForgetLostRecords(logicalEnd);
    if (forgotten == B_OK) forgotten = CloseFileList();
    if (forgotten != B_OK)
      ShowAlert(kErrorTitle, TextOf(kTextCatalogDatabasesError), AlertIcon::kStop);
    return FailMedium(flushed);
  }
  NoteTimesOutOfRange();
  uint32 notedNumber = medium_->mediaNumber;
  uint32 notedLastBlock = MediumLastBlock();
  // The file list gathers its writes; it is closed, and written through to
  // the disk, here so that a failure to write it out fails the run before
  // the run counts as done.
  if (CloseFileList() != B_OK) {
    UpdateMediaRecord(notedNumber, notedLastBlock);
    ShowAlert(kErrorTitle, TextOf(kTextCatalogDatabasesError), AlertIcon::kStop);
    return FailJob(-1);
  }
  if (Host()->Canceled()) {
    status_t status = UpdateMediaRecord(notedNumber, notedLastBlock);
    return status == B_OK ? 0 : FailJob(status);
  }
  if (verifying_) {
    status_t status = Verify(notedNumber, notedLastBlock);
    if (status != B_OK) return status;
  }
  if (Host()->Canceled()) return 0;
  if (FreshUncommitted()) {
    status_t committed = CommitFresh();
    if (committed != B_OK) {
      // Once the medium holds the new set, the old one is gone whatever
      // failed after.
      std::string text =
          freshCommitted_
              ? "The new backup set has replaced the medium's old one, but the catalog's events "
                "could not follow it (rebuild them from the medium): "
              : "The new backup set could not replace the medium's old one; the old one stays: ";
      ShowAlert(kErrorTitle, text + status_string(committed), AlertIcon::kStop);
      return FailJob(committed);
    }
  }
  status_t status = UpdateMediaRecord(notedNumber, notedLastBlock);
  if (status != B_OK) return FailJob(status);
  status = SetCatalogBackupTime(catalog_.get(), backupTime_);
  if (status != B_OK) {
    // Everything is on the medium; the next run takes it all again.
    ShowAlert(kErrorTitle,
              "The catalog " + catalogName_ +
                  " could not store its last backup time: " + status_string(status),
              AlertIcon::kStop);
    return FailJob(status);
  }
  TellDamagedDatabases(true);
  Host()->PostMessage(kStartCatalogMessage);
  return 0;
}

// Said once a run: times past the stream's 32-bit fields are stored as
// far as those go, and exactly in each record's extension.
void BackupJob::NoteTimesOutOfRange() {
  int32 count = medium_->timesOutOfRange;
  if (count == 0) return;
  std::string text = std::to_string(count) + (count == 1 ? " entry has" : " entries have") +
                     " a time that does not fit the backup format's 32-bit time fields (" +
                     medium_->timeOutOfRangeExample + (count == 1 ? "" : " and others") +
                     "). Its exact time is kept in the record's extension; readers that do not "
                     "know the extension see the nearest time the format holds.";
  Host()->Alert("Note", text.c_str(), {TextOf(kTextOk)}, AlertIcon::kInfo);
}

// After a failed flush the medium ends before the records it held in memory.
// Their entries leave the file list, since a later run writes other records
// where they were to be, and a record cut short is cut off the medium.
// Records lie one after the other: each one ends where the next begins.
status_t BackupJob::ForgetLostRecords(off_t logicalEnd) {
  off_t durableEnd = medium_->Seek(0, SEEK_END);
  if (durableEnd < 0) return static_cast<status_t>(durableEnd);
  if (!filesDatabase_->IsOpen()) return B_OK;
  std::map<off_t, std::string> records;  // this run's records on this piece
  status_t status = filesDatabase_->Iter();
  while (status == B_OK) {
    char* key = nullptr;
    void* data = nullptr;
    long size = 0;
    status = filesDatabase_->Next(&key, &data, &size);
    if (status != B_OK) break;
    GFileEntry entry;
    if (GFileEntry::Unflatten(data, static_cast<size_t>(size), &entry) == B_OK &&
        entry.mediaNumber == medium_->mediaNumber && key != nullptr)
      records[entry.offset] = key;
    free(key);
    free(data);
  }
  if (status == B_ENTRY_NOT_FOUND) status = B_OK;  // the end of the walk
  off_t cut = -1;
  for (auto record = records.begin(); status == B_OK && record != records.end(); ++record) {
    auto next = std::next(record);
    off_t end = next == records.end() ? logicalEnd : next->first;
    if (end <= durableEnd) continue;
    if (cut < 0) cut = record->first;
    status = filesDatabase_->RemoveItem(record->second.c_str());
    // What the run tells of having written leaves the record out.
    filesWritten_--;
    bytesWritten_ -= end - record->first;
  }
  if (status == B_OK && cut >= 0 && cut < durableEnd) {
    status = medium_->SetSize(cut);
    if (status == B_UNSUPPORTED) status = B_OK;
  }
  return status;
}

status_t BackupJob::Verify(uint32 notedNumber, uint32 notedLastBlock) {
  medium_->readingBack = true;
  std::unique_ptr<VerifyPipeline> pipeline = MakeVerifyPipeline();
  while (!Host()->Canceled()) {
    if (Host()->Paused()) {
      if (pipeline) pipeline->SetPaused(true);
      snooze(kPausePoll);
      continue;
    }
    if (pipeline && !pipeline->ReadyForMore(VerifiedTeller())) continue;
    if (verifyList_.empty()) break;
    std::unique_ptr<FileListItem> item = std::move(verifyList_.front());
    verifyList_.pop_front();
    SetName(item->path);

    if (item->mediaNumber != medium_->mediaNumber) {
      // What was read from the piece before is told first.
      if (pipeline) TellVerifiedAhead(pipeline.get(), true);
      status_t status = medium_->Close();
      if (status == B_OK) status = medium_->Unmount();
      if (status == B_OK) {
        medium_->mediaNumber = item->mediaNumber;
        status = medium_->OpenForRestore();
      }
      if (status != B_OK) {
        UpdateMediaRecord(notedNumber, notedLastBlock);
        return FailMedium(status);
      }
    }
    VerifyItem(*item, verifyList_.empty() ? nullptr : verifyList_.front().get(), pipeline.get());
  }
  if (pipeline && !Host()->Canceled()) TellVerifiedAhead(pipeline.get(), true);
  return B_OK;
}

std::unique_ptr<VerifyPipeline> BackupJob::MakeVerifyPipeline() {
  return VerifyPipeline::Make(medium_.get(), RunThreads(), ReadAheadBudget());
}

namespace {

// The bytes of the medium from the item's record on up to the next item's,
// which hold its record whole: 0 when they are not known or too many for a
// worker to read.
size_t RecordSpan(const FileListItem& item, const FileListItem* next,
                  const VerifyPipeline& pipeline) {
  if (next == nullptr || next->mediaNumber != item.mediaNumber || next->offset <= item.offset)
    return 0;
  uint64 length = static_cast<uint64>(next->offset - item.offset);
  uint64 largest =
      std::min<uint64>(VerifyPipeline::LargestSpan(), static_cast<uint64>(pipeline.LargestHeld()));
  return length <= largest ? static_cast<size_t>(length) : 0;
}

}  // namespace

void BackupJob::VerifyItem(const FileListItem& item, const FileListItem* next,
                           VerifyPipeline* pipeline) {
  VerifyPipeline::Outcome outcome;
  outcome.path = item.path;
  off_t before = item.offset;
  size_t span = pipeline && pipeline->ReadsSpans() ? RecordSpan(item, next, *pipeline) : 0;
  if (span > 0) {
    // A worker reads the record itself.
    pipeline->AddSpan(std::move(outcome), item.offset, span);
    return;
  }
  StreamUUID magic;
  off_t at = medium_->Seek(item.offset, SEEK_SET);
  ssize_t got =
      at == item.offset ? medium_->Read(&magic, sizeof(magic)) : static_cast<ssize_t>(B_IO_ERROR);
  if (got == (ssize_t)sizeof(magic)) {
    UnByteSwapUUID(&magic);
  }
  if (got != (ssize_t)sizeof(magic) || !SameUUID(magic, fileMagicHeader)) {
    outcome.mediumUnread = true;
    outcome.bytes = medium_->Position() - before;
    if (pipeline)
      pipeline->AddKnown(std::move(outcome));
    else
      TellVerified(outcome);
    return;
  }
  if (pipeline) {
    std::vector<uint8> body = pipeline->SpareBody();
    bool tooLarge = false;
    outcome.status = medium_->ReadRecordBody(pipeline->LargestHeld(), &body, &tooLarge);
    if (!tooLarge) {
      outcome.bytes = medium_->Position() - before;
      if (outcome.status == B_OK)
        pipeline->Add(std::move(outcome), std::move(body));
      else
        pipeline->AddKnown(std::move(outcome));
      return;
    }
    // Too long to hold: verified here, once every record before is told.
    TellVerifiedAhead(pipeline, true);
    at = medium_->Seek(item.offset + static_cast<off_t>(sizeof(magic)), SEEK_SET);
    if (at != item.offset + static_cast<off_t>(sizeof(magic))) {
      outcome.status = at < 0 ? static_cast<status_t>(at) : B_IO_ERROR;
      outcome.bytes = medium_->Position() - before;
      TellVerified(outcome);
      return;
    }
  }
  BPath path(item.path);
  outcome.status = medium_->VerifyFile(&path);
  outcome.bytes = medium_->Position() - before;
  TellVerified(outcome);
}

void BackupJob::TellVerified(const VerifyPipeline::Outcome& outcome) {
  if (outcome.mediumUnread) {
    ShowAlert(kVerifyErrorTitle, TextOf(kTextMediaError), AlertIcon::kWarning);
    CountItemError();
  } else if (outcome.status != B_OK) {
    ShowAlert(kVerifyErrorTitle, FillText(TextOf(kTextVerifyError).c_str(), outcome.path.c_str()),
              AlertIcon::kWarning);
    CountItemError();
  }
  Host()->ItemDone(outcome.bytes);
}

void BackupJob::TellVerifiedAhead(VerifyPipeline* pipeline, bool all) {
  pipeline->TellOutcomes(all, VerifiedTeller());
}

VerifyPipeline::Teller BackupJob::VerifiedTeller() {
  return [this](const VerifyPipeline::Outcome& outcome) { TellVerified(outcome); };
}

// Stores where the next run goes on. A media record that cannot be stored
// is said so, since it may still ask the next run to start the medium afresh;
// the alert is all a run that fails already adds.
status_t BackupJob::UpdateMediaRecord(uint32 mediaNumber, uint32 lastBlock) {
  // A fresh set that has not replaced the old medium leaves the record as
  // it was ("start fresh" included).
  if (FreshUncommitted()) return B_OK;
  status_t status = SetMediaMediaNumber(media_.get(), mediaNumber, lastBlock);
  if (status != B_OK) {
    ShowAlert(kErrorTitle,
              std::string("The media item ") + (media_->name ? media_->name : "") +
                  " could not be stored: " + status_string(status),
              AlertIcon::kStop);
  }
  return status;
}
