/*
 * Turns a job message into a running backup and reports how it ended. The constructor takes the
 * message over, has the stored maker build a job and starts it. When the job ends, JobEnded puts
 * its outcome into words and shows them in a window or, if the message came from another program,
 * sends them as a desktop notice. One maker serves all windows of this class, so SetJobMaker has
 * to run before a window is built.
 */
#include "app/ui/RunBackupWindow.h"

#include "app/kit/DesktopNotice.h"
#include "app/ui/RunResultWindow.h"
#include "jobs/BackupJob.h"

#include "app/ui/VeskApplication.h"
#include "platform/AppDefs.h"

namespace {

// The static is built on the first call, so a maker can be set even while other globals are still
// being initialised.
RunBackupWindow::job_maker& Maker() {
  static RunBackupWindow::job_maker maker;
  return maker;
}

}  // namespace

const JobWindow::Look RunBackupWindow::kLook = {
    "RunBackupWindow",
    kTextBackupRunning,
    "RunBackupView",
    kTextCurrentlyBackingUp,
    true,
    true,
    true,
};

void RunBackupWindow::SetJobMaker(job_maker maker) { Maker() = std::move(maker); }

RunBackupWindow::RunBackupWindow(BRect frame, BMessage* message) : JobWindow(frame, kLook) {
  std::unique_ptr<BMessage> owned(message);
  // Read before the message is moved into the maker below; after the move, owned is null here.
  bool remote = owned != nullptr && owned->IsSourceRemote();
  remote_ = remote;
  if (!Maker() || owned == nullptr) {
    // Nothing can run: the window closes again at once.
    PostMessage(B_QUIT_REQUESTED);
    return;
  }
  std::unique_ptr<Job> job = Maker()(Host(), std::move(owned), remote);
  if (job == nullptr) {
    PostMessage(B_QUIT_REQUESTED);
    return;
  }
  StartJob(std::move(job));
}

// Gives the message away: the window's constructor owns it from here, so the caller must not
// delete it.
void RunBackup(BMessage* message) {
  RunBackupWindow* window = new RunBackupWindow(BRect(80, 60, 380, 180), message);
  window->Show();
}

std::string RunBackupWindow::NoticeTitle(const Job& job) {
  switch (job.GetOutcome()) {
    case Job::Outcome::kCompleted:
      return job.ItemErrors() == 0 ? "Backup finished" : "Backup finished with errors";
    case Job::Outcome::kCanceled:
      return "Backup cancelled";
    // Any outcome other than completed or cancelled is reported as a failure, including one added
    // to the enum later.
    default:
      return "Backup failed";
  }
}

std::string RunBackupWindow::NoticeText(const Job& job) {
  // For a job of another kind the cast gives null and the text stays empty, which keeps JobEnded
  // from opening a result window.
  const BackupJob* backup = dynamic_cast<const BackupJob*>(&job);
  std::string text;
  if (backup == nullptr) return text;
  for (const BackupJob::RunSummary& run : backup->Summaries()) {
    const RunFacts& facts = run.facts;
    if (!text.empty()) text += "\n";
    text += run.catalog + ": " + facts.KindText() + " backup " + facts.EndingText() + ", " +
            std::to_string(facts.files) + " files, " + std::to_string(facts.bytes) +
            " bytes written; the medium holds " + std::to_string(facts.mediumSize) + " bytes; " +
            std::to_string(facts.warnings) + " warnings, " + std::to_string(facts.errors) +
            " errors, " + std::to_string(facts.elapsed) + " s; event " + run.event;
  }
  return text;
}

void RunBackupWindow::JobEnded() {
  if (GetJob() == nullptr) return;
  if (!remote_) {
    // The user is there: a short window tells what the runs did.
    std::string text = NoticeText(*GetJob());
    if (!text.empty()) (new RunResultWindow(NoticeTitle(*GetJob()), text))->Show();
    return;
  }
  // Without a session bus or a notification service the notice is lost
  // quietly: the log and the events tell the same.
  (void)DesktopNotice::Send(NoticeTitle(*GetJob()), NoticeText(*GetJob()));
}
