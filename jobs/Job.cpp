#include "jobs/Job.h"

#include "platform/AppDefs.h"
#include "platform/OS.h"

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
