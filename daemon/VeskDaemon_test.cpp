// VeskDaemon as a real process, with a stand-in for Vesk.
#include "daemon/VeskDaemon.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "daemon/DaemonControl.h"
#include "daemon/DaemonWorld_testutil.h"
#include "platform/AppListener.h"
#include "platform/AppSocketPath.h"
#include "platform/File.h"
#include "platform/Message.h"
#include "platform/Messenger.h"
#include "platform/NodeInfo.h"
#include "platform/ProgramLauncher.h"
#include "platform/Roster.h"
#include "platform/StorageDefs.h"

namespace {

enum { kSunday, kMonday };

int32 DayBit(int32 day) { return 1 << (22 - day); }

const char* const kDaemon = VeskDaemon::kSignature;
const char* const kVesk = VeskDaemon::kVeskSignature;

// Monday 15 January 2024, 02:29:59 UTC: one second before the schedule
// below, which the daemon then reaches in a second, or at once when it
// starts more slowly (any time inside 02:30 counts).
constexpr time_t kJustBeforeTheRun = 1705285799;
const int32 kMondayHalfPastTwo = DayBit(kMonday) | (2 << 8) | 30;

// Puts the daemon's present just before the scheduled minute.
void ShiftTheClockBeforeTheRun() {
  long long shift = (long long)kJustBeforeTheRun - (long long)time(nullptr);
  setenv(VeskDaemon::kClockShiftVariable, std::to_string(shift).c_str(), 1);
}

// A schedule for every day, about twelve hours away from now.
int32 EveryDayFarFromNow() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return (0x7f << 16) | (((local.tm_hour + 12) % 24) << 8);
}

std::string FileType(const std::string& path) {
  BFile file(path.c_str(), B_READ_ONLY);
  BNodeInfo info(&file);
  char type[B_MIME_TYPE_LENGTH] = "";
  if (info.GetType(type) != B_OK) return "";
  return type;
}

// The real Vesk, once it is built in the same tree (offscreen).
TEST(VeskDaemonRunTest, ScheduledMinuteLaunchesTheRealVesk) {
  DaemonWorld world;
  ASSERT_TRUE(world.IsReady());
  if (!world.InstallVesk())
    GTEST_SKIP() << "Vesk is not built in this tree: " << DaemonWorld::BuiltVesk();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("PATH", (world.Root() + "/nothing").c_str(), 1);
  ASSERT_TRUE(world.SetSetting("When", kMondayHalfPastTwo));
  ASSERT_TRUE(world.SetSetting("Automatically", 1));
  ShiftTheClockBeforeTheRun();

  pid_t daemon = -1;
  ASSERT_EQ(world.Start("VeskDaemon", &daemon), B_OK);
  EXPECT_TRUE(DaemonWorld::WaitFor([&] {
    return DaemonWorld::CountOf(world.Log(),
                                DaemonWorld::LogLine("Backup successfully started.")) == 1;
  })) << world.Log();
  EXPECT_TRUE(be_roster->IsRunning(kVesk));
  // Vesk's own start-up made its default selector, and registered its
  // document types in the world's data folder, not the user's.
  EXPECT_TRUE(std::filesystem::exists(world.SettingsFolder() + "/selectors.db"));
  EXPECT_TRUE(DaemonWorld::WaitFor([&] {
    return std::filesystem::exists(world.DataFolder() +
                                   "/mime/packages/application-x-vnd.Tandro-backup_file.xml");
  }));
}

class VeskDaemonTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(world_.IsReady()); }

  void StartDaemon() {
    ASSERT_EQ(world_.Start("VeskDaemon", &daemon_), B_OK);
    ASSERT_TRUE(DaemonWorld::WaitFor([] { return be_roster->IsRunning(kDaemon); }));
  }
  bool LogHas(const char* message, int times = 1) {
    return DaemonWorld::WaitFor(
        [&] { return DaemonWorld::CountOf(world_.Log(), DaemonWorld::LogLine(message)) >= times; });
  }
  bool Waiting() { return DaemonWorld::HasThread(daemon_, "Waiting thread"); }

  DaemonWorld world_;
  pid_t daemon_ = -1;
};

TEST(VeskDaemonRunTest, ScheduledMinuteSendsOneJobToVesk) {
  struct RunCase {
    const char* what;
    bool standInInstalled;
    bool standInRunning;
    std::vector<std::string> logLines;  // after "Server Started."
    const char* jobs;
  };
  const RunCase cases[] = {
      {"Vesk running", true, true, {"Backup successfully started."}, "bBkn remote 0\n"},
      {"Vesk launched first", true, false, {"Backup successfully started."}, "bBkn remote 0\n"},
      // Without Vesk the daemon runs the backup itself; no default catalog
      // is set here, which it logs.
      {"Vesk missing",
       false,
       false,
       {"Couldn't launch the UI: backing up without it.",
        "Error: The default backup catalog seems to be missing. Are you sure it's been set?",
        "Backup without a display failed."},
       ""},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    DaemonWorld world;
    ASSERT_TRUE(world.IsReady());
    if (c.standInInstalled) {
      ASSERT_TRUE(world.InstallStandIn());
    }
    // Nothing of the machine's own programs is found along PATH.
    setenv("PATH", (world.Root() + "/nothing").c_str(), 1);
    pid_t standIn = -1;
    if (c.standInRunning) {
      ASSERT_EQ(world.Start("Vesk", &standIn), B_OK);
      ASSERT_TRUE(DaemonWorld::WaitFor([] { return be_roster->IsRunning(kVesk); }));
    }
    ASSERT_TRUE(world.SetSetting("When", kMondayHalfPastTwo));
    ASSERT_TRUE(world.SetSetting("Automatically", 1));
    ShiftTheClockBeforeTheRun();

    pid_t daemon = -1;
    ASSERT_EQ(world.Start("VeskDaemon", &daemon), B_OK);
    ASSERT_TRUE(DaemonWorld::WaitFor([&] {
      return DaemonWorld::CountOf(world.Log(), DaemonWorld::LogLine(c.logLines.back().c_str())) ==
             1;
    })) << world.Log();
    EXPECT_EQ(world.Jobs(), c.jobs);
    std::vector<std::string> expected = {"Server Started."};
    expected.insert(expected.end(), c.logLines.begin(), c.logLines.end());
    EXPECT_EQ(world.LogMessages(), expected) << world.Log();
    if (c.standInInstalled && !c.standInRunning) {
      EXPECT_TRUE(std::filesystem::exists(world.StandInPidPath()));
    }
    EXPECT_EQ(FileType(world.LogPath()), "text/plain");

    // Pausing after the run, the daemon still handles a quit at once.
    EXPECT_EQ(BMessenger(kDaemon).SendMessage(B_QUIT_REQUESTED), B_OK);
    EXPECT_TRUE(DaemonWorld::WaitFor([&] { return !program_is_alive(daemon); }));
    EXPECT_EQ(DaemonWorld::CountOf(world.Log(), DaemonWorld::LogLine("Server Stopped.")), 1);
    // One scheduled minute, one job.
    EXPECT_EQ(world.Jobs(), c.jobs);
  }
}

TEST(VeskDaemonRunTest, ProgramsMeetInTheFallbackFolder) {
  DaemonWorld world;
  ASSERT_TRUE(world.IsReady());
  ASSERT_TRUE(world.InstallStandIn());
  setenv("PATH", (world.Root() + "/nothing").c_str(), 1);
  // A file where the runtime folder goes: the daemon and the program it
  // launches both take the fallback, and the job still arrives.
  std::ofstream(world.RuntimeFolder() + "/tandro").put('x');
  ASSERT_TRUE(world.SetSetting("When", kMondayHalfPastTwo));
  ASSERT_TRUE(world.SetSetting("Automatically", 1));
  ShiftTheClockBeforeTheRun();

  pid_t daemon = -1;
  ASSERT_EQ(world.StartKeepingErrors("VeskDaemon", &daemon), B_OK);
  ASSERT_TRUE(DaemonWorld::WaitFor([&] {
    return DaemonWorld::CountOf(world.Log(),
                                DaemonWorld::LogLine("Backup successfully started.")) == 1;
  })) << world.Log()
      << world.Errors();
  EXPECT_EQ(world.Jobs(), "bBkn remote 0\n");
  std::string fallback = world.CacheFolder() + "/tandro-" + std::to_string(geteuid());
  EXPECT_TRUE(std::filesystem::exists(fallback + "/application%2Fx-vnd.tandro-vesk"));
}

TEST_F(VeskDaemonTest, ChangesOfTheStoreRecomputeTheWait) {
  // Started without days: logged, and nothing waits.
  ASSERT_TRUE(world_.SetSetting("When", 12 << 8));
  ASSERT_TRUE(world_.SetSetting("Automatically", 1));
  StartDaemon();
  ASSERT_TRUE(LogHas("There are no days set in the backup time"));
  EXPECT_FALSE(Waiting());

  // Each step is taken once the daemon has dealt with the one before: its
  // waiting thread is there or gone, and it has said so when there are no
  // days (it stops the thread before it reads the days it logs about).
  struct Step {
    const char* what;
    const char* key;
    int32 value;
    bool waits;
    int noDaysLines;  // "no days" lines logged so far
  };
  const Step steps[] = {
      {"days set", "When", EveryDayFarFromNow(), true, 1},
      {"switched off", "Automatically", 0, false, 1},
      {"switched on", "Automatically", 1, true, 1},
      {"days cleared", "When", 12 << 8, false, 2},
      {"days set again", "When", EveryDayFarFromNow() | DayBit(kSunday), true, 2},
  };
  const std::string noDays = DaemonWorld::LogLine("There are no days set in the backup time");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(world_.SetSetting(step.key, step.value));
    EXPECT_TRUE(DaemonWorld::WaitFor([&] {
      return Waiting() == step.waits &&
             DaemonWorld::CountOf(world_.Log(), noDays) == step.noDaysLines;
    }));
  }
  EXPECT_EQ(DaemonWorld::CountOf(world_.Log(), noDays), 2);

  ASSERT_TRUE(world_.RemoveSetting("When"));
  EXPECT_TRUE(LogHas("There was a problem getting the backup time"));
  EXPECT_TRUE(DaemonWorld::WaitFor([&] { return !Waiting(); }));
  EXPECT_EQ(world_.Jobs(), "");
}

TEST_F(VeskDaemonTest, RestartActionReplacesTheDaemon) {
  StartDaemon();
  ASSERT_TRUE(LogHas("Server Started."));
  EXPECT_EQ(RestartDaemon(), B_OK);
  EXPECT_TRUE(DaemonWorld::WaitFor([&] { return !program_is_alive(daemon_); }));
  EXPECT_TRUE(be_roster->IsRunning(kDaemon));
  EXPECT_TRUE(LogHas("Server Stopped."));
  EXPECT_TRUE(LogHas("Server Started.", 2));

  // With no daemon running the restart only launches one.
  BMessage quit(B_QUIT_REQUESTED);
  BMessage reply;
  ASSERT_EQ(BMessenger(kDaemon).SendMessage(&quit, &reply), B_OK);
  ASSERT_TRUE(DaemonWorld::WaitFor([] { return !be_roster->IsRunning(kDaemon); }));
  EXPECT_EQ(RestartDaemon(), B_OK);
  EXPECT_TRUE(be_roster->IsRunning(kDaemon));
  EXPECT_TRUE(LogHas("Server Started.", 3));
}

TEST_F(VeskDaemonTest, TerminationSignalEndsTheDaemonInOrder) {
  ASSERT_TRUE(world_.SetSetting("When", EveryDayFarFromNow()));
  ASSERT_TRUE(world_.SetSetting("Automatically", 1));
  StartDaemon();
  ASSERT_TRUE(DaemonWorld::WaitFor([&] { return Waiting(); }));
  ASSERT_EQ(kill(daemon_, SIGTERM), 0);
  EXPECT_TRUE(DaemonWorld::WaitFor([&] { return !program_is_alive(daemon_); }));
  EXPECT_TRUE(LogHas("Server Stopped."));
  EXPECT_FALSE(be_roster->IsRunning(kDaemon));
}

TEST_F(VeskDaemonTest, SecondStartEndsAndLogsNothing) {
  StartDaemon();
  ASSERT_TRUE(LogHas("Server Started."));
  EXPECT_EQ(world_.RunToEnd("VeskDaemon"), 0);
  EXPECT_TRUE(be_roster->IsRunning(kDaemon));
  EXPECT_EQ(world_.LogMessages(), std::vector<std::string>{"Server Started."});
}

// The resident memory of a process (VmRSS of its status), in bytes.
size_t ResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

TEST_F(VeskDaemonTest, PeersBeginningHugeFramesMakeItHoldLittle) {
  StartDaemon();
  ASSERT_TRUE(LogHas("Server Started."));
  std::string socketPath;
  ASSERT_EQ(get_app_socket_path(kDaemon, &socketPath), B_OK);
  size_t before = ResidentBytes(daemon_);
  ASSERT_GT(before, 0u);

  // As many peers as the daemon serves, each beginning a 16 MiB frame and
  // sending 2 MiB of it.
  constexpr size_t kMiB = 1024 * 1024;
  const std::vector<char> payload(kMiB, 'a');
  const unsigned char header[16] = {'T', 'I', 'P', 'C', 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  std::vector<int> peers;
  for (size_t i = 0; i < AppListener::kMaxConnections; i++) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    peers.push_back(fd);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(connect(fd, (struct sockaddr*)&address, sizeof(address)), 0);
    struct timeval limit = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    if (send(fd, header, sizeof(header), MSG_NOSIGNAL) != (ssize_t)sizeof(header)) continue;
    for (int part = 0; part < 2; part++) {
      if (send(fd, payload.data(), payload.size(), MSG_NOSIGNAL) <= 0) break;
    }
  }
  EXPECT_LT(ResidentBytes(daemon_), before + 16 * kMiB)
      << "resident " << ResidentBytes(daemon_) / kMiB << " MiB, " << before / kMiB << " MiB before";
  // Still answering its own kind.
  EXPECT_TRUE(be_roster->IsRunning(kDaemon));
  for (int fd : peers) close(fd);
  EXPECT_EQ(BMessenger(kDaemon).SendMessage(B_QUIT_REQUESTED), B_OK);
  EXPECT_TRUE(DaemonWorld::WaitFor([&] { return !program_is_alive(daemon_); }));
  EXPECT_TRUE(LogHas("Server Stopped."));
}

TEST_F(VeskDaemonTest, UnusableSettingsEndWithStatusOne) {
  // The store cannot be opened: the daemon says so in its log.
  std::filesystem::create_directories(world_.SettingsFolder() + "/daemon settings");
  EXPECT_EQ(world_.RunToEnd("VeskDaemon"), 1);
  std::vector<std::string> expected = {"Server Started.",
                                       "Error: There was a problem initializing daemon settings.",
                                       "Server Stopped."};
  EXPECT_EQ(world_.LogMessages(), expected) << world_.Log();

  // ... and on its standard error, with the store and the reason.
  EXPECT_EQ(world_.Errors(),
            "VeskDaemon: Error: There was a problem initializing daemon settings. " +
                world_.SettingsFolder() + "/daemon settings: Is a directory\n");

  // The settings directory is a plain file: no folder, no store, no log,
  // but the reason on standard error.
  std::string settings = world_.Root() + "/config-file";
  std::ofstream(settings).put('x');
  world_.UseConfigHome(settings);
  std::filesystem::remove(world_.ErrorsPath());
  EXPECT_EQ(world_.RunToEnd("VeskDaemon"), 1);
  EXPECT_FALSE(be_roster->IsRunning(kDaemon));
  EXPECT_EQ(world_.Errors(),
            "VeskDaemon: Error: There was a problem initializing daemon settings. " + settings +
                ": Not a directory\n");
}

TEST_F(VeskDaemonTest, NewAccountGetsItsSettingsFolders) {
  // No configuration folder yet, nor the folder above it.
  std::string above = world_.Root() + "/new-home";
  world_.UseConfigHome(above + "/.config");
  StartDaemon();
  ASSERT_TRUE(LogHas("Server Started.")) << world_.Errors();
  for (const std::string& folder : {above, world_.ConfigHome()}) {
    SCOPED_TRACE(folder);
    struct stat info;
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  EXPECT_TRUE(std::filesystem::is_directory(world_.SettingsFolder()));
  EXPECT_TRUE(std::filesystem::exists(world_.SettingsFolder() + "/daemon settings"));
  EXPECT_TRUE(program_is_alive(daemon_));
}

TEST_F(VeskDaemonTest, UnusableRuntimeFolderIsNamedAndTheFallbackServes) {
  const std::string usual = world_.RuntimeFolder() + "/tandro";
  const std::string fallback = world_.CacheFolder() + "/tandro-" + std::to_string(geteuid());
  struct Unusable {
    const char* what;
    std::function<bool()> make;
    const char* why;
    bool needsRoot;
  };
  const Unusable unusable[] = {
      {"a folder of another user",
       [&] {
         return std::filesystem::create_directory(usual) && chown(usual.c_str(), 65534, 65534) == 0;
       },
       "belongs to another user", true},
      {"a plain file", [&] { return (bool)std::ofstream(usual).put('x'); }, "is not a folder",
       false},
      {"a link to a folder of the user's",
       [&] {
         std::error_code error;
         std::filesystem::create_directory(world_.Root() + "/elsewhere", error);
         std::filesystem::create_directory_symlink(world_.Root() + "/elsewhere", usual, error);
         return !error;
       },
       "is a symbolic link", false},
  };
  for (const Unusable& u : unusable) {
    SCOPED_TRACE(u.what);
    if (u.needsRoot && geteuid() != 0) continue;  // only root can give a folder away
    std::error_code ignored;
    std::filesystem::remove_all(usual, ignored);
    std::filesystem::remove_all(fallback, ignored);
    std::filesystem::remove(world_.LogPath(), ignored);
    std::filesystem::remove(world_.ErrorsPath(), ignored);
    ASSERT_TRUE(u.make());

    ASSERT_EQ(world_.StartKeepingErrors("VeskDaemon", &daemon_), B_OK);
    // This process follows the same rule and so finds the daemon.
    ASSERT_TRUE(DaemonWorld::WaitFor([] { return be_roster->IsRunning(kDaemon); }))
        << world_.Errors();
    std::string notice =
        "The runtime folder " + usual + " " + u.why + "; using " + fallback + " instead.";
    ASSERT_TRUE(LogHas(notice.c_str())) << world_.Log();
    EXPECT_EQ(world_.LogMessages(), (std::vector<std::string>{"Server Started.", notice}));
    // Said on its error stream too, once its start is done (after the log).
    std::string said = "VeskDaemon: " + notice + "\n";
    EXPECT_TRUE(DaemonWorld::WaitFor([&] { return world_.Errors() == said; })) << world_.Errors();
    struct stat info;
    ASSERT_EQ(lstat((fallback + "/application%2Fx-vnd.tandro-veskdaemon").c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    ASSERT_EQ(lstat(fallback.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());

    // It answers there: the quit ends it in order.
    EXPECT_EQ(BMessenger(kDaemon).SendMessage(B_QUIT_REQUESTED), B_OK);
    EXPECT_TRUE(DaemonWorld::WaitFor([&] { return !program_is_alive(daemon_); }));
    EXPECT_TRUE(LogHas("Server Stopped."));
  }
  // Nothing was put into what stood in the usual folder's place.
  EXPECT_TRUE(std::filesystem::is_empty(world_.Root() + "/elsewhere"));
}

}  // namespace

namespace {

// Runs the veskctl of this build in the world (its settings folder) to its
// end; its exit status.
int Veskctl(const std::vector<std::string>& arguments) {
  std::string command = TANDRO_BUILD_DIR "/veskctl/veskctl";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  command += " >/dev/null 2>&1 </dev/null";
  int status = system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Output(const std::string& arguments) {
  std::string command = TANDRO_BUILD_DIR "/veskctl/veskctl " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string text;
  char buffer[4096];
  size_t got;
  while (pipe != nullptr && (got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    text.append(buffer, got);
  if (pipe != nullptr) pclose(pipe);
  return text;
}

}  // namespace

// With no display the scheduled minute backs up the default catalog through
// the jobs, headless, and logs what it did.
TEST(VeskDaemonRunTest, WithoutADisplayTheDaemonBacksUpItself) {
  DaemonWorld world;
  ASSERT_TRUE(world.IsReady());
  ASSERT_TRUE(world.InstallStandIn());  // there, but nothing to show it on
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::string tree = world.Root() + "/tree";
  std::filesystem::create_directories(tree + "/sub");
  std::ofstream(tree + "/sub/a.txt") << "alpha";
  ASSERT_EQ(Veskctl({"selector", "add", "tree", "name == *", "--filter-dir", tree}), 0);
  ASSERT_EQ(Veskctl({"media", "add", "disk", "--file", world.Root() + "/disk.tbk"}), 0);
  ASSERT_EQ(
      Veskctl({"catalog", "add", "Home", "--selector", "tree", "--media", "disk", "--volume", "/"}),
      0);
  ASSERT_EQ(Veskctl({"default", "Home"}), 0);
  setenv("PATH", (world.Root() + "/nothing").c_str(), 1);
  ASSERT_TRUE(world.SetSetting("When", kMondayHalfPastTwo));
  ASSERT_TRUE(world.SetSetting("Automatically", 1));
  ShiftTheClockBeforeTheRun();

  pid_t daemon = -1;
  ASSERT_EQ(world.Start("VeskDaemon", &daemon), B_OK);
  ASSERT_TRUE(DaemonWorld::WaitFor([&] {
    return DaemonWorld::CountOf(world.Log(),
                                DaemonWorld::LogLine("Backup without a display finished.")) == 1;
  })) << world.Log();
  std::vector<std::string> messages = world.LogMessages();
  ASSERT_EQ(messages.size(), 4u) << world.Log();
  EXPECT_EQ(messages[1], "No display to start the UI on: backing up without it.");
  EXPECT_EQ(messages[2].rfind("Home: full backup finished: 3 files, ", 0), 0u) << messages[2];
  EXPECT_EQ(world.Jobs(), "");  // Vesk was not started
  EXPECT_FALSE(be_roster->IsRunning(kVesk));

  std::string event = Output("events Home");
  ASSERT_FALSE(event.empty());
  EXPECT_NE(messages[2].find("; event " + event.substr(0, event.size() - 1)), std::string::npos);
  std::string files = Output("files Home latest");
  EXPECT_NE(files.find(tree + "/sub/a.txt\n"), std::string::npos) << files;
  EXPECT_EQ(BMessenger(kDaemon).SendMessage(B_QUIT_REQUESTED), B_OK);
  EXPECT_TRUE(DaemonWorld::WaitFor([&] { return !program_is_alive(daemon); }));
}
