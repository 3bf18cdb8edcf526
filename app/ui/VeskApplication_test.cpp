/*
 * Tests the application object from start-up to quitting. Start brings an application as far as an
 * open main window by pumping events, and only the last test enters the blocking Run. Modal panels
 * and alerts hold up the call that shows them, so timers answer them from inside the nested event
 * loop. The string table, BFSVolsOnly, the job maker and the program set for the daemon's
 * signature outlive a single test, so whoever changes one of them puts it back.
 */
#include "app/ui/VeskApplication.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/kit/FilePanel.h"
#include "app/ui/DocumentTypes.h"
#include "app/ui/RunBackupWindow.h"
#include "app/ui/UiTest_testutil.h"
#include "app/ui/VeskWindow.h"
#include "jobs/BackupJobMessage.h"
#include "platform/AppDefs.h"
#include "platform/Entry.h"
#include "platform/ExecutablePath.h"
#include "platform/Messenger.h"
#include "platform/OS.h"
#include "platform/ProgramLauncher.h"
#include "platform/Roster.h"
#include "settings/BFSVolsOnly.h"
#include "settings/GPreferences.h"
#include "settings/StringTable.h"
#include "store/GDatabase.h"
#include "store/RecordStore.h"
#include "store/SelectorListItem.h"

namespace {

namespace fs = std::filesystem;

class VeskApplicationTest : public UiTest {
 protected:
  // The job maker is a lambda holding references to a test's local variables, so it has to go
  // before anything else can ask for a job. Both resets come before the base class takes down the
  // rest.
  void TearDown() override {
    RunBackupWindow::SetJobMaker(nullptr);
    JobWindow::SetMainWindow(WindowTarget());
    UiTest::TearDown();
  }

  // Starts as the program does up to a shown main window.
  std::unique_ptr<VeskApplication> Start(const VeskApplication::Options& options = {}) {
    // The order matters: the constructor does the start-up, the stores are checked before anything
    // uses them, and the main window appears only while events are pumped after StartServing. The
    // checks are EXPECTs, so a failed start still returns the application and the test goes on.
    auto app = std::make_unique<VeskApplication>(options);
    EXPECT_EQ(VeskApplication::Startup::kReady, app->StartupStatus());
    EXPECT_EQ(0, app->CheckSettingsStores());
    EXPECT_EQ(B_OK, app->StartServing());
    EXPECT_TRUE(pump_events_until([&]() { return app->MainWindow() != nullptr; }));
    return app;
  }

  std::unique_ptr<SelectorListItem> AllFiles() {
    // LoadRecord takes only a file name, so the database layer is first pointed at the settings
    // folder. The caller owns the record; a missing one comes back as null, which the test checks
    // before using it.
    EXPECT_EQ(GDatabase::Initialize(SettingsFolder().c_str()), B_OK);
    return std::unique_ptr<SelectorListItem>(
        LoadRecord<SelectorListItem>("selectors.db", "all files"));
  }
};

TEST_F(VeskApplicationTest, AFreshStartMakesTheSettingsFolderTheStoresAndTheDefaultSelector) {
  auto app = Start();
  EXPECT_EQ(SettingsFolder(), std::string(app->SettingsFolder().Path()));
  for (const char* name : {"window settings", "backup settings", "daemon settings", "selectors.db"})
    EXPECT_TRUE(fs::exists(SettingsFolder() + "/" + name)) << name;
  auto selector = AllFiles();
  ASSERT_NE(nullptr, selector);
  EXPECT_STREQ("name == *", selector->predicate);
  EXPECT_EQ(nullptr, selector->filterDirectories);

  // The document types, with their icons, in the user's data folder.
  for (const DocumentTypes::Type& type : DocumentTypes::kTypes) {
    EXPECT_TRUE(fs::exists(DocumentTypes::PackagePath(type))) << type.name;
    EXPECT_TRUE(fs::exists(DocumentTypes::IconPath(type, 32))) << type.name;
    EXPECT_TRUE(fs::exists(DocumentTypes::IconPath(type, 16))) << type.name;
    // A position of 0 means that the path begins with the data folder; a match further along would
    // not do.
    EXPECT_EQ(0u, DocumentTypes::PackagePath(type).find(dataHome_));
  }
  std::ifstream package(DocumentTypes::PackagePath(DocumentTypes::kTypes[0]));
  std::string text((std::istreambuf_iterator<char>(package)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, text.find("<comment>Vesk Backup File</comment>"));
  EXPECT_NE(std::string::npos, text.find("\\xd0\\x9c\\xfa\\xd7"));

  ASSERT_NE(nullptr, app->MainWindow());
  // No translation is loaded here, so this is the frame that MainWindowFrame(0) gives.
  EXPECT_EQ(BRect(100, 80, 550, 400), app->MainWindow()->Frame());
  pump_events();
  save_test_picture(app->MainWindow()->Widget(), "vesk_started");
}

// Start-up may create what is missing but must not overwrite what is there. The first start
// creates both things, the test replaces them with recognisable contents, and the second start has
// to leave those contents alone. The inner block destroys the first application before the second
// is made.
TEST_F(VeskApplicationTest, ASecondStartLeavesTheDefaultSelectorAndTheTypesAlone) {
  { auto first = Start(); }
  close_all_windows();
  // Someone changed "all files" and a type's description meanwhile.
  {
    EXPECT_EQ(GDatabase::Initialize(SettingsFolder().c_str()), B_OK);
    GDatabase selectors("selectors.db");
    ASSERT_EQ(B_OK, selectors.Open(0));
    // Five bytes are the four letters of "mine" and the closing zero. This is why the size read
    // back is 5 and why the data can be compared as a C string.
    ASSERT_EQ(B_OK, selectors.WriteItem("all files", "mine", 5));
    EXPECT_EQ(selectors.Close(), B_OK);
  }
  std::string package = DocumentTypes::PackagePath(DocumentTypes::kTypes[1]);
  { std::ofstream(package) << "kept"; }
  auto second = Start();
  GDatabase selectors("selectors.db");
  ASSERT_EQ(B_OK, selectors.Open(GDatabase::kReadOnly));
  // ReadItem hands out a buffer that the caller releases with free.
  void* data = nullptr;
  long size = 0;
  ASSERT_EQ(B_OK, selectors.ReadItem("all files", &data, &size));
  EXPECT_EQ(5, size);
  EXPECT_STREQ("mine", static_cast<char*>(data));
  free(data);
  std::ifstream in(package);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ("kept", text);
}

TEST_F(VeskApplicationTest, TheMainWindowOpensAtTheFrameOfTheTranslation) {
  EXPECT_EQ(BRect(100, 80, 550, 400), VeskApplication::MainWindowFrame(0));
  EXPECT_EQ(BRect(100, 80, 590, 400), VeskApplication::MainWindowFrame(1));
  EXPECT_EQ(BRect(80, 80, 590, 420), VeskApplication::MainWindowFrame(2));
  EXPECT_EQ(BRect(80, 80, 590, 430), VeskApplication::MainWindowFrame(3));
  // 7 stands for a number without a frame of its own: it gets the same frame as 0.
  EXPECT_EQ(BRect(100, 80, 550, 400), VeskApplication::MainWindowFrame(7));

  // With the German language file beside the program.
  std::string folder = configHome_ + "/program";
  fs::create_directories(folder);
  // The translation is recognised by the file name "language" in the folder, so de.language is
  // renamed while it is copied.
  fs::copy_file(std::string(TANDRO_BUILD_DIR) + "/app/languages/de.language", folder + "/language");
  VeskApplication::Options options;
  options.languageFolder = folder;
  auto app = Start(options);
  EXPECT_EQ(3, languageFileUsed);
  EXPECT_EQ(BRect(80, 80, 590, 430), app->MainWindow()->Frame());
  pump_events();
  save_test_picture(app->MainWindow()->Widget(), "vesk_german");
  // A folder without a language file is still a success for LoadStringTable. Loading from one
  // keeps the German table from reaching the tests that follow.
  ASSERT_EQ(B_OK, LoadStringTable("/nonexistent"));
}

TEST_F(VeskApplicationTest, TheNonBFSVolumesAttributeOfTheProgramClearsBFSVolsOnly) {
  std::string program;
  ASSERT_EQ(B_OK, GetExecutablePath(&program));
  // Set to true by hand, so that the first start shows that a program without the attribute leaves
  // the flag alone. Only the second start, with the attribute in place, may clear it.
  BFSVolsOnly = true;
  { auto plain = Start(); }
  EXPECT_TRUE(BFSVolsOnly);
  close_all_windows();
  // Any type and value: only the attribute's existence counts.
  if (setxattr(program.c_str(), "user.non bfs volumes", "", 0, 0) != 0) {
    GTEST_SKIP() << "the program's file system keeps no user attributes";
  }
  { auto marked = Start(); }
  // The attribute sits on the test program's own file and would outlast this run, so it is removed
  // as soon as the marked start is over.
  removexattr(program.c_str(), "user.non bfs volumes");
  EXPECT_FALSE(BFSVolsOnly);
  BFSVolsOnly = true;
}

TEST_F(VeskApplicationTest, AReadOnlySettingsVolumeAsksForAFolderAndAsksAgainForAReadOnlyOne) {
  if (geteuid() != 0) GTEST_SKIP() << "a read-only bind mount needs root";
  std::string writable = configHome_ + "/writable";
  std::string source = configHome_ + "/source";
  std::string readOnly = configHome_ + "/readonly";
  fs::create_directories(writable);
  fs::create_directories(source);
  fs::create_directories(readOnly);
  // Linux ignores the read-only flag when a bind mount is first made, so the folder is bound first
  // and then remounted read-only.
  ASSERT_EQ(0, mount(source.c_str(), readOnly.c_str(), nullptr, MS_BIND, nullptr));
  ASSERT_EQ(0,
            mount(nullptr, readOnly.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr));

  int panelsShown = 0;
  bool alertSeen = false;
  QTimer answerer;
  answerer.setInterval(5);
  // The constructor does not return until a folder is settled, so this timer plays the user. The
  // first panel gets the read-only folder, which brings up the alert; once that is dismissed, a
  // second panel appears and gets the writable folder. That makes two panels and one alert.
  QObject::connect(&answerer, &QTimer::timeout, [&]() {
    if (QMessageBox* box = find_alert_box("writable disk")) {
      if (!alertSeen) save_test_picture(box, "settings_location_read_only_alert");
      alertSeen = true;
      box->buttons().front()->click();
      return;
    }
    BFilePanel* panel = find_showing_panel();
    if (panel == nullptr) return;
    panelsShown++;
    if (panelsShown == 1) save_test_picture(panel->Dialog(), "settings_location_panel");
    panel->Deliver({panelsShown == 1 ? readOnly : writable});
  });
  answerer.start();
  VeskApplication::Options options;
  // The option only makes the usual settings volume count as read-only. The folders chosen in the
  // panel are judged by their real volume, which is why the test needs a real read-only mount and
  // why the writable folder is accepted.
  options.forceReadOnlySettingsVolume = true;
  VeskApplication app(options);
  answerer.stop();
  umount(readOnly.c_str());

  EXPECT_EQ(VeskApplication::Startup::kReady, app.StartupStatus());
  EXPECT_EQ(2, panelsShown);
  EXPECT_TRUE(alertSeen);
  // The chosen folder is the parent: the settings get their own subfolder inside it.
  EXPECT_EQ(writable + "/Tandro Backup Settings", std::string(app.SettingsFolder().Path()));
  EXPECT_TRUE(fs::exists(writable + "/Tandro Backup Settings/window settings"));
  EXPECT_EQ(0, app.CheckSettingsStores());
}

TEST_F(VeskApplicationTest, CancellingTheLocationChoiceEndsQuietly) {
  QTimer answerer;
  answerer.setInterval(5);
  // Cancelling the panel has to end the constructor as well, with a status of its own instead of
  // an alert or a second question.
  QObject::connect(&answerer, &QTimer::timeout, [&]() {
    if (BFilePanel* panel = find_showing_panel()) panel->DeliverCancel();
  });
  answerer.start();
  VeskApplication::Options options;
  options.forceReadOnlySettingsVolume = true;
  VeskApplication app(options);
  answerer.stop();
  EXPECT_EQ(VeskApplication::Startup::kBootFromCDCancel, app.StartupStatus());
}

TEST_F(VeskApplicationTest, UnboundStoresAreReportedInOrderWithStatusOne) {
  auto app = std::make_unique<VeskApplication>();
  BPath missing("/nonexistent/folder");
  // The constructor has bound all the stores by now. Binding this one again to a folder that does
  // not exist leaves it unusable, while the window settings stay good, so the alert must name the
  // backup settings.
  gBackupSettings.Init(missing);
  bool alertSeen = false;
  // CheckSettingsStores blocks in its alert, so the click has to be scheduled beforehand; it runs
  // in the alert's own event loop.
  QTimer::singleShot(10, [&]() {
    if (QMessageBox* box = find_alert_box("backup settings")) {
      save_test_picture(box, "settings_store_alert");
      alertSeen = true;
      box->buttons().front()->click();
    }
  });
  EXPECT_EQ(1, app->CheckSettingsStores());
  EXPECT_TRUE(alertSeen);
}

TEST_F(VeskApplicationTest, AJobFromAnotherProgramIsAnsweredBeforeItsWindowOpens) {
  auto app = Start();
  JobWindow::SetMainWindow(app->MainWindow()->Target());
  struct Seen {
    bool remote;
    bool stillWantsReply;
    std::string catalog;
  };
  std::vector<Seen> jobs;
  // Stands in for the code that makes the job: it notes what arrived and returns no job, so no
  // backup runs. The catalog starts as an empty text because the bare message from the other
  // process has no such field.
  RunBackupWindow::SetJobMaker([&](JobHost* host, std::unique_ptr<BMessage> message, bool remote) {
    const char* catalog = "";
    message->FindString(kBackupJobCatalogField, &catalog);
    jobs.push_back({remote, message->IsReplyRequested(), catalog});
    return std::unique_ptr<Job>();
  });

  // Another program sends the bare job message, as the daemon does.
  ChildProcess daemon([]() {
    BMessenger vesk(kVeskSignature);
    BMessage job(kBackupJobMessage);
    BMessage reply;
    // The times are in microseconds: 10 seconds for delivery and 30 for the reply. The returned
    // number becomes the child's exit status, so 2 means that sending failed and 3 that the answer
    // was the wrong one.
    if (vesk.SendMessage(&job, &reply, 10000000, 30000000) != B_OK) return 2;
    return reply.what == kBackupJobAccepted ? 0 : 3;
  });
  // Events are pumped before Wait, because the window for the job can only be made while this
  // thread handles them.
  ASSERT_TRUE(pump_events_until([&]() { return jobs.size() == 1; }));
  EXPECT_EQ(0, daemon.Wait());
  EXPECT_TRUE(jobs[0].remote);
  EXPECT_FALSE(jobs[0].stillWantsReply);  // answered before the window was made

  // The backup dialog's message from inside gets no reply.
  auto local = std::make_unique<BMessage>(kBackupJobMessage);
  local->AddString(kBackupJobCatalogField, "Home");
  app->PostToGui(std::move(local));
  ASSERT_TRUE(pump_events_until([&]() { return jobs.size() == 2; }));
  EXPECT_FALSE(jobs[1].remote);
  EXPECT_EQ("Home", jobs[1].catalog);
}

TEST_F(VeskApplicationTest, EmptyingTheLogTruncatesItAndCreatesNone) {
  auto app = Start();
  std::string log = SettingsFolder() + "/Vesk Daemon.log";
  // There is no log yet, and emptying it must not create one.
  app->EmptyDaemonLog();
  EXPECT_FALSE(fs::exists(log));
  { std::ofstream(log) << "Backup started\n"; }
  // This time the request comes as a message, which also tests the way through MessageReceived.
  // file_size throws when the file is missing, so deleting the log instead of truncating it would
  // fail too.
  app->PostToGui('Empt');
  ASSERT_TRUE(pump_events_until([&]() { return fs::file_size(log) == 0; }));
}

// Lets ipc_test_app run in place of the daemon for as long as the object lives. The child learns
// its signature and the file for its notes from the environment, so both are set before anything
// is launched. The destructor asks the running copy to quit and then registers VeskDaemon again.
class DaemonStandIn {
 public:
  explicit DaemonStandIn(const std::string& folder) : received_(folder + "/daemon received") {
    setenv("TANDRO_TEST_SIGNATURE", kDaemonSignature, 1);
    setenv("TANDRO_TEST_RECEIVED", received_.c_str(), 1);
    // The build folder goes in front of PATH, so that the bare program name is found there.
    std::string path = std::string(TANDRO_BUILD_DIR) + "/platform:" + getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    set_program_for_signature(kDaemonSignature, "ipc_test_app");
  }
  ~DaemonStandIn() {
    BMessenger(kDaemonSignature).SendMessage(B_QUIT_REQUESTED);
    set_program_for_signature(kDaemonSignature, "VeskDaemon");
  }
  std::string Received() const {
    std::ifstream in(received_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  int Pid() const {
    std::ifstream in(received_ + ".pid");
    // Stays 0 while the file is missing or still empty, so callers can poll until a real process
    // id appears.
    int pid = 0;
    in >> pid;
    return pid;
  }

 private:
  std::string received_;
};

TEST_F(VeskApplicationTest, RestartLaunchesTheDaemonAndAsksARunningOneToQuitFirst) {
  auto app = Start();
  DaemonStandIn daemon(configHome_);
  ASSERT_FALSE(be_roster->IsRunning(kDaemonSignature));
  app->RestartDaemon();
  ASSERT_TRUE(be_roster->IsRunning(kDaemonSignature));
  int first = daemon.Pid();
  // Waits at most 3000 times 10 milliseconds, about 30 seconds, because the copy may serve its
  // signature before it has written its process id.
  for (int i = 0; i < 3000 && first <= 0; i++) {
    snooze(10000);
    first = daemon.Pid();
  }
  EXPECT_GT(first, 0);

  app->RestartDaemon();
  ASSERT_TRUE(be_roster->IsRunning(kDaemonSignature));
  // The new copy notes its process id once it has started (just after it
  // began to serve the signature).
  int second = first;
  for (int i = 0; i < 3000 && second == first; i++) {
    snooze(10000);
    second = daemon.Pid();
  }
  EXPECT_NE(first, second);
  std::string received = daemon.Received();
  EXPECT_NE(std::string::npos, received.find("remote")) << received;
  // '_QRQ' is the code of B_QUIT_REQUESTED: the first copy was asked to quit, not just replaced.
  EXPECT_NE(std::string::npos, received.find("_QRQ")) << received;
}

TEST_F(VeskApplicationTest, QuittingIsRefusedWhileAJobRunsAndReleasesTheTableAfterwards) {
  auto app = Start();
  VeskWindow* main = app->MainWindow();
  // The message alone raises the main window's count, so no real backup is needed to make the
  // application refuse to quit.
  main->PostMessage('ABRw');
  ASSERT_TRUE(pump_events_until([&]() { return main->RunningJobs() == 1; }));
  EXPECT_FALSE(app->QuitRequested());
  EXPECT_NE(nullptr, app->MainWindow());
  EXPECT_NE(nullptr, LoadString(kTextTandroBackup));
  main->PostMessage('SBRw');
  ASSERT_TRUE(pump_events_until([&]() { return main->RunningJobs() == 0; }));
  EXPECT_TRUE(app->QuitRequested());
  EXPECT_EQ(nullptr, app->MainWindow());
  // A null text shows that quitting released the string table. It is loaded again below for the
  // tests that follow.
  EXPECT_EQ(nullptr, LoadString(kTextTandroBackup));
  ASSERT_EQ(B_OK, LoadStringTable("/nonexistent"));
}

TEST_F(VeskApplicationTest, TheAboutBoxOpensCentredAThirdDown) {
  // The box is 460 wide and 200 high. On 1024 by 768 its left edge is (1024 - 460) / 2 = 282 and
  // its top is 768 / 3 - 100 = 156, so its middle lies a third of the way down. With a width of
  // 1923 the half is dropped: 1463 / 2 gives 731.
  EXPECT_EQ(BRect(282, 156, 742, 356), VeskApplication::AboutFrame(1024, 768));
  EXPECT_EQ(BRect(731, 260, 1191, 460), VeskApplication::AboutFrame(1923, 1080));
  auto app = Start();
  int before = BWindow::CountWindows();
  app->PostToGui(B_ABOUT_REQUESTED);
  ASSERT_TRUE(pump_events_until([&]() { return BWindow::CountWindows() == before + 1; }));
}

}  // namespace

namespace {

TEST_F(VeskApplicationTest, ClosingTheMainWindowEndsTheRun) {
  VeskApplication app;
  ASSERT_EQ(VeskApplication::Startup::kReady, app.StartupStatus());
  QTimer closer;
  closer.setInterval(5);
  // The window is made only once Run is going, so the timer keeps looking until it can close it.
  // Closing stores the frame and posts the quit request that makes Run return.
  QObject::connect(&closer, &QTimer::timeout, [&]() {
    if (app.MainWindow() != nullptr) app.MainWindow()->Widget()->close();
  });
  closer.start();
  app.Run();  // returns once the main window agreed and the application quit
  closer.stop();
  EXPECT_EQ(nullptr, app.MainWindow());
  BRect frame;
  EXPECT_EQ(B_OK, gWindSettings.FindRect("VeskWindow", frame));
  ASSERT_EQ(B_OK, LoadStringTable("/nonexistent"));
}

}  // namespace
