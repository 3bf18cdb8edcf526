// VeskDaemon: the scheduler daemon, a background application without a
// window. It reads the schedule ("When") and the switch ("Automatically")
// from the "daemon settings" store that Vesk writes, sleeps until the next
// scheduled minute, then makes sure Vesk runs and sends it the job 'bBkn'
// without fields, so that Vesk backs up its default catalog. It watches the
// store and recomputes its wait on every change, and keeps the plain-text log
// "Vesk Daemon.log" in the settings folder.
//
// Every recomputation runs on the daemon's own looper: the store watcher's
// notice and the end of a run are handed to it as messages.
//
// Test hook: the environment variable TANDRO_TEST_CLOCK_SHIFT (whole seconds,
// may be negative) is added to the present time when the schedule is
// computed, so that a test can put the present just before a scheduled
// minute. The wait itself still ends on the real clock. Nothing but tests
// sets it.
#pragma once

#include <memory>
#include <string>

#include "daemon/DaemonLog.h"
#include "daemon/DaemonScheduler.h"
#include "platform/Application.h"
#include "platform/Path.h"

class StoreSchedule;
class WaitingThread;

class VeskDaemon : public BApplication {
 public:
  static constexpr const char* kSignature = "application/x-vnd.Tandro-VeskDaemon";
  static constexpr const char* kVeskSignature = "application/x-vnd.Tandro-Vesk";
  static constexpr const char* kSettingsFolderName = "Tandro Backup Settings";
  static constexpr const char* kClockShiftVariable = "TANDRO_TEST_CLOCK_SHIFT";

  enum : uint32 {
    // From the waiting thread: the scheduled run is over.
    kRunOver = 'Strt',
    // Private to the daemon: a key of the store changed; the pause after a
    // run is over.
    kSettingsChanged = 'dSch',
    kPauseOver = 'dPsO',
  };
  // After a run, the next one is armed this much later, so that one
  // scheduled minute starts one backup.
  static constexpr bigtime_t kPauseAfterRun = 120000000;

  VeskDaemon();
  ~VeskDaemon() override;

  // False when the daemon cannot serve its signature, mostly because another
  // daemon serves it already: this one then only hands that one the relaunch
  // and ends, without settings, log or schedule.
  bool Serves() const { return InitCheck() == B_OK; }

  void ReadyToRun() override;
  void MessageReceived(BMessage* message) override;

  void StartWaitingThread();
  void StopWaitingThread();

  void LogMessage(const char* message) const { log_.LogMessage(message); }
  const BPath& LogPath() const { return logPath_; }

  // Why the usual runtime folder was passed over for the fallback (and
  // which one serves instead), in words; empty when the usual one serves.
  const std::string& RuntimeFolderNotice() const { return runtimeNotice_; }
  // How binding the store went: B_OK, or the error, and the path of what
  // could not be made or opened (the settings folder or the store file).
  status_t SettingsStatus() const { return settingsStatus_; }
  const std::string& SettingsPath() const { return settingsPath_; }

  // Whether a display is there to start Vesk on (DISPLAY or WAYLAND_DISPLAY).
  static bool HasDisplay();

  // The store watcher's callback; cookie is the daemon.
  static void ListenDaemonCallback(void* cookie);
  // The scheduled action, on the waiting thread; cookie is the daemon.
  static void WaitingFunc(void* cookie);

 private:
  status_t BindSettings();
  void StartBackup();
  // Without a display: runs the default catalog's backup itself.
  void RunHeadless();
  void BeginPause();
  static void SpawnFailed(void* cookie);
  static void PauseOver(void* cookie);

  BPath logPath_;
  DaemonLog log_;
  std::string runtimeNotice_;
  std::string settingsPath_;
  status_t settingsStatus_ = B_NO_INIT;
  std::unique_ptr<StoreSchedule> schedule_;
  std::unique_ptr<DaemonScheduler> scheduler_;
  // The pause after a run (looper thread only); null when not pausing.
  std::unique_ptr<WaitingThread> pause_;
};
