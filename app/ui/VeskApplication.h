// VeskApplication: the application object of Vesk. Its constructor runs the
// start-up (string table, the settings folder and its stores, the
// "non bfs volumes" attribute); ReadyToRun registers the document types,
// makes sure the default selector exists and opens the main window. It
// accepts backup jobs ('bBkn') from inside the program and from the
// scheduler daemon, restarts the daemon ('Rstr'), empties the daemon's log
// ('Empt') and opens the about box.
//
// Start-up failures are reported through StartupStatus() (the main routine
// shows the fatal alert or ends quietly) rather than thrown.
#pragma once

#include <string>
#include <thread>

#include "app/kit/GuiApplication.h"
#include "platform/EntryRef.h"
#include "platform/Path.h"
#include "platform/Rect.h"

class VeskWindow;

constexpr const char* kVeskSignature = "application/x-vnd.Tandro-Vesk";
constexpr const char* kDaemonSignature = "application/x-vnd.Tandro-VeskDaemon";
constexpr const char* kSettingsFolderName = "Tandro Backup Settings";
constexpr const char* kDaemonLogName = "Vesk Daemon.log";
constexpr uint32 kRestartDaemonMessage = 'Rstr';
constexpr uint32 kEmptyLogMessage = 'Empt';

class VeskApplication : public GuiApplication {
 public:
  enum class Startup {
    kReady,
    kAlreadyRunning,    // another Vesk runs; Run() brings it forward
    kNoResources,       // resources, program file or settings folder unusable
    kBootFromCDCancel,  // the settings-location choice was cancelled
  };

  struct Options {
    // Where the "language" file is looked for; empty: beside the program.
    std::string languageFolder;
    // The settings folder's volume counts as read-only (tests of the
    // location choice set it; normally the volume is asked).
    bool forceReadOnlySettingsVolume = false;
  };

  VeskApplication();
  explicit VeskApplication(const Options& options);
  ~VeskApplication() override;

  Startup StartupStatus() const { return startup_; }

  void ReadyToRun() override;
  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;
  void AboutRequested() override;
  void Relaunched() override;

  // The three store checks of the main routine, in order; shows the alert
  // of the first unbound store and returns 1, else 0.
  int CheckSettingsStores();

  // Daemon control (the 'Rstr' work runs on a helper thread).
  void RestartDaemon();
  void EmptyDaemonLog();

  VeskWindow* MainWindow() const { return mainWindow_; }
  const BPath& SettingsFolder() const { return settingsFolder_; }
  const entry_ref& ApplicationFile() const { return applicationFile_; }

  // The main window's frame for a translation (languageFileUsed).
  static BRect MainWindowFrame(int32 language);
  // The about box's frame on a screen of that size.
  static BRect AboutFrame(int32 screenWidth, int32 screenHeight);

  static VeskApplication* Current();

 private:
  void RunStartup(const Options& options);
  bool SettingsVolumeIsReadOnly(const char* path) const;
  static bool PathIsOnReadOnlyVolume(const char* path);
  bool ChooseSettingsLocation(BPath* chosen);
  status_t BindSettingsFolder(const BPath& parent);
  void EnsureDefaultSelector();
  void HandleBackupJob(BMessage* message);

  VeskWindow* mainWindow_ = nullptr;
  BPath settingsFolder_;
  entry_ref applicationFile_;
  Startup startup_ = Startup::kReady;
  bool forceReadOnly_ = false;
  std::thread daemonControl_;
};

// Opens a running-backup window for the job message (the window owns it).
void RunBackup(BMessage* message);
