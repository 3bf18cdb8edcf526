#include "daemon/VeskDaemon.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "daemon/DaemonJobHost.h"
#include "daemon/StoreSchedule.h"
#include "daemon/WaitingThread.h"
#include "jobs/BackupJob.h"
#include "jobs/BackupJobMessage.h"
#include "jobs/SettingsFolder.h"
#include "platform/AppSocketPath.h"
#include "platform/Directory.h"
#include "platform/FindDirectory.h"
#include "platform/Message.h"
#include "platform/Messenger.h"
#include "platform/OS.h"
#include "platform/QuitSignals.h"
#include "platform/Roster.h"
#include "settings/GPreferences.h"
#include "settings/StringTable.h"

namespace {

// The daemon the store watcher may still reach: the watcher belongs to the
// global store and can outlive the daemon by a little.
std::mutex sLiveDaemonLock;
VeskDaemon* sLiveDaemon = nullptr;

// A hundred years, far more than any test needs.
constexpr long long kLargestClockShift = 100LL * 366 * 24 * 3600;

int64 ClockShiftForTests() {
  const char* text = getenv(VeskDaemon::kClockShiftVariable);
  if (text == nullptr || text[0] == '\0') return 0;
  errno = 0;
  char* end = nullptr;
  long long seconds = strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || seconds > kLargestClockShift ||
      seconds < -kLargestClockShift)
    return 0;
  return seconds;
}

}  // namespace

VeskDaemon::VeskDaemon() : BApplication(kSignature) {
  // The same rule that placed the socket, asked again for its words.
  std::string runtimeFolder;
  if (get_app_socket_directory(&runtimeFolder, &runtimeNotice_) != B_OK && runtimeNotice_.empty())
    runtimeNotice_ = "The runtime folder cannot be used.";
  if (!Serves()) return;
  settingsStatus_ = BindSettings();
  LogMessage("Server Started.");
  if (!runtimeNotice_.empty()) LogMessage(runtimeNotice_.c_str());

  schedule_ = std::make_unique<StoreSchedule>(&gDaemonSettings);
  scheduler_ = std::make_unique<DaemonScheduler>(schedule_.get(), &log_, WaitingFunc, this);
  scheduler_->SetSpawnFailureHandler(SpawnFailed);
  scheduler_->SetClockShift(ClockShiftForTests());

  std::lock_guard<std::mutex> guard(sLiveDaemonLock);
  sLiveDaemon = this;
}

VeskDaemon::~VeskDaemon() {
  {
    std::lock_guard<std::mutex> guard(sLiveDaemonLock);
    if (sLiveDaemon == this) sLiveDaemon = nullptr;
  }
  // No message is handled while the daemon goes.
  Quit();
  pause_.reset();
  if (scheduler_) {
    // A backup the daemon runs itself (no display) is cancelled, as a
    // console run is on a termination signal, so that stopping never waits
    // for a whole backup.
    ConsoleHost::Interrupt();
    StopWaitingThread();
    // Waits for a thread that is starting a backup: it still logs.
    scheduler_.reset();
  }
  if (Serves()) LogMessage("Server Stopped.");
}

status_t VeskDaemon::BindSettings() {
  BPath settings;
  // The user settings directory is made (mode 0700, with every missing
  // folder above it) when a new account has none yet, as the XDG rules ask.
  status_t status = find_directory(B_USER_SETTINGS_DIRECTORY, &settings, true);
  if (settings.InitCheck() == B_OK) settingsPath_ = settings.Path();
  if (status != B_OK) return status;
  BPath folder = settings;
  status = folder.Append(kSettingsFolderName);
  if (status != B_OK) return status;
  settingsPath_ = folder.Path();
  BDirectory settingsDirectory(settings.Path());
  status = settingsDirectory.InitCheck();
  if (status == B_OK && !settingsDirectory.Contains(kSettingsFolderName))
    status = settingsDirectory.CreateDirectory(kSettingsFolderName, nullptr);
  logPath_ = folder;
  logPath_.Append(DaemonLog::kLogName);
  log_.SetFolder(folder.Path());
  if (status != B_OK) return status;
  settingsPath_ = std::string(folder.Path()) + "/" + gDaemonSettings.Name();
  return gDaemonSettings.Init(folder);
}

void VeskDaemon::ReadyToRun() {
  if (!scheduler_) return;
  // Stopped by systemd or at logout, the daemon ends as on a quit request.
  quit_on_termination_signals(this);
  gDaemonSettings.MonitorForChanges(ListenDaemonCallback, this);
  StartWaitingThread();
}

void VeskDaemon::MessageReceived(BMessage* message) {
  switch (message->what) {
    case kRunOver:
      // Only the daemon's own waiting thread ends a run.
      if (!message->IsSourceRemote()) BeginPause();
      return;
    case kPauseOver:
      if (!message->IsSourceRemote() && pause_) {
        pause_.reset();
        StartWaitingThread();
      }
      return;
    case kSettingsChanged:
      // During a run and the pause after it the change waits: the end of the
      // pause computes the wait from the settings then.
      if (!message->IsSourceRemote() && !pause_ && scheduler_) scheduler_->Reschedule();
      return;
    default:
      BApplication::MessageReceived(message);
  }
}

void VeskDaemon::StartWaitingThread() {
  if (scheduler_) scheduler_->StartWaitingThread();
}

void VeskDaemon::StopWaitingThread() {
  if (scheduler_) scheduler_->StopWaitingThread();
}

void VeskDaemon::ListenDaemonCallback(void* cookie) {
  if (cookie == nullptr) return;
  std::lock_guard<std::mutex> guard(sLiveDaemonLock);
  if (cookie == sLiveDaemon) sLiveDaemon->PostMessage(kSettingsChanged);
}

void VeskDaemon::WaitingFunc(void* cookie) {
  VeskDaemon* daemon = static_cast<VeskDaemon*>(cookie);
  daemon->StartBackup();
  daemon->PostMessage(kRunOver);
}

bool VeskDaemon::HasDisplay() {
  const char* x11 = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

void VeskDaemon::StartBackup() {
  if (!be_roster->IsRunning(kVeskSignature)) {
    if (!HasDisplay()) {
      LogMessage("No display to start the UI on: backing up without it.");
      RunHeadless();
      return;
    }
    status_t launched = be_roster->Launch(kVeskSignature);
    // Started by someone else meanwhile: it takes the job all the same.
    if (launched != B_OK && launched != B_ALREADY_RUNNING) {
      LogMessage("Couldn't launch the UI: backing up without it.");
      RunHeadless();
      return;
    }
  }
  BMessenger vesk(kVeskSignature);
  if (!vesk.IsValid()) return;
  BMessage job(kBackupJobMessage);
  BMessage reply;
  if (vesk.SendMessage(&job, &reply) == B_OK && reply.what == kBackupJobAccepted)
    LogMessage("Backup successfully started.");
}

// The default catalog's backup, through the same job as Vesk and veskctl
// run it, on the waiting thread; what it says and how it ended go into the
// log.
void VeskDaemon::RunHeadless() {
  if (LoadStringTableBesideExecutable() != B_OK)
    LogMessage("The texts of the program cannot be loaded; the messages are left empty.");
  BPath folder;
  std::string problem;
  if (SettleSettingsFolder(&folder, &problem) != B_OK) {
    LogMessage(("Backup not performed: " + problem).c_str());
    return;
  }
  DaemonJobHost host(&log_);
  BackupJob job(&host, new BMessage(kBackupJobMessage), true);
  Job::Outcome outcome = host.Run(job);
  for (const BackupJob::RunSummary& run : job.Summaries()) {
    const RunFacts& facts = run.facts;
    std::string line = run.catalog + ": " + facts.KindText() + " backup " + facts.EndingText() +
                       ": " + std::to_string(facts.files) + " files, " +
                       std::to_string(facts.bytes) + " bytes written; " +
                       std::to_string(facts.warnings) + " warnings, " +
                       std::to_string(facts.errors) + " errors; event " + run.event;
    LogMessage(line.c_str());
  }
  bool done = outcome == Job::Outcome::kCompleted && job.ItemErrors() == 0;
  LogMessage(done ? "Backup without a display finished." : "Backup without a display failed.");
}

void VeskDaemon::BeginPause() {
  // A wait of its own, so that the daemon keeps answering (a quit request
  // from Vesk's restart action above all) while it pauses.
  pause_ = std::make_unique<WaitingThread>(PauseOver, this, "Pause after run");
  if (pause_->Start(WaitingThread::RealTimeNow() + kPauseAfterRun) == B_OK) return;
  // Without a thread the pause is slept here.
  pause_.reset();
  snooze(kPauseAfterRun);
  StartWaitingThread();
}

void VeskDaemon::PauseOver(void* cookie) {
  static_cast<VeskDaemon*>(cookie)->PostMessage(kPauseOver);
}

void VeskDaemon::SpawnFailed(void* cookie) {
  static_cast<VeskDaemon*>(cookie)->PostMessage(B_QUIT_REQUESTED);
}
