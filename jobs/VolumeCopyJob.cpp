/*
 * Runs a volume copy on one worker thread as a fixed sequence driven by Duplicate: claim the
 * process-wide flag, prepare, copy indexes, copy entries, finish the folders, verify if asked, and
 * report an outcome. Prepare must succeed first, because the later steps use the volumes and
 * backer_ without testing them. CopyEntries collects the paths that VerifyCopies reads back. A
 * failed item is shown and counted while the copy goes on, but a volume found unmounted or a
 * failed walk ends it.
 */
#include "jobs/VolumeCopyJob.h"

#include <atomic>

#include "jobs/BackupExclusions.h"
#include "jobs/JobText.h"
#include "media/DuplicateBacker.h"
#include "platform/AppDefs.h"
#include "platform/Entry.h"
#include "platform/Errors.h"
#include "platform/FsIndex.h"
#include "platform/OS.h"
#include "platform/Path.h"
#include "platform/Volume.h"
#include "platform/VolumeWalk.h"
#include "store/GDatabase.h"

namespace {

// In microseconds: a paused job looks at the host about ten times a second, so a resume or cancel
// takes effect within roughly 0.1 s.
const bigtime_t kPausePoll = 100000;
const char kErrorTitle[] = "Error";
const char kVerifyErrorTitle[] = "Error:";

std::atomic<bool> gCopyRunning{false};

// Holds the process's one copy for as long as it lives.
class CopyClaim {
 public:
  // The exchange sets the flag and returns its old value in one atomic step, so of two claims made
  // together just one sees false and holds it.
  CopyClaim() : held_(!gCopyRunning.exchange(true)) {}
  ~CopyClaim() {
    // A refused claim leaves the flag alone; clearing it would open the way for another copy
    // beside the running one.
    if (held_) gCopyRunning.store(false);
  }
  bool Held() const { return held_; }

 private:
  bool held_;
};

bool Mounted(const std::unique_ptr<BVolume>& volume) {
  // A new BVolume is built from the device number, so the answer does not rest on the state of the
  // held object alone.
  return volume != nullptr && volume->InitCheck() == B_OK &&
         BVolume(volume->Device()).InitCheck() == B_OK;
}

}  // namespace

const char* const VolumeCopyJob::kCopyRunningText =
    "Another volume copy is running. Start this one when it has ended.";

VolumeCopyJob::VolumeCopyJob(JobHost* host, BVolume* source, BVolume* destination, bool verify,
                             const std::string& sourceName, const std::string& destinationName)
    : Job(host),
      source_(source),
      destination_(destination),
      verify_(verify),
      sourceName_(sourceName),
      destinationName_(destinationName) {}

// Called here, while the members that the worker reaches through its data pointer still exist.
VolumeCopyJob::~VolumeCopyJob() { QuitRequested(); }

bool VolumeCopyJob::CopyRunning() { return gCopyRunning.load(); }

void VolumeCopyJob::Start() { StartWorker(thread_func, "duplicate", this); }

int32 VolumeCopyJob::thread_func(void* data) {
  return static_cast<VolumeCopyJob*>(data)->Duplicate();
}

void VolumeCopyJob::SetName(const char* text) { Host()->SetLine(JobLine::kNames, text); }

void VolumeCopyJob::ShowAlert(const char* title, const std::string& text, AlertIcon icon) {
  Host()->Alert(title, text.c_str(), {TextOf(kTextOk)}, icon);
}

void VolumeCopyJob::ShowMissingVolume() {
  // The source is tested first, so when both volumes are gone the alert names the source.
  const std::string& missing = Mounted(source_) ? destinationName_ : sourceName_;
  ShowAlert(kErrorTitle, FillText(TextOf(kTextVolumeMissing).c_str(), missing.c_str()),
            AlertIcon::kStop);
}

void VolumeCopyJob::End(Outcome outcome) {
  // The outcome is set before the message is posted, so that whoever handles the quit finds it
  // settled.
  SetOutcome(outcome);
  Host()->PostMessage(B_QUIT_REQUESTED);
}

status_t VolumeCopyJob::Duplicate() {
  // The claim lasts until this function returns, by whichever path, so the flag stays set through
  // the verify pass too.
  CopyClaim claim;
  if (!claim.Held()) {
    ShowAlert(kErrorTitle, kCopyRunningText, AlertIcon::kStop);
    End(Outcome::kFailed);
    return B_BUSY;
  }
  status_t status = Prepare();
  if (status != B_OK) {
    End(Outcome::kFailed);
    return status;
  }
  SetName(TextOf(kTextStarting).c_str());
  CopyIndexes();

  status = CopyEntries();
  // Copying into the folders moved their times: they get them back, also
  // after a cancel (what was copied stays).
  FinishDirectories();
  if (status != B_OK) {
    End(Outcome::kFailed);
    return status;
  }
  // CopyEntries returns B_OK after a cancel as well, so the host has to be asked to tell the two
  // endings apart.
  if (Host()->Canceled()) {
    End(Outcome::kCanceled);
    return B_OK;
  }
  if (verify_) VerifyCopies();
  if (Host()->Canceled()) {
    End(Outcome::kCanceled);
    return B_OK;
  }
  PlayCompletionSound();
  // Item errors do not change the outcome: a run with failed files or failed verifies still ends
  // as completed, with the errors counted.
  End(Outcome::kCompleted);
  return B_OK;
}

status_t VolumeCopyJob::Prepare() {
  // A chosen volume that went away ends the copy before anything is written.
  if (!Mounted(source_) || !Mounted(destination_)) {
    ShowMissingVolume();
    return B_ENTRY_NOT_FOUND;
  }
  if (*source_ == *destination_) {
    ShowAlert(kErrorTitle, TextOf(kTextSameVolumes), AlertIcon::kStop);
    return B_BAD_VALUE;
  }
  // The copier gets a bare pointer to the destination. destination_ is declared before backer_ in
  // the class, so it is destroyed after it.
  backer_ = makeBacker_ ? makeBacker_(destination_.get())
                        : std::make_unique<DuplicateBacker>(destination_.get(), false);
  if (!backer_) return B_ERROR;
  BackupExclusions exclusions;
  exclusions.Load(swapsPath_.c_str());
  // The swap list is taken once, before the walk; swap files activated later in the run are not in
  // it.
  swapFiles_ = exclusions.SwapFiles();
  return B_OK;
}

void VolumeCopyJob::CopyIndexes() {
  // Every index of the source, with its type, before any file arrives, so
  // that copied attributes are indexed as they come. An index that cannot
  // be made is passed over (Linux file systems keep none).
  index_dir* indexes = fs_open_index_dir(source_->Device());
  if (indexes == nullptr) return;
  while (index_entry* index = fs_read_index_dir(indexes)) {
    index_info info;
    if (fs_stat_index(source_->Device(), index->name, &info) != B_OK) continue;
    if (fs_create_index(destination_->Device(), index->name, info.type, 0) != B_OK) continue;
  }
  if (fs_close_index_dir(indexes) != B_OK) return;
}

status_t VolumeCopyJob::CopyEntries() {
  // Every entry of the volume, by the walk the platform's query makes, but
  // without its test of each node: a query passes over a link whose target
  // is gone, and a copy must take it too.
  VolumeWalk walk;
  status_t status = walk.StartAtRoot(source_->Device());
  if (status != B_OK) return status;

  while (!Host()->Canceled()) {
    if (Host()->Paused()) {
      // Going back to the loop's head tests for a cancel again, so a paused copy can be canceled
      // without being resumed.
      snooze(kPausePoll);
      continue;
    }
    status = walk.Next();
    // From the walk this status means that no entries are left, so it is the normal end; other
    // failures are returned to Duplicate.
    if (status == B_ENTRY_NOT_FOUND) {
      if (verify_) Host()->SetLine(JobLine::kOperation, TextOf(kTextCurrentlyVerifying).c_str());
      return B_OK;
    }
    if (status != B_OK) return status;
    BEntry entry;
    BPath path;
    status = walk.GetEntry(&entry, false);
    if (status == B_OK) status = entry.GetPath(&path);
    if (status != B_OK) {
      ShowAlert(
          kErrorTitle,
          TextOf(kTextDuplicateError) + ": " + walk.Path() + " (" + status_string(status) + ")",
          AlertIcon::kWarning);
      CountItemError();
      continue;
    }
    SetName(path.Path());
    bool swapFile = false;
    // Whole paths are compared: a listed "/swapfile" leaves out that file but not
    // "/data/swapfile".
    for (const std::string& swap : swapFiles_) swapFile = swapFile || swap == path.Path();
    if (swapFile) continue;
    std::string copied;
    if (DuplicateFile(&entry, &copied)) {
      // Only successful copies are queued, so the verify pass does not report a failed item a
      // second time.
      if (verify_) copied_.push_back(copied);
    } else if (!Mounted(source_) || !Mounted(destination_)) {
      // Unmounted meanwhile: nothing more is written.
      ShowMissingVolume();
      return B_ENTRY_NOT_FOUND;
    }
  }
  return B_OK;
}

// Sets *path only when it returns true; a false return has already been shown and counted here.
bool VolumeCopyJob::DuplicateFile(BEntry* entry, std::string* path) {
  status_t status = backer_->BackupFile(entry);
  BPath entryPath;
  status_t pathStatus = entry->GetPath(&entryPath);
  const char* shown = pathStatus == B_OK ? entryPath.Path() : "";
  if (status == B_OK && pathStatus == B_OK) {
    *path = entryPath.Path();
    Host()->ItemDone(backer_->LastBytes());
    return true;
  }
  // A broken link gets this alert and then the general one below, but counts as one error.
  if (status == B_ENTRY_NOT_FOUND && backer_->brokenLink)
    ShowAlert(kErrorTitle, FillText(TextOf(kTextBrokenLink).c_str(), shown), AlertIcon::kWarning);
  // The item is named with the reason; the copy goes on with the next one.
  std::string reason = status_string(status != B_OK ? status : pathStatus);
  ShowAlert(kErrorTitle, TextOf(kTextDuplicateError) + ": " + shown + " (" + reason + ")",
            AlertIcon::kWarning);
  CountItemError();
  return false;
}

void VolumeCopyJob::FinishDirectories() {
  status_t status = backer_->FinishDirectories();
  if (status == B_OK) return;
  ShowAlert(kErrorTitle, TextOf(kTextDuplicateError) + " (" + status_string(status) + ")",
            AlertIcon::kWarning);
  CountItemError();
}

void VolumeCopyJob::VerifyCopies() {
  // next moves on only after the pause test, so pausing skips no copy.
  size_t next = 0;
  while (!Host()->Canceled()) {
    if (Host()->Paused()) {
      snooze(kPausePoll);
      continue;
    }
    if (next >= copied_.size()) break;
    const std::string& copied = copied_[next++];
    SetName(copied.c_str());
    BPath path(copied.c_str());
    if (backer_->VerifyFile(&path) != B_OK) {
      ShowAlert(kVerifyErrorTitle, FillText(TextOf(kTextVerifyError).c_str(), copied.c_str()),
                AlertIcon::kWarning);
      CountItemError();
    }
    // Reported for failed verifies too, with zero bytes because the sizes were already reported
    // while copying.
    Host()->ItemDone(0);
  }
}

void VolumeCopyJob::PlayCompletionSound() {
  const char* root = GDatabase::Root();
  // The sound is optional: without a settings root or the sound file the job completes silently.
  if (root == nullptr) return;
  BPath sound(root, "copy complete");
  if (sound.InitCheck() == B_OK && BEntry(sound.Path()).Exists()) Host()->PlaySound(sound.Path());
}
