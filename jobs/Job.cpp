#include "jobs/Job.h"

#include <vector>

#include "jobs/JobText.h"

#include "platform/AppDefs.h"
#include "platform/OS.h"
#include "store/DamageNotice.h"
#include "store/GDatabase.h"

void Job::QuitRequested() {
  host_->Cancel();
  WaitForWorker();
  if (GetOutcome() == Outcome::kRunning)
    SetOutcome(Outcome::kCanceled);
}

void Job::StartWorker(int32 (*entry)(void*), const char* name, void* data) {
  worker_ = spawn_thread(entry, name, B_NORMAL_PRIORITY, data);
  if (worker_ < 0 || resume_thread(worker_) != B_OK) {
    worker_ = -1;
    SetOutcome(Outcome::kFailed);
    host_->PostMessage(B_QUIT_REQUESTED);
  }
}

void Job::WaitForWorker() {
  if (worker_ < 0)
    return;
  status_t ignored;
  wait_for_thread(worker_, &ignored);
  worker_ = -1;
}

int32 Job::TellDamagedDatabases(bool setAside, bool countAsErrors) {
  std::vector<DamageNotice> notices = DamageNotice::TakeOnePerDatabase();
  for (DamageNotice& notice : notices) {
    // A failed rename leaves the file where it is; it is still never written.
    if (setAside && notice.movedAs.empty() &&
        GDatabase::SetAside(notice.name.c_str(), &notice.movedAs) != B_OK)
      notice.movedAs.clear();
    host_->Alert("Error", notice.Text().c_str(), {TextOf(14)}, AlertIcon::kStop);
    if (countAsErrors)
      CountItemError();
  }
  return int32(notices.size());
}
