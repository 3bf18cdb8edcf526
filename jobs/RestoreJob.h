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
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "jobs/Job.h"
#include "platform/Directory.h"
#include "platform/SupportDefs.h"
#include "store/FileListItem.h"
#include "store/GFileEntry.h"

class Backer;
class GCatalog;

class RestoreJob : public Job {
 public:
  // Takes over the items. destination is the chosen folder, catalog the
  // catalog's name, event the position of the event's backup header.
  RestoreJob(JobHost* host, std::vector<FileListItem*> items, const char* destination,
             const char* catalog, const GFileEntry& event, bool verify);
  ~RestoreJob() override;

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
    mode_t permissions;
    time_t accessTime;
    time_t modificationTime;
  };

  static int32 thread_func(void* data);
  status_t Restore();
  int32 LoadCatalog();
  status_t ChangeSegment(uint32 mediaNumber);
  bool AtFileRecord();
  bool RecordIsDirectory();
  void KeepDirectoryWritable(const std::string& relative);
  void ApplyDirectoryMetadata();
  status_t VerifyRestored();
  void PlayCompletionSound();
  void SetName(const char* text);
  void ShowAlert(const std::string& text, AlertIcon icon);

  std::vector<std::unique_ptr<FileListItem>> items_;
  std::vector<std::unique_ptr<FileListItem>> restored_;
  std::string destinationPath_;
  BDirectory destination_;
  std::string catalogName_;
  GFileEntry event_;
  bool verify_ = false;

  std::unique_ptr<GCatalog> catalog_;
  std::unique_ptr<Backer> medium_;
  std::vector<std::string> mountPoints_;
  std::vector<RestoredDirectory> directories_;
};
