#include "jobs/BackupJob.h"

#include <cstring>
#include <ctime>

#include "app/GPreferences.h"
#include "jobs/JobText.h"
#include "media/Backer.h"
#include "media/BackupHeader.h"
#include "media/StreamFormat.h"
#include "platform/AppDefs.h"
#include "platform/Entry.h"
#include "platform/Message.h"
#include "platform/OS.h"
#include "platform/Path.h"
#include "platform/StorageDefs.h"
#include "platform/Query.h"
#include "platform/Volume.h"
#include "selection/GQuery.h"
#include "store/GBackupEvent.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/DatabaseNames.h"
#include "store/RecordStore.h"
#include "store/SelectorListItem.h"
#include "store/VolumeInformation.h"

namespace {

// The longest default-catalog name read from the backup settings.
const size_t kMaxDefaultCatalogSize = 1026;

// The worker sleeps this long between looks while paused (microseconds).
const bigtime_t kPausePoll = 100000;

const char kErrorTitle[] = "Error";
const char kVerifyErrorTitle[] = "Error:";

// The catalog's volume record at index, or null past the end.
VolumeInformation* VolumeAt(const GCatalog* catalog, int32 index) {
  return catalog->volumes ? catalog->volumes->ItemAt(index) : nullptr;
}

// The selector's filter directories in order; a missing entry counts as "".
std::vector<std::string> FilterDirectories(const SelectorListItem* selector) {
  std::vector<std::string> directories;
  if (selector->filterDirectories == nullptr)
    return directories;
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
}

BackupJob::~BackupJob() {
  QuitRequested();
  FreeCatalogState();
}

status_t BackupJob::BuildCatalogList(const char* names, std::deque<std::string>* list) {
  if (names == nullptr)
    return B_NO_MEMORY;
  const char* piece = names;
  for (;;) {
    const char* comma = strchr(piece, ',');
    size_t length = comma ? (size_t)(comma - piece) : strlen(piece);
    if (length > 0)
      list->emplace_back(piece, length);
    if (comma == nullptr)
      break;
    piece = comma + 1;
  }
  return B_OK;
}

void BackupJob::Start() {
  bool reset = false;
  if (message_ && message_->FindBool("reset", &reset) == B_OK)
    reset_ = reset;

  std::string names;
  const char* field = nullptr;
  if (message_ && message_->FindString("catalog", &field) == B_OK && field != nullptr) {
    names = field;
  } else {
    char stored[kMaxDefaultCatalogSize];
    if (gBackupSettings.FindString("Catalog", stored, sizeof(stored)) != B_OK) {
      Host()->Alert(kErrorTitle, TextOf(97).c_str(), {TextOf(14)}, AlertIcon::kStop);
      SetOutcome(Outcome::kFailed);
      Host()->PostMessage(B_QUIT_REQUESTED);
      return;
    }
    names = stored;
  }

  names_.clear();
  BuildCatalogList(names.c_str(), &names_);
  message_.reset();
  backupTime_ = (int32)time(nullptr);
  Host()->PostMessage(kStartCatalogMessage);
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
    SetOutcome(Outcome::kCompleted);
    PlayCompletionSound();
    Host()->PostMessage(B_QUIT_REQUESTED);
    return;
  }

  if (catalogRan_) {
    FreeCatalogState();
    Host()->SetLine(JobLine::kOperation, TextOf(0).c_str());
  }
  catalogRan_ = true;

  volumeIndex_ = 0;
  catalogName_ = names_.front();
  names_.pop_front();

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
      haveFilesRef_ = filesPath.InitCheck() == B_OK &&
                      get_ref_for_path(filesPath.Path(), &filesRef_) == B_OK;
    }
  }

  StartWorker(thread_func, "backup", this);
}

void BackupJob::FreeCatalogState() {
  verifyList_.clear();
  medium_.reset();
  volume_.reset();
  volumeMount_.clear();
  query_.reset();
  gquery_.reset();
  fromQuery_ = false;
  eventsDatabase_.reset();
  filesDatabase_.reset();
  filesName_.clear();
  haveFilesRef_ = false;
  haveMediumRef_ = false;
  catalog_.reset();
  selector_.reset();
  media_.reset();
  verifying_ = false;
}

void BackupJob::PlayCompletionSound() {
  const char* root = GDatabase::Root();
  if (root == nullptr)
    return;
  BPath sound(root, "backup complete");
  if (sound.InitCheck() == B_OK && BEntry(sound.Path()).Exists())
    Host()->PlaySound(sound.Path());
}

int32 BackupJob::thread_func(void* data) { return static_cast<BackupJob*>(data)->Backup(); }

void BackupJob::SetName(const char* text) { Host()->SetLine(JobLine::kNames, text); }

void BackupJob::ShowAlert(const char* title, const std::string& text, AlertIcon icon) {
  Host()->Alert(title, text.c_str(), {TextOf(14)}, icon);
}

status_t BackupJob::FailJob(status_t status) {
  TellDamagedDatabases(true);
  SetOutcome(Outcome::kFailed);
  Host()->PostMessage(B_QUIT_REQUESTED);
  return status;
}

int32 BackupJob::LoadCatalog() {
  if (filesName_.empty() || !filesDatabase_ || !eventsDatabase_)
    return -1;
  catalog_.reset(LoadRecord<GCatalog>(kCatalogsDatabase, catalogName_.c_str()));
  if (!catalog_)
    return -1;

  cutoff_ = reset_ ? 0 : catalog_->lastBackupTime;

  selector_.reset(catalog_->GetSelector());
  if (!selector_)
    return -1;
  if (!MakeSearches())
    return -1;

  media_.reset(catalog_->GetMedia());
  if (!media_)
    return -1;
  if (reset_)
    media_->startFresh = true;
  if (media_->startFresh) {
    DeleteOldDBs(catalogName_.c_str());
    jobResetSeen_ = true;
  } else if (jobResetSeen_) {
    DeleteOldDBs(catalogName_.c_str());
  }

  // Opened before anything reaches the medium: a damaged events database
  // (moved aside) ends the run with nothing written anywhere.
  if (eventsDatabase_->Open(GDatabase::kCreate) != B_OK)
    return kEventsUnopened;

  medium_.reset(makeMedium_ ? makeMedium_(media_.get()) : media_->MakeBacker());
  if (!medium_)
    return -1;
  if (remote_)
    medium_->skipFirstPrompt = true;
  if (medium_->OpenForBackup() != B_OK) {
    std::string refusal = medium_->OpenRefusal();
    if (!refusal.empty())
      ShowAlert(kErrorTitle, refusal, AlertIcon::kStop);
    return -1;
  }

  medium_->SetCompression(catalog_->useCompression ? 1 : 0);
  haveMediumRef_ = medium_->GetEntryRef(&mediumRef_) == B_OK;

  medium_->Seek(0, SEEK_END);
  eventPosition_.mediaNumber = medium_->mediaNumber;
  eventPosition_.offset = medium_->Position();
  std::vector<uint8> header = MakeBackupHeaderBlock(
      backupTime_, catalog_->useCompression, catalogName_.c_str(), selector_->name,
      selector_->predicate);
  medium_->Write(header.data(), header.size());
  return 0;
}

bool BackupJob::MakeSearches() {
  query_.reset(selector_->GetQuery(cutoff_));
  if (!query_)
    return false;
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
      ShowAlert(kErrorTitle, FillText(TextOf(13).c_str(), name), AlertIcon::kStop);
      if (!first)
        UpdateMediaRecord(medium_->mediaNumber, 0);
      return FailJob(-1);
    }
    if (status != B_ENTRY_NOT_FOUND) {
      fromQuery_ = true;
      return B_OK;
    }
  }

  fromQuery_ = false;
  if (!gquery_) {
    ShowAlert(kErrorTitle, FillText(TextOf(177).c_str(), name), AlertIcon::kStop);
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
      ShowAlert(kErrorTitle, FillText(TextOf(13).c_str(), information->name), AlertIcon::kStop);
      UpdateMediaRecord(medium_->mediaNumber, 0);
      return FailJob(-1);
    }
    query_.reset();
    gquery_.reset();
    MakeSearches();
    bool skipped = false;
    status_t status = PrepareVolume(false, &skipped);
    if (status != B_OK)
      return status;
    if (!skipped)
      return B_OK;
  }
}

status_t BackupJob::OpenRecords() {
  if (filesDatabase_->Open(GDatabase::kCreate | GDatabase::kErase | GDatabase::kWriteBehind) !=
      B_OK) {
    ShowAlert(kErrorTitle, TextOf(16), AlertIcon::kStop);
    return FailJob(-1);
  }
  GBackupEvent event;
  event.SetFileListName(filesName_.c_str());
  event.backupTime = backupTime_;
  event.position = eventPosition_;
  uint8 bytes[GBackupEvent::kFlatSize];
  event.Flatten(bytes);
  if (eventsDatabase_->WriteItem(filesName_.c_str(), bytes, sizeof(bytes)) != B_OK) {
    ShowAlert(kErrorTitle, TextOf(98), AlertIcon::kStop);
    return FailJob(-1);
  }
  return B_OK;
}

status_t BackupJob::NextEntry(BEntry* entry) {
  if (fromQuery_)
    return query_->GetNextEntry(entry, false);
  return gquery_->GetNextEntry(entry);
}

status_t BackupJob::Backup() {
  int32 loaded = LoadCatalog();
  if (loaded == kEventsUnopened) {
    ShowAlert(kErrorTitle, TextOf(16), AlertIcon::kStop);
    return FailJob(-1);
  }
  if (loaded != 0) {
    ShowAlert(kErrorTitle, FillText(TextOf(18).c_str(), catalogName_.c_str()),
              AlertIcon::kStop);
    return FailJob(-1);
  }
  verifying_ = catalog_->verifyAfterBackup;

  SetName(TextOf(12).c_str());
  Host()->SetLine(JobLine::kFullIncremental, TextOf(cutoff_ == 0 ? 173 : 174).c_str());

  VolumeInformation* first = VolumeAt(catalog_.get(), 0);
  if (first == nullptr) {
    ShowAlert(kErrorTitle, TextOf(17), AlertIcon::kStop);
    return FailJob(-1);
  }
  volume_.reset(first->Volume());
  if (!volume_) {
    ShowAlert(kErrorTitle, FillText(TextOf(13).c_str(), first->name), AlertIcon::kStop);
    return FailJob(-1);
  }

  bool skipped = false;
  status_t status = PrepareVolume(true, &skipped);
  if (status != B_OK)
    return status;
  bool done = false;
  if (skipped) {
    status = AdvanceVolume(&done);
    if (status != B_OK)
      return status;
  }

  if (!done) {
    status = OpenRecords();
    if (status != B_OK)
      return status;
    if (Host()->Canceled())
      return 0;

    while (!Host()->Canceled()) {
      if (Host()->Paused()) {
        snooze(kPausePoll);
        continue;
      }
      BEntry entry;
      status = NextEntry(&entry);
      if (status == B_ENTRY_NOT_FOUND) {
        status = AdvanceVolume(&done);
        if (status != B_OK)
          return status;
        if (done) {
          if (verifying_)
            Host()->SetLine(JobLine::kOperation, TextOf(111).c_str());
          break;
        }
        continue;
      }
      if (status != B_OK) {
        UpdateMediaRecord(medium_->mediaNumber, 0);
        return FailJob(-1);
      }
      if (!BackupFileP(&entry) || !selector_->Accept(entry))
        continue;
      BPath path;
      entry.GetPath(&path);
      SetName(path.Path() ? path.Path() : "");
      FileListItem* item = nullptr;
      bool fatal = false;
      status = BackupFile(&entry, &item, &fatal);
      if (status == B_OK) {
        if (verifying_)
          verifyList_.emplace_back(item);
        else
          delete item;
      } else if (fatal) {
        ShowAlert(kErrorTitle, TextOf(134), AlertIcon::kStop);
        return FailJob(-1);
      }
    }
  }
  return Finish();
}

bool BackupJob::BackupFileP(BEntry* entry) {
  BPath path;
  if (entry->GetPath(&path) == B_OK && path.Path() != nullptr &&
      exclusions_.ExcludesPath(path.Path(), volumeMount_))
    return false;
  entry_ref ref;
  if (entry->GetRef(&ref) != B_OK)
    return true;
  if (haveFilesRef_ && ref.device == filesRef_.device && ref.directory == filesRef_.directory)
    return false;
  if (haveMediumRef_ && ref == mediumRef_)
    return false;
  return true;
}

status_t BackupJob::BackupFile(BEntry* entry, FileListItem** item, bool* fatal) {
  off_t position = medium_->Position();
  uint32 mediaNumber = medium_->mediaNumber;
  *item = nullptr;
  *fatal = false;

  StreamUUID magic = fileMagicHeader;
  ByteSwapUUID(&magic);
  medium_->Write(&magic, sizeof(magic));

  status_t status = medium_->BackupFile(entry);
  if (status != B_OK) {
    bool brokenLink = status == B_ENTRY_NOT_FOUND && medium_->brokenLink;
    bool unreadable = medium_->sourceFailed;
    RollBack(position, mediaNumber);
    BPath path;
    entry->GetPath(&path);
    const char* shown = path.Path() ? path.Path() : "";
    if (brokenLink) {
      ShowAlert(kErrorTitle, FillText(TextOf(158).c_str(), shown), AlertIcon::kWarning);
    } else if (unreadable) {
      // The file itself could not be read: it is left out and the run goes on.
      ShowAlert(kErrorTitle, FillText(TextOf(164).c_str(), shown), AlertIcon::kWarning);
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
      *item = new FileListItem(fileEntry, strdup(path.Path()));
      if (medium_->mediaNumber == mediaNumber)
        Host()->ItemDone(medium_->Position() - position);
      else
        Host()->ItemDone(0);
      return B_OK;
    }
  }
  RollBack(position, mediaNumber);
  return status;
}

void BackupJob::RollBack(off_t position, uint32 mediaNumber) {
  if (medium_->mediaNumber != mediaNumber) {
    medium_->Close();
    medium_->Unmount();
    medium_->mediaNumber = mediaNumber;
    medium_->OpenForBackup();
  }
  medium_->Seek(position, SEEK_SET);
  medium_->SetSize(position);
}

status_t BackupJob::Finish() {
  medium_->Flush();
  uint32 notedNumber = medium_->mediaNumber;
  uint32 notedLastBlock = 0;
  // The file list gathers its writes; it is closed here so that a failure
  // to write it out fails the run before the run counts as done.
  if (filesDatabase_->IsOpen() && filesDatabase_->Close() != B_OK) {
    UpdateMediaRecord(notedNumber, notedLastBlock);
    ShowAlert(kErrorTitle, TextOf(16), AlertIcon::kStop);
    return FailJob(-1);
  }
  if (Host()->Canceled()) {
    UpdateMediaRecord(notedNumber, notedLastBlock);
    return 0;
  }
  if (verifying_) {
    status_t status = Verify(notedNumber, notedLastBlock);
    if (status != B_OK)
      return status;
  }
  UpdateMediaRecord(notedNumber, notedLastBlock);
  if (Host()->Canceled())
    return 0;
  SetCatalogBackupTime(catalog_.get(), backupTime_);
  TellDamagedDatabases(true);
  Host()->PostMessage(kStartCatalogMessage);
  return 0;
}

status_t BackupJob::Verify(uint32 notedNumber, uint32 notedLastBlock) {
  medium_->readingBack = true;
  while (!Host()->Canceled()) {
    if (Host()->Paused()) {
      snooze(kPausePoll);
      continue;
    }
    if (verifyList_.empty())
      break;
    std::unique_ptr<FileListItem> item = std::move(verifyList_.front());
    verifyList_.pop_front();
    SetName(item->path);

    if (item->mediaNumber != medium_->mediaNumber) {
      medium_->Close();
      medium_->Unmount();
      medium_->mediaNumber = item->mediaNumber;
      status_t status = medium_->OpenForRestore();
      if (status != B_OK) {
        UpdateMediaRecord(notedNumber, notedLastBlock);
        return FailJob(status);
      }
    }
    off_t before = item->offset;
    medium_->Seek(item->offset, SEEK_SET);
    StreamUUID magic;
    ssize_t got = medium_->Read(&magic, sizeof(magic));
    if (got == (ssize_t)sizeof(magic)) {
      UnByteSwapUUID(&magic);
    }
    if (got == (ssize_t)sizeof(magic) && SameUUID(magic, fileMagicHeader)) {
      BPath path(item->path);
      if (medium_->VerifyFile(&path) != B_OK) {
        ShowAlert(kVerifyErrorTitle, FillText(TextOf(113).c_str(), item->path),
                  AlertIcon::kWarning);
        CountItemError();
      }
    } else {
      ShowAlert(kVerifyErrorTitle, TextOf(134), AlertIcon::kWarning);
      CountItemError();
    }
    Host()->ItemDone(medium_->Position() - before);
  }
  return B_OK;
}

void BackupJob::UpdateMediaRecord(uint32 mediaNumber, uint32 lastBlock) {
  SetMediaMediaNumber(media_.get(), mediaNumber, lastBlock);
}
