/*
 * Brings the application up and handles its messages. The constructor runs the whole start-up and
 * leaves the outcome in startup_; ReadyToRun opens the main window only if that is still kReady.
 * Binding the settings folder sets settingsFolder_, which the selector and log code check before
 * touching a file. Backup jobs, daemon restarts and log clearing arrive through MessageReceived,
 * and the restart runs on a thread of its own.
 */
#include "app/ui/VeskApplication.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "app/kit/Alert.h"
#include "app/kit/FilePanel.h"
#include "app/ui/BootFromCDLooper.h"
#include "app/ui/DamagedDatabaseAlerts.h"
#include "app/ui/DocumentTypes.h"
#include "app/ui/GAboutWindow.h"
#include "app/ui/JobMakers.h"
#include "app/ui/JobWindow.h"
#include "app/ui/SettingsFrameStore.h"
#include "app/ui/VeskWindow.h"
#include "jobs/BackupJobMessage.h"
#include "platform/AppDefs.h"
#include "platform/Directory.h"
#include "platform/Entry.h"
#include "platform/Errors.h"
#include "platform/ExecutablePath.h"
#include "platform/File.h"
#include "platform/FindDirectory.h"
#include "platform/Messenger.h"
#include "platform/Node.h"
#include "platform/OS.h"
#include "platform/PathStatus.h"
#include "platform/Roster.h"
#include "settings/BFSVolsOnly.h"
#include "settings/GPreferences.h"
#include "settings/StringTable.h"
#include "store/GDatabase.h"
#include "store/RecordStore.h"
#include "store/SelectorListItem.h"

namespace {

constexpr const char* kNonBFSVolumesAttribute = "non bfs volumes";
constexpr const char* kDefaultSelectorName = "all files";
constexpr const char* kDefaultSelectorPredicate = "name == *";

// Lives as long as the program, because the window code keeps using its address; the destructor of
// VeskApplication takes it back.
SettingsFrameStore gSettingsFrameStore;

}  // namespace

VeskApplication* VeskApplication::Current() {
  return dynamic_cast<VeskApplication*>(GuiApplication::Current());
}

VeskApplication::VeskApplication() : VeskApplication(Options()) {}

VeskApplication::VeskApplication(const Options& options) : GuiApplication(kVeskSignature) {
  forceReadOnly_ = options.forceReadOnlySettingsVolume;
  // A second copy stops here, before it binds or creates anything in the settings folder.
  if (InitCheck() == B_ALREADY_RUNNING) {
    // Single launch: the running copy is brought forward by Run().
    startup_ = Startup::kAlreadyRunning;
    return;
  }
  InstallJobMakers();
  RunStartup(options);
}

VeskApplication::~VeskApplication() {
  // The thread uses this object, and destroying a std::thread that is still joinable would end the
  // program.
  if (daemonControl_.joinable()) daemonControl_.join();
  set_window_frame_store(nullptr);
}

// The steps run in order and the first failure ends them with its reason in startup_. Two cases
// leave startup_ unchanged with the stores unbound: no user settings directory, and a folder path
// that cannot be made. CheckSettingsStores is there to report them.
void VeskApplication::RunStartup(const Options& options) {
  // 1. The program's own file.
  std::string executable;
  if (GetExecutablePath(&executable) != B_OK ||
      get_ref_for_path(executable.c_str(), &applicationFile_) != B_OK) {
    startup_ = Startup::kNoResources;
    return;
  }
  // 2. The string table.
  status_t loaded = options.languageFolder.empty()
                        ? LoadStringTableBesideExecutable()
                        : LoadStringTable(options.languageFolder.c_str());
  if (loaded != B_OK) {
    startup_ = Startup::kNoResources;
    return;
  }
  // 3, 4. "non bfs volumes" on the program file: only its existence counts.
  BNode programNode(executable.c_str());
  attr_info info;
  if (programNode.InitCheck() == B_OK &&
      programNode.GetAttrInfo(kNonBFSVolumesAttribute, &info) == B_OK) {
    BFSVolsOnly = false;
  }
  // 5, 6. The settings folder.
  BPath userSettings;
  // The user settings directory is made when missing (a new account may
  // not have ~/.config yet), as the XDG rules ask.
  if (find_directory(B_USER_SETTINGS_DIRECTORY, &userSettings, true) != B_OK) return;
  if (!SettingsVolumeIsReadOnly(userSettings.Path())) {
    if (BindSettingsFolder(userSettings) != B_OK) startup_ = Startup::kNoResources;
    return;
  }
  BPath chosen;
  if (!ChooseSettingsLocation(&chosen)) {
    startup_ = Startup::kBootFromCDCancel;
    return;
  }
  if (BindSettingsFolder(chosen) != B_OK) startup_ = Startup::kNoResources;
}

// The forced setting applies only to the user's own settings folder. ChooseSettingsLocation asks
// PathIsOnReadOnlyVolume directly; if it asked here, the forced setting would refuse every choice
// and the loop would never end.
bool VeskApplication::SettingsVolumeIsReadOnly(const char* path) const {
  return forceReadOnly_ || PathIsOnReadOnlyVolume(path);
}

bool VeskApplication::PathIsOnReadOnlyVolume(const char* path) {
  // Asked of the mount that holds the folder; unknown counts as writable.
  bool readOnly = false;
  return path != nullptr && get_mount_read_only(path, &readOnly) == B_OK && readOnly;
}

status_t VeskApplication::BindSettingsFolder(const BPath& parent) {
  BPath folder(parent.Path(), kSettingsFolderName);
  if (parent.InitCheck() != B_OK || folder.InitCheck() != B_OK) return B_OK;  // stores stay unbound
  BDirectory settingsDirectory(parent.Path());
  BEntry existing(folder.Path());
  // The folder is created only when it is missing, so settings already there are kept.
  if (settingsDirectory.InitCheck() == B_OK && !existing.Exists()) {
    if (settingsDirectory.CreateDirectory(kSettingsFolderName, nullptr) != B_OK) return B_ERROR;
  }
  settingsFolder_ = folder;
  // The database root comes first. If it fails, the three settings stores and the frame store are
  // left unbound.
  status_t status = GDatabase::Initialize(folder);
  if (status != B_OK) return status;
  gWindSettings.Init(folder);
  gBackupSettings.Init(folder);
  gDaemonSettings.Init(folder);
  set_window_frame_store(&gSettingsFrameStore);
  return B_OK;
}

// Asks for a folder until a writable one is chosen or the user cancels. Each round has its own
// semaphore, looper and panel. False means cancelled or a failed wait; true can still leave chosen
// unset, when the picked path does not resolve.
bool VeskApplication::ChooseSettingsLocation(BPath* chosen) {
  for (;;) {
    sem_id sem = create_sem(0, "boot from CD sem");
    entry_ref ref;
    // Starts as true, so that a panel that ends without a choice counts as cancelled.
    std::atomic<bool> cancelled{true};
    BootFromCDLooper* looper = new BootFromCDLooper(sem, &ref, &cancelled);
    looper->Run();
    auto panel =
        std::make_unique<BFilePanel>(B_OPEN_PANEL, BFilePanel::ToLooper(BMessenger(looper)),
                                     nullptr, B_DIRECTORY_NODE, false, nullptr, true, true);
    panel->SetTitle(LoadString(kTextChooseTemporarySettingsLocation));
    panel->SetButtonLabel(B_DEFAULT_BUTTON, LoadString(kTextSelect));
    panel->Show();
    // The panel lives on this (the GUI) thread, so the wait keeps its events
    // running; the semaphore still decides when the choice is over.
    status_t waited;
    do {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      // Waits at most 10000 microseconds (10 ms) at a time, so that the loop soon gets back to the
      // panel's events. Any result other than a timeout ends it.
      waited = acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 10000);
    } while (waited == B_TIMED_OUT);
    // The looper holds the addresses of ref and cancelled, so it has to go before they leave scope
    // at the end of the round.
    delete looper;
    delete_sem(sem);
    if (waited != B_OK || cancelled.load()) return false;
    panel.reset();
    BPath directory(&ref);
    BPath resolved(directory.Path(), nullptr, true);
    // With chosen untouched, BindSettingsFolder finds an invalid parent and returns B_OK without
    // binding anything.
    if (resolved.InitCheck() != B_OK) return true;  // unbound: reported by the store checks
    if (PathIsOnReadOnlyVolume(resolved.Path())) {
      (new BAlert("Error", LoadString(kTextChooseWritableDisk), LoadString(kTextOk), nullptr,
                  nullptr, B_STOP_ALERT))
          ->Go();
      continue;
    }
    *chosen = resolved;
    return true;
  }
}

// The default selector is stored before the window exists, so a damaged selector database has
// already been moved aside when AlertDamagedDatabases runs. Job windows learn their main window
// before it is shown.
void VeskApplication::ReadyToRun() {
  if (startup_ != Startup::kReady) return;
  DocumentTypes::RegisterAll(StringTableSource());
  EnsureDefaultSelector();
  mainWindow_ = new VeskWindow(MainWindowFrame(languageFileUsed));
  JobWindow::SetMainWindow(mainWindow_->Target());
  mainWindow_->Show();
  AlertDamagedDatabases();
}

void VeskApplication::EnsureDefaultSelector() {
  if (settingsFolder_.InitCheck() != B_OK) return;
  GDatabase selectors("selectors.db");
  status_t status = selectors.Open(GDatabase::kCreate);
  // A damaged database went aside (told when the main window is up); a new
  // one takes its place.
  if (status == B_DATABASE_MOVED_ASIDE) status = selectors.Open(GDatabase::kCreate);
  // Reading comes first, so the default is written only when no item of that name can be read.
  // ReadItem hands over a malloc'ed buffer, which has to be freed here.
  if (status == B_OK) {
    void* data = nullptr;
    long size = 0;
    if (selectors.ReadItem(kDefaultSelectorName, &data, &size) == B_OK) {
      free(data);  // an existing "all files" is left as it is
    } else {
      SelectorListItem selector(strdup(kDefaultSelectorName), strdup(kDefaultSelectorPredicate));
      status = StoreRecord(selectors, kDefaultSelectorName, selector);
    }
    // Closed even when storing failed; an error from storing is kept, and one from closing counts
    // only if there was none before.
    status_t closed = selectors.Close();
    if (status == B_OK) status = closed;
  }
  // The application runs on without it; the editors offer the selectors
  // there are.
  if (status != B_OK) {
    fprintf(stderr, "Vesk: the default selector \"%s\" could not be stored: %s\n",
            kDefaultSelectorName, status_string(status));
  }
}

// The sizes differ by language: the default is 450 by 320, French 490 by 320, Japanese 510 by 340
// and German 510 by 350.
BRect VeskApplication::MainWindowFrame(int32 language) {
  switch (language) {
    case kLanguageFrench:
      return BRect(100, 80, 590, 400);
    case kLanguageJapanese:
      return BRect(80, 80, 590, 420);
    case kLanguageGerman:
      return BRect(80, 80, 590, 430);
    default:
      return BRect(100, 80, 550, 400);
  }
}

// Centred across the screen and around a third of its height: 1024 by 768 gives x = 512 and y =
// 256, so the frame is (282, 156) to (742, 356).
BRect VeskApplication::AboutFrame(int32 screenWidth, int32 screenHeight) {
  int32 x = screenWidth / 2;
  int32 y = screenHeight / 3;
  return BRect(x - 230, y - 100, x + 230, y + 100);
}

void VeskApplication::MessageReceived(BMessage* message) {
  switch (message->what) {
    case kBackupJobMessage:
      HandleBackupJob(message);
      break;
    case kRestartDaemonMessage:
      // The restart waits for the daemon's answer; the interface does not.
      if (daemonControl_.joinable()) daemonControl_.join();
      daemonControl_ = std::thread([this]() { RestartDaemon(); });
      break;
    case kEmptyLogMessage:
      EmptyDaemonLog();
      break;
    default:
      GuiApplication::MessageReceived(message);
      break;
  }
}

void VeskApplication::HandleBackupJob(BMessage* message) {
  // A job from another program is answered at once, so that its sender
  // (the daemon's waiting thread) goes on while the backup runs.
  if (message->IsSourceRemote()) {
    BMessage reply(kBackupJobAccepted);
    message->SendReply(&reply);
  }
  // Takes the message over from the dispatcher, so that the job can outlive this call. If there is
  // none to detach, a copy is made; either way RunBackup gets a message on the heap.
  BMessage* job = DetachCurrentGuiMessage();
  if (job == nullptr) job = new BMessage(*message);
  RunBackup(job);
}

// Runs on the daemonControl_ thread, since SendMessage blocks until the daemon replies. A daemon
// that is not running is simply launched.
void VeskApplication::RestartDaemon() {
  BMessenger daemon(kDaemonSignature);
  if (be_roster->IsRunning(kDaemonSignature) && daemon.IsValid()) {
    BMessage quit(B_QUIT_REQUESTED);
    BMessage reply;
    daemon.SendMessage(&quit, &reply);
    // A further 0.1 s after the reply gives the old daemon time to exit before the new one is
    // launched.
    snooze(100000);
  }
  be_roster->Launch(kDaemonSignature);
}

void VeskApplication::EmptyDaemonLog() {
  if (settingsFolder_.InitCheck() != B_OK) return;
  BPath log(settingsFolder_.Path(), kDaemonLogName);
  // B_CREATE_FILE is left out, so a missing log is not created; the B_ENTRY_NOT_FOUND this gives
  // counts as already empty.
  BFile file(log.Path(), B_READ_WRITE | B_ERASE_FILE);
  status_t status = file.InitCheck();
  if (status == B_OK) status = file.SetSize(0);
  if (status != B_OK && status != B_ENTRY_NOT_FOUND) {
    fprintf(stderr, "Vesk: the daemon log %s could not be emptied: %s\n", log.Path(),
            status_string(status));
  }
}

bool VeskApplication::QuitRequested() {
  // The base class decides first. If it refuses, the application goes on running and still needs
  // its strings and its window pointer.
  if (!GuiApplication::QuitRequested()) return false;
  ReleaseStringTable();
  // Relaunched checks this pointer, so a late relaunch does not reach for a window that has
  // closed.
  mainWindow_ = nullptr;
  return true;
}

void VeskApplication::AboutRequested() {
  QScreen* screen = QGuiApplication::primaryScreen();
  QRect geometry = screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
  GAboutWindow* about = new GAboutWindow(AboutFrame(geometry.width(), geometry.height()));
  about->Show();
}

void VeskApplication::Relaunched() {
  if (mainWindow_ != nullptr) mainWindow_->Activate();
}

// Returns 1 at the first store that is not bound, after one alert, and 0 when all three are.
// Stores after the failing one are not looked at, so one shared cause does not bring up three
// alerts.
int VeskApplication::CheckSettingsStores() {
  struct Check {
    GPreferences* store;
    int32 text;
  } checks[] = {{&gWindSettings, 23}, {&gBackupSettings, 24}, {&gDaemonSettings, 25}};
  for (const Check& check : checks) {
    if (check.store->InitCheck() != B_OK) {
      (new BAlert("Error", LoadString(check.text), LoadString(kTextOk), nullptr, nullptr,
                  B_STOP_ALERT))
          ->Go();
      return 1;
    }
  }
  return 0;
}
