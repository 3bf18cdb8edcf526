// RestoreJob: the running restore of one backup event, the logic of the
// running-restore window. Its worker thread "restore" reads the chosen
// records back from the medium in medium order into the chosen folder,
// optionally verifies them, and plays the completion sound.
//
// Each file goes below the folder under its path within the volume it came
// from: the mount point of that volume (from the catalog's volume records)
// is stripped, and a path under none of them keeps its whole path. The
// medium is told the folder, so that nothing lands outside it. Directories
// stay writable for their owner while the restore fills them; their stored
// permissions and times are applied afterwards, deepest first.
//
// The run has one pool of worker threads (as many as the backup settings'
// "Compression threads" say, within their "Read-ahead MiB"): the medium
// reads ahead and inflates on it, the regular files of up to 1 MiB it has
// made and read whole are written on it (RestoreWriter) while the restore
// goes on with the next records, and the verify after the restore compares
// the records with the restored files on it. What becomes of each entry is
// told in medium order, as on one thread.
#pragma once

#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "jobs/Job.h"
#include "jobs/RestoreList.h"
#include "media/Backer.h"
#include "media/VerifyPipeline.h"
#include "platform/Directory.h"
#include "platform/SupportDefs.h"
#include "store/FileListItem.h"
#include "store/GFileEntry.h"

class CompressionPool;
class GCatalog;
class RestoreWriter;

class RestoreJob : public Job {
 public:
  // Takes over the items. destination is the chosen folder, catalog the
  // catalog's name, event the position of the event's backup header.
  RestoreJob(JobHost* host, std::vector<FileListItem*> items, const char* destination,
             const char* catalog, const GFileEntry& event, bool verify);
  // The same over a list read straight from the file list.
  RestoreJob(JobHost* host, RestoreList items, const char* destination, const char* catalog,
             const GFileEntry& event, bool verify);
  ~RestoreJob() override;

  // Paths whose entries in the event's file list are damaged (their place
  // on the medium is unknown): the run reports each as not restored.
  void SetDamagedEntries(std::vector<std::string> paths) { damagedEntries_ = std::move(paths); }

  // Restore the security.* and trusted.* attributes (file capabilities,
  // security labels) into the folder too. Without it they come back only
  // when the folder is "/", the original places; entries that lost some
  // are counted in one note at the end.
  void SetAllAttributes(bool all) { allAttributes_ = all; }

  // The worker threads of the run, over the backup settings' "Compression
  // threads" (1: none but the run's own, which reads, inflates and verifies
  // each record itself).
  void SetThreads(int32 threads) { threads_ = threads; }

  // Opens the folder and starts the worker; B_QUIT_REQUESTED when the folder
  // cannot be opened or the thread cannot be made.
  void Start() override;

  // Where a stored path goes below root, given the catalog's mount points;
  // "" when the path names no node below its volume's mount point (or is
  // not a sound absolute path).
  static std::string Destination(const std::string& root, const std::string& storedPath,
                                 const std::vector<std::string>& mountPoints);

  // The same below the folder, without a leading "/" ("home/a").
  static std::string RelativeDestination(const std::string& storedPath,
                                         const std::vector<std::string>& mountPoints);

  // Medium order: media number, then position.
  static void SortForRestore(std::vector<std::unique_ptr<FileListItem>>* items);

 private:
  struct RestoredDirectory {
    std::string relative;  // below the destination folder
    std::string shown;     // its whole path, for messages
    mode_t permissions;
    struct timespec accessTime;
    struct timespec modificationTime;
  };

  static int32 thread_func(void* data);
  status_t Restore();
  // The restore pass over items_; a status when the run had to stop.
  status_t RestoreItems();
  // One item, the medium standing at its position; failures are reported.
  status_t RestoreItem(const RestoreList::Entry& item);
  // 0, -1 when the catalog cannot be loaded (loadProblem_ may say why), or
  // kRefused when another run holds the catalog or the medium (reported).
  int32 LoadCatalog();
  static constexpr int32 kRefused = -2;
  status_t ChangeSegment(uint32 mediaNumber);
  void MeasureSegment();
  // B_OK at a file record; B_BAD_DATA when something else is there, B_ERROR
  // when the medium ends first, or the failing read's status.
  status_t CheckFileRecord();
  // The record's node kind (mode & kFileKindMask), 0 when it cannot be read.
  uint32 RecordKind();
  void KeepDirectoryWritable(const std::string& relative, const std::string& shown);
  void ApplyDirectoryMetadata();
  // The run's workers, when the settings ask for more than one.
  void MakePool();
  status_t VerifyRestored();
  // Verifies the restored `item` whose record the medium stands at, on the
  // pipeline's workers when there is one.
  void VerifyItem(const RestoreList::Entry& item, const std::string& destination,
                  VerifyPipeline* pipeline);
  // Says what a verify found, in medium order.
  void TellVerified(const VerifyPipeline::Outcome& outcome);
  // The outcomes the pipeline has (all: every one, waiting for them).
  void TellVerifiedAhead(VerifyPipeline* pipeline, bool all);
  // Hands the pipeline's outcomes to TellVerified.
  VerifyPipeline::Teller VerifiedTeller();
  void PlayCompletionSound();
  void SetName(const char* text);
  void ShowAlert(const std::string& text, AlertIcon icon);

  // Reporting: one alert per entry that is not restored, one for a run that
  // cannot go on, and the count once at the end.
  void ReportEntry(const std::string& text);
  static std::string NoRecordText(const std::string& path, status_t status);
  // What the medium (or the restore writer) said of a node it could not
  // restore whole.
  struct FailureFacts {
    bool mediumFailed = false;
    bool attributesMissing = false;
    Backer::PartialFile partialFile = Backer::kNoPartial;
  };
  FailureFacts MediumFacts() const;
  std::string RestoreFailureText(const RestoreList::Entry& item, const std::string& path,
                                 uint32 kind, status_t status, const FailureFacts& facts);
  // An item restored (or handed to the writer), whose outcome is told in
  // medium order.
  struct ToTell {
    size_t index = 0;
    bool handedOver = false;  // its outcome is the writer's
    off_t bytes = 0;          // of the medium read for it
  };
  void Done(const ToTell& item);
  // Tells the oldest outcome: false, with `wait` unset, when the writer has
  // not written its file yet.
  bool TellOldest(bool wait);
  // Tells the outcomes due: every pending one when `all` (waiting for the
  // writer), else those there already.
  void TellRestored(bool all);
  // Tells outcomes until the writer has room for another file.
  void MakeRoom();
  // ReportEntry after telling every earlier outcome.
  void ReportInOrder(const std::string& text);
  // left: the items after `item` that will not be tried.
  void StopRun(const std::string& why, const RestoreList::Entry& item, size_t left);
  // `item` and the items from `next` on the same segment lie past its end;
  // returns the index of the first item beyond them.
  size_t SkipPastSegmentEnd(const RestoreList::Entry& item, size_t next);
  void ReportFailureCount();
  void ReportLeftOutAttributes();

  RestoreList items_;  // in medium order once the run starts; restored ones marked
  std::string destinationPath_;
  BDirectory destination_;
  std::string catalogName_;
  GFileEntry event_;
  bool verify_ = false;

  std::unique_ptr<GCatalog> catalog_;
  int32 threads_ = 0;  // 0: as the settings say
  size_t budget_ = 0;  // of the read-ahead and the verify's records held
  // Before the medium: it outlives the medium's read-ahead on it.
  std::unique_ptr<CompressionPool> pool_;
  std::unique_ptr<Backer> medium_;
  // After the pool and the medium: it goes first, every file handed to it
  // written by then.
  std::unique_ptr<RestoreWriter> writer_;
  std::deque<ToTell> toTell_;
  std::vector<std::string> mountPoints_;
  std::vector<RestoredDirectory> directories_;
  std::string loadProblem_;  // why LoadCatalog failed, when it can say
  off_t segmentEnd_ = -1;    // end of the open piece; -1 unknown
  bool mediumGone_ = false;  // the medium cannot be read any more
  int32 restoreFailures_ = 0;
  std::vector<std::string> damagedEntries_;
  bool allAttributes_ = false;
  int32 attributesLeftOut_ = 0;  // entries whose guarded attributes were left out
};
