/*
 * Holds what jobs share: starting and ending the worker thread, waiting for locks that other runs
 * hold, and telling the user about refusals and damaged databases. LockCatalog and LockMedium both
 * go through TakeLock, and a status they return can be passed to RefuseRun, which ends the job.
 * The outcome is set before the host is asked to close, because QuitRequested turns an outcome
 * still at kRunning into kCanceled.
 */
#include "jobs/Job.h"

#include <vector>

#include "jobs/JobText.h"
#include "media/Backer.h"
#include "platform/AppDefs.h"
#include "platform/Errors.h"
#include "platform/OS.h"
#include "platform/Path.h"
#include "platform/StorageDefs.h"
#include "store/DamageNotice.h"
#include "store/DatabaseNames.h"
#include "store/GDatabase.h"

namespace {

// How long a waiting run pauses between two tries of a lock (microseconds).
const bigtime_t kLockPoll = 100000;

}  // namespace

void Job::QuitRequested() {
  // The flag is set before the wait, or a worker that runs on until cancelled would never be
  // joined. The outcome is looked at last, so one the worker set itself is kept.
  host_->Cancel();
  WaitForWorker();
  if (GetOutcome() == Outcome::kRunning) SetOutcome(Outcome::kCanceled);
}

void Job::StartWorker(int32 (*entry)(void*), const char* name, void* data) {
  worker_ = spawn_thread(entry, name, B_NORMAL_PRIORITY, data);
  // spawn_thread leaves the thread suspended until resume_thread. On failure worker_ goes back to
  // -1, so WaitForWorker does not wait for a thread that never ran.
  if (worker_ < 0 || resume_thread(worker_) != B_OK) {
    worker_ = -1;
    SetOutcome(Outcome::kFailed);
    host_->PostMessage(B_QUIT_REQUESTED);
  }
}

void Job::WaitForWorker() {
  if (worker_ < 0) return;
  status_t ignored;
  wait_for_thread(worker_, &ignored);
  worker_ = -1;
}

status_t Job::TakeLock(const std::function<status_t()>& tryLock, const std::string& waiting) {
  bool shown = false;
  for (;;) {
    // The lock is tried before the cancel flag is looked at, so a free lock is taken even when the
    // flag is already set.
    status_t status = tryLock();
    if (status != B_BUSY || !waitsForLocks_) return status;
    if (host_->Canceled()) return B_CANCELED;
    if (!shown) {
      host_->ShowWaiting(waiting.c_str());
      shown = true;
    }
    clock_->Pause(kLockPoll);
    // Looked at again after the pause, so that a cancel during it is not followed by another try.
    if (host_->Canceled()) return B_CANCELED;
  }
}

status_t Job::LockCatalog(const std::string& catalog, bool exclusive) {
  char lockName[B_FILE_NAME_LENGTH];
  status_t status = MakeLockName(lockName, catalog.c_str());
  if (status != B_OK) return status;
  const char* root = GDatabase::Root();
  if (root == nullptr) return B_NO_INIT;
  BPath lockPath(root, lockName);
  if (lockPath.InitCheck() != B_OK) return lockPath.InitCheck();
  std::string path = lockPath.Path();
  return TakeLock(
      [this, path, exclusive] { return catalogLock_.TryLock(path.c_str(), exclusive, true); },
      "Waiting for another run of " + catalog + " to end\u2026");
}

status_t Job::LockMedium(Backer* medium, const std::string& location, bool exclusive,
                         bool makeMissing) {
  return TakeLock(
      [medium, exclusive, makeMissing] { return medium->LockMedium(exclusive, makeMissing); },
      "Waiting for another run to finish with the medium " + location + "\u2026");
}

status_t Job::RefuseRun(const std::string& what, status_t status) {
  std::string text = what;
  if (status == B_BUSY)
    text += " is in use by another run; this run did not start.";
  else if (status == B_CANCELED)
    text += " is in use by another run; this run was cancelled while it waited and did not start.";
  else
    text += std::string(" cannot be locked for this run (") + status_string(status) +
            "); this run did not start.";
  host_->Alert("Error", text.c_str(), {TextOf(kTextOk)}, AlertIcon::kStop);
  // B_BUSY, which comes from a job that does not wait, counts as failed; only B_CANCELED counts as
  // cancelled.
  SetOutcome(status == B_CANCELED ? Outcome::kCanceled : Outcome::kFailed);
  host_->PostMessage(B_QUIT_REQUESTED);
  return status;
}

int32 Job::TellDamagedDatabases(bool setAside, bool countAsErrors) {
  std::vector<DamageNotice> notices = DamageNotice::TakeOnePerDatabase();
  // An empty movedAs means the file is still in place. The notice is changed before Text() is
  // called, so the alert is worded from the new state.
  for (DamageNotice& notice : notices) {
    // A failed rename leaves the file where it is; it is still never written.
    if (setAside && notice.movedAs.empty() &&
        GDatabase::SetAside(notice.name.c_str(), &notice.movedAs) != B_OK)
      notice.movedAs.clear();
    host_->Alert("Error", notice.Text().c_str(), {TextOf(kTextOk)}, AlertIcon::kStop);
    if (countAsErrors) CountItemError();
  }
  return int32(notices.size());
}
