// BackupJob: a backup job of one or more catalogs, one after the other, each
// onto its own medium; the logic of the running-backup window. The window's
// thread hands it the job's messages; for each catalog it starts one worker
// thread "backup", which loads the catalog, appends a backup set to the
// medium, records the run as an event with its file list, verifies what it
// wrote when the catalog asks for it, and keeps the medium's position and
// the run's start time for the next run.
// Threads: as Job; the summaries are locked, since the front end may read them
// while a run adds to them.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/BackupExclusions.h"
#include "jobs/Job.h"
#include "media/VerifyPipeline.h"
#include "platform/EntryRef.h"
#include "platform/SupportDefs.h"
#include "store/FileListItem.h"
#include "store/GFileEntry.h"
#include "store/RunFacts.h"

class BEntry;
class BMessage;
class BQuery;
class BVolume;
class Backer;
class GCatalog;
class GDatabase;
class GMedia;
class GQuery;
class RecordPipeline;
struct PreparedRecord;
class SelectorListItem;
class UnfinishedEvents;

class BackupJob : public Job {
 public:
  // The job message kBackupJobMessage (taken over). remote: it came from another
  // program, so nobody is there to insert the first medium.
  BackupJob(JobHost* host, BMessage* message, bool remote);
  ~BackupJob() override;

  // Reads the fields of BackupJobMessage.h (or the default catalog), takes the backup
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

  // How many backups of the catalog its events database holds: what a full
  // run that starts the medium fresh replaces.
  static int32 EarlierBackups(const std::string& catalog);
  // The question asked before a full run starts the catalog's medium fresh.
  static std::string FreshStartQuestion(const std::string& catalog, int32 earlierBackups);

  // A dry run: the job walks the catalogs' volumes as a run would and hands
  // every entry it would back up to `taken` (catalog, path), and writes
  // nothing: no medium is opened, no record or lock file is made.
  using DryRunListener = std::function<void(const std::string& catalog, const std::string& path)>;
  void SetDryRun(DryRunListener taken) { dryRun_ = std::move(taken); }

  // What one catalog's run did, for the summary at the job's end.
  struct RunSummary {
    std::string catalog;
    std::string event;  // the event's file-list name
    RunFacts facts;
  };
  // The runs of the job that wrote an event (and kept it), in order.
  std::vector<RunSummary> Summaries() const;

  // The threads the runs compress on, over the backup settings' "Compression
  // threads" (1: none but the run's own, each entry written as walked).
  void SetCompressionThreads(int32 threads) { threads_ = threads; }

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
  // A full run on a medium that writes its new set beside the old one: the
  // catalog's old events and file lists stay until the run has finished.
  status_t OpenFreshEvents();
  // The run has finished: the new set replaces the medium, and the new
  // events database the old one, whose file lists go.
  status_t CommitFresh();
  // The run did not finish: its new set, events and file list go, and the
  // medium and the catalog's records stay as they were.
  void DiscardFresh();
  // What a full run that did not finish (killed) left of its events and
  // file list goes before the next run of the catalog.
  void RemoveLeftoverFreshRecords();
  bool FreshUncommitted() const { return freshBeside_ && !freshCommitted_; }
  int32 OpenMedium();
  status_t SettleUnfinishedEvents();
  status_t WriteHeader();
  status_t WriteToMedium(const void* data, size_t size);
  bool MakeSearches();
  status_t PrepareVolume(bool first, bool* skipped);
  status_t AdvanceVolume(bool* done);
  status_t OpenRecords();
  // The dry run's walk over the volumes, after the first is prepared.
  status_t DryRun(bool skipped);
  status_t CloseFileList();
  void SettleFileList();
  void KillAfterRecordsForTest();
  // The worker's last act after the file list: the run's facts are stored
  // beside its event and kept for the summary.
  void RecordRunFacts(status_t status);
  // Tells the host what the catalog's latest finished run of the same kind
  // (else of any kind) wrote, as this run's expected counts.
  void ExpectPreviousCounts();
  status_t NextEntry(BEntry* entry);
  // Names each directory whose entries the walk could not read.
  void NameLostDirectories();
  bool BackupFileP(BEntry* entry);
  status_t BackupFile(BEntry* entry, FileListItem** item, bool* fatal);
  // Records one entry (BackupFile) and keeps its item for the verify:
  // 0, or the medium's fault that ends the run.
  status_t WriteEntry(BEntry* entry);
  // The read-ahead, when the settings and the medium allow one.
  std::unique_ptr<RecordPipeline> MakePipeline();
  // The oldest prepared record, or every one, written as WriteEntry does.
  status_t WriteOldestPrepared();
  status_t WriteAllPrepared();
  status_t RollBack(off_t position, uint32 mediaNumber);
  status_t RollBackAfterFault(off_t position, uint32 mediaNumber);
  status_t ForgetLostRecords(off_t logicalEnd);
  status_t Finish();
  void NoteTimesOutOfRange();
  status_t Verify(uint32 notedNumber, uint32 notedLastBlock);
  // The worker threads and read-ahead budget the settings give a run.
  int32 RunThreads() const;
  size_t ReadAheadBudget() const;
  // The verify pass's workers, when the settings and the medium allow them.
  std::unique_ptr<VerifyPipeline> MakeVerifyPipeline();
  // Verifies the record of `item`: here and now without a pipeline, else on
  // its workers, which read it themselves when `next` (the item after it in
  // the list, if any) tells where it ends.
  void VerifyItem(const FileListItem& item, const FileListItem* next, VerifyPipeline* pipeline);
  // Says what a verify found, in the order the records lie.
  void TellVerified(const VerifyPipeline::Outcome& outcome);
  // Tells the outcomes the workers have done (every one with `all`).
  void TellVerifiedAhead(VerifyPipeline* pipeline, bool all);
  // Hands the pipeline's outcomes to TellVerified.
  VerifyPipeline::Teller VerifiedTeller();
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
  // This catalog's run starts its medium fresh beside the old one, and
  // whether it has replaced the old one yet.
  bool freshBeside_ = false;
  bool freshCommitted_ = false;
  entry_ref oldMediumRef_;
  bool haveOldMediumRef_ = false;
  bool catalogRan_ = false;
  BackupExclusions exclusions_;
  std::function<Backer*(GMedia*)> makeMedium_;
  DryRunListener dryRun_;
  int32 threads_ = 0;  // 0: as the settings say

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
  RecordPipeline* pipeline_ = nullptr;  // the run's read-ahead, while it walks
  PreparedRecord* prepared_ = nullptr;  // the record BackupFile writes, if made ahead
  GFileEntry eventPosition_;
  int64 filesWritten_ = 0;  // records this run wrote, and their bytes
  int64 bytesWritten_ = 0;
  bool verifying_ = false;
  int64 killAfterRecords_ = -1;
  int32 runStart_ = 0;         // the job clock when the catalog's run began
  int32 runWarnings_ = 0;      // warning alerts of this catalog's run
  int32 runErrorsBefore_ = 0;  // the job's item errors when it began
  bool eventWritten_ = false;
  mutable std::mutex summariesLock_;
  std::vector<RunSummary> summaries_;  // a test's kill point, -1 for none
  std::deque<std::unique_ptr<FileListItem>> verifyList_;
};
