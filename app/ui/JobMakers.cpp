/*
 * Gives the running-job windows the functions that build their jobs. The makers set by
 * InstallJobMakers get their data as arguments when a job is wanted, while RunRestore opens its
 * window with a maker that carries the files, destination and switches itself.
 */
#include "app/ui/JobMakers.h"

#include <cstdlib>
#include <string>

#include "app/ui/RebuildWindow.h"
#include "app/ui/RunBackupWindow.h"
#include "app/ui/RunDRWindow.h"
#include "app/ui/RunDVWindow.h"
#include "app/ui/RunRestoreWindow.h"
#include "jobs/BackupJob.h"
#include "jobs/DiskDuplicateJob.h"
#include "jobs/RebuildJob.h"
#include "jobs/RestoreJob.h"
#include "jobs/VolumeCopyJob.h"
#include "platform/Path.h"
#include "store/FileListItem.h"
#include "store/GFileEntry.h"

void InstallJobMakers() {
  // The makers are set on the window classes, not on single windows, so they must be in place
  // before a window asks for its job.
  RunBackupWindow::SetJobMaker(
      [](JobHost* host, std::unique_ptr<BMessage> message, bool remote) -> std::unique_ptr<Job> {
        // The message's ownership passes to the job here.
        return std::make_unique<BackupJob>(host, message.release(), remote);
      });
  RebuildWindow::SetJobMaker([](JobHost* host, const char* media) -> std::unique_ptr<Job> {
    return std::make_unique<RebuildJob>(host, media);
  });
  RunDVWindow::SetJobMaker([](JobHost* host, BVolume* source, BVolume* destination, bool verify,
                              const std::string& sourceName,
                              const std::string& destinationName) -> std::unique_ptr<Job> {
    return std::make_unique<VolumeCopyJob>(host, source, destination, verify, sourceName,
                                           destinationName);
  });
  RunDRWindow::SetJobMaker([](JobHost* host, const std::string& device) -> std::unique_ptr<Job> {
    return std::make_unique<DiskDuplicateJob>(host, device);
  });
}

void RunRestore(std::vector<FileListItem*> items, const entry_ref* folder, char* catalog,
                const GFileEntry& event, bool verify, bool allAttributes) {
  // Stays empty without a folder, or when the folder's path cannot be found.
  std::string destination;
  if (folder != nullptr) {
    BPath path(folder);
    if (path.InitCheck() == B_OK) destination = path.Path();
  }
  std::string catalogName = catalog != nullptr ? catalog : "";
  // The name has been copied, so the caller's string ends here; freeing null does nothing.
  free(catalog);
  GFileEntry position = event;
  // Everything is captured by value because the maker may run after this function has returned. It
  // moves the file list into the job, so it must be mutable and can supply the list only once.
  auto maker = [items, destination, catalogName, position, verify,
                allAttributes](JobHost* host) mutable {
    auto job = std::make_unique<RestoreJob>(host, std::move(items), destination.c_str(),
                                            catalogName.c_str(), position, verify);
    // Set before the window gets the job, and so before it can be run.
    job->SetAllAttributes(allAttributes);
    return std::unique_ptr<Job>(std::move(job));
  };
  RunRestoreWindow* window = new RunRestoreWindow(BRect(80, 60, 380, 180), maker);
  window->Show();
}
