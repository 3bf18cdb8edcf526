// BackupJob: a backup job of one or more catalogs, one after the other, each
// onto its own medium; the logic of the running-backup window. The window's
// thread hands it the job's messages; for each catalog it starts one worker
// thread "backup", which loads the catalog, appends a backup set to the
// medium, records the run as an event with its file list, verifies what it
// wrote when the catalog asks for it, and keeps the medium's position and
// the run's start time for the next run.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "jobs/BackupExclusions.h"
#include "jobs/Job.h"
#include "platform/EntryRef.h"
#include "platform/SupportDefs.h"
#include "store/FileListItem.h"
#include "store/GFileEntry.h"

class BEntry;
class BMessage;
class BQuery;
class BVolume;
class Backer;
class GCatalog;
class GDatabase;
class GMedia;
class GQuery;
class SelectorListItem;
class UnfinishedEvents;

class BackupJob : public Job {
 public:
  // The job message 'bBkn' (taken over). remote: it came from another
  // program, so nobody is there to insert the first medium.
  BackupJob(JobHost* host, BMessage* message, bool remote);
  ~BackupJob() override;

  // Reads "reset" and "catalog" (or the default catalog), takes the backup
  // time and posts kStartCatalogMessage; without any catalog name it shows
  // the alert and posts B_QUIT_REQUESTED.
  void Start() override;
  // kStartCatalogMessage: the next catalog, or the end of the job.
  void MessageReceived(uint32 what) override;
  // Sets the cancel flag and waits for the worker.

  // Cuts names at every comma; each non-empty piece, spaces kept, is one
  // catalog name. B_NO_MEMORY for a null string.
  static status_t BuildCatalogList(const char* names, std::deque<std::string>* list);

  // The job's one backup time (seconds since 1970), taken in Start from the
  // job's clock: a second that no earlier run of the job's catalogs holds.
  int32 BackupTime() const { return backupTime_; }

  // The exclusions the job applies (loaded from the system when the job is
  // made).
  BackupExclusions& Exclusions() { return exclusions_; }

  // Makes the catalogs' media instead of MakeBacker, for media that
  // misbehave on purpose.
  void SetMediumMaker(std::function<Backer*(GMedia*)> maker) { makeMedium_ = std::move(maker); }

 private:
  void StartACatalog();
  // The catalog's events database and this run's file list, named by the
  // catalog and the backup time.
  void NameRunRecords();
  void FreeCatalogState();
  void PlayCompletionSound();
  static int32 thread_func(void* data);
  int32 UnusedBackupTime();
  static bool TimeTaken(const std::string& catalog, int32 time);

  // The worker.
  status_t Backup();
  // Waits for the catalog's lock (a refusal is reported).
  status_t LockCatalogForRun();
  int32 LoadCatalog();
  // Makes the medium and waits for its lock, then reads the media record
  // again (a refusal or a missing medium is reported).
  status_t TakeMedium();
  status_t CheckFirstVolume();
  void DeleteDatabasesIfFresh();
  // Opens the catalog's events database once and closes it again before the
  // repair and the medium: a damaged one (moved aside) fails the run with
  // its alert, nothing written anywhere.
  [[nodiscard]] status_t CheckEventsDatabase();
  int32 OpenMedium();
  status_t SettleUnfinishedEvents();
  status_t WriteHeader();
  status_t WriteToMedium(const void* data, size_t size);
  bool MakeSearches();
  status_t PrepareVolume(bool first, bool* skipped);
  status_t AdvanceVolume(bool* done);
  status_t OpenRecords();
  status_t CloseFileList();
  void SettleFileList();
  void KillAfterRecordsForTest();
  status_t NextEntry(BEntry* entry);
  bool BackupFileP(BEntry* entry);
  status_t BackupFile(BEntry* entry, FileListItem** item, bool* fatal);
  status_t RollBack(off_t position, uint32 mediaNumber);
  status_t RollBackAfterFault(off_t position, uint32 mediaNumber);
  status_t ForgetLostRecords(off_t logicalEnd);
  status_t Finish();
  status_t Verify(uint32 notedNumber, uint32 notedLastBlock);
  status_t UpdateMediaRecord(uint32 mediaNumber, uint32 lastBlock);

  // What the worker shows.
  void SetName(const char* text);
  void ShowAlert(const char* title, const std::string& text, AlertIcon icon);
  status_t FailJob(status_t status);
  // The medium failed: the alert says how and what this run wrote before.
  status_t FailMedium(status_t status);
  // A tape medium, and the block its recorded data ends at (0 otherwise).
  bool IsTapeMedium() const;
  uint32 MediumLastBlock() const;
  std::string MediumFailureText(status_t status) const;

  // Job-wide.
  std::unique_ptr<BMessage> message_;
  std::deque<std::string> names_;
  int32 backupTime_ = 0;
  bool reset_ = false;
  bool remote_ = false;
  bool jobResetSeen_ = false;
  bool catalogRan_ = false;
  BackupExclusions exclusions_;
  std::function<Backer*(GMedia*)> makeMedium_;

  // Per catalog.
  std::string catalogName_;
  std::unique_ptr<GCatalog> catalog_;
  std::unique_ptr<SelectorListItem> selector_;
  std::unique_ptr<GMedia> media_;
  int32 cutoff_ = 0;
  std::unique_ptr<BQuery> query_;
  std::unique_ptr<GQuery> gquery_;
  bool fromQuery_ = false;
  std::string filesName_;
  std::unique_ptr<GDatabase> eventsDatabase_;
  std::unique_ptr<GDatabase> filesDatabase_;
  // The catalog's marks of unfinished runs, their lock held shared while
  // the catalog runs; marked_: this run's event carries a mark.
  std::unique_ptr<UnfinishedEvents> marks_;
  bool marked_ = false;
  entry_ref filesRef_;
  bool haveFilesRef_ = false;
  entry_ref mediumRef_;
  bool haveMediumRef_ = false;
  int32 volumeIndex_ = 0;
  std::unique_ptr<BVolume> volume_;
  std::string volumeMount_;
  std::unique_ptr<Backer> medium_;
  GFileEntry eventPosition_;
  int64 filesWritten_ = 0;  // records this run wrote, and their bytes
  int64 bytesWritten_ = 0;
  bool verifying_ = false;
  int64 killAfterRecords_ = -1;  // a test's kill point, -1 for none
  std::deque<std::unique_ptr<FileListItem>> verifyList_;
};
