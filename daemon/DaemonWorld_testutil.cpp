#include "daemon/DaemonWorld_testutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "daemon/VeskDaemon.h"
#include "platform/AppDefs.h"
#include "platform/Messenger.h"
#include "platform/Path.h"
#include "platform/ProgramLauncher.h"
#include "platform/Roster.h"
#include "settings/GPreferences.h"

namespace {

constexpr const char* kMarkerVariable = "TANDRO_TEST_DAEMON_WORLD";
constexpr int kGuardMilliseconds = 20000;
constexpr int kPollMilliseconds = 10;

// Variables saved by the constructor and cleared or restored by the destructor. One that the world
// changes but that is not listed here would leak into later tests.
const char* const kWorldVariables[] = {
    "XDG_CONFIG_HOME",
    "XDG_DATA_HOME",
    "XDG_RUNTIME_DIR",
    "XDG_CACHE_HOME",
    "TZ",
    "TANDRO_STANDIN_RECORD",
    kMarkerVariable,
    VeskDaemon::kClockShiftVariable,
    "PATH",
    "QT_QPA_PLATFORM",
    "DISPLAY",
    "WAYLAND_DISPLAY",
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string BuiltProgram(const char* name) {
  return std::string(TANDRO_BUILD_DIR) + "/daemon/" + name;
}

}  // namespace

DaemonWorld::DaemonWorld() {
  for (const char* name : kWorldVariables) {
    const char* value = getenv(name);
    if (value != nullptr) savedEnvironment_.emplace_back(name, value);
  }
  char pattern[] = "/tmp/vesk-daemon-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  root_ = pattern;
  marker_ = root_;
  std::error_code error;
  std::filesystem::create_directories(root_ + "/config", error);
  std::filesystem::create_directories(root_ + "/run", error);
  std::filesystem::create_directories(DataFolder(), error);
  std::filesystem::create_directories(root_ + "/bin", error);
  std::filesystem::copy_file(BuiltProgram("VeskDaemon"), root_ + "/bin/VeskDaemon", error);
  // Each filesystem call overwrites error, so this tests the copy alone. Returning here leaves out
  // the environment changes and ready_ = true.
  if (error) return;
  chmod((root_ + "/bin/VeskDaemon").c_str(), 0755);

  UseConfigHome(root_ + "/config");
  setenv("XDG_RUNTIME_DIR", RuntimeFolder().c_str(), 1);
  setenv("XDG_CACHE_HOME", CacheFolder().c_str(), 1);
  // The Vesk that the daemon starts registers its document types here.
  setenv("XDG_DATA_HOME", DataFolder().c_str(), 1);
  setenv("TZ", "UTC0", 1);
  tzset();
  setenv("TANDRO_STANDIN_RECORD", JobsPath().c_str(), 1);
  // The marker's value is the unique folder name, which tells this world's processes from those of
  // another test run on the same machine.
  setenv(kMarkerVariable, marker_.c_str(), 1);
  unsetenv(VeskDaemon::kClockShiftVariable);
  // The world has a display to start Vesk on unless a test takes it away
  // (the stand-in and the offscreen Vesk need no real one).
  setenv("DISPLAY", ":tandro-test", 1);
  unsetenv("WAYLAND_DISPLAY");
  ready_ = true;
}

DaemonWorld::~DaemonWorld() {
  if (!root_.empty()) {
    // The processes must end before their folder is removed, or they could go on writing into it.
    EndEverything();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // Everything is unset first because savedEnvironment_ holds just the variables that had a value;
  // the others must be absent again.
  for (const char* name : kWorldVariables) unsetenv(name);
  for (const auto& [name, value] : savedEnvironment_) setenv(name.c_str(), value.c_str(), 1);
  tzset();
}

std::string DaemonWorld::SettingsFolder() const {
  return configHome_ + "/" + VeskDaemon::kSettingsFolderName;
}

void DaemonWorld::UseConfigHome(const std::string& folder) {
  configHome_ = folder;
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
}

std::string DaemonWorld::LogPath() const { return SettingsFolder() + "/Vesk Daemon.log"; }

// Links to the same name as InstallVesk, and create_symlink fails on an existing name, so a world
// takes one of the two.
bool DaemonWorld::InstallStandIn() {
  std::error_code error;
  std::filesystem::create_symlink(BuiltProgram("vesk_standin"), root_ + "/bin/Vesk", error);
  return !error;
}

std::string DaemonWorld::BuiltVesk() { return std::string(TANDRO_BUILD_DIR) + "/app/Vesk"; }

bool DaemonWorld::InstallVesk() {
  // A symbolic link can be made to a target that does not exist, so a Vesk that was not built has
  // to be noticed here.
  if (access(BuiltVesk().c_str(), X_OK) != 0) return false;
  std::error_code error;
  std::filesystem::create_symlink(BuiltVesk(), root_ + "/bin/Vesk", error);
  return !error;
}

bool DaemonWorld::SetSetting(const char* key, int32 value) {
  std::error_code error;
  std::filesystem::create_directories(SettingsFolder(), error);
  GPreferences store("daemon settings");
  BPath folder(SettingsFolder().c_str());
  return store.Init(folder) == B_OK && store.AddInt32(key, value) == B_OK;
}

bool DaemonWorld::RemoveSetting(const char* key) {
  GPreferences store("daemon settings");
  BPath folder(SettingsFolder().c_str());
  return store.Init(folder) == B_OK && store.RemoveInt32(key) == B_OK;
}

status_t DaemonWorld::Start(const std::string& program, pid_t* pid) {
  return launch_program(root_ + "/bin/" + program, pid);
}

status_t DaemonWorld::StartKeepingErrors(const std::string& program, pid_t* pid) {
  // The started program inherits this process's standard error: it points
  // into the file while the program starts.
  int errors = open(ErrorsPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (errors < 0) return B_ERROR;
  // Anything still buffered belongs to the old standard error and must leave before the descriptor
  // is switched.
  fflush(stderr);
  int saved = dup(STDERR_FILENO);
  if (saved < 0 || dup2(errors, STDERR_FILENO) < 0) {
    close(errors);
    if (saved >= 0) close(saved);
    return B_ERROR;
  }
  status_t status = Start(program, pid);
  // Put back whether or not the start succeeded, or this process's own messages would keep going
  // into the file.
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(errors);
  return status;
}

std::string DaemonWorld::Errors() const { return ReadFile(ErrorsPath()); }

// Returns the program's exit code, or -1 when it cannot be forked, ends by a signal or outlasts
// the guard time. A program that cannot be executed gives 127.
int DaemonWorld::RunToEnd(const std::string& program) {
  std::string path = root_ + "/bin/" + program;
  std::string errorsPath = ErrorsPath();
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (errors >= 0) dup2(errors, STDERR_FILENO);
    char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
    execv(path.c_str(), arguments);
    _exit(127);
  }
  int status = 0;
  // 20000 / 10 gives at most 2000 polls, about 20 seconds in all.
  for (int waited = 0; waited < kGuardMilliseconds; waited += kPollMilliseconds) {
    if (waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(kPollMilliseconds * 1000);
  }
  kill(child, SIGKILL);
  // Collects the killed child so that it does not stay behind as a zombie.
  waitpid(child, &status, 0);
  return -1;
}

std::string DaemonWorld::Log() const { return ReadFile(LogPath()); }
std::string DaemonWorld::Jobs() const { return ReadFile(JobsPath()); }

std::vector<std::string> DaemonWorld::LogMessages() const {
  // "---------- Log Message " + 24 characters of time + " ----------\n\n"
  // + message + "\n\n".
  static const std::string kStart = "---------- Log Message ";
  static const std::string kEnd = " ----------\n\n";
  constexpr size_t kTimeLength = 24;
  std::vector<std::string> messages;
  std::string log = Log();
  size_t at = 0;
  while (at < log.size()) {
    // The header is 23 + 24 + 13 = 60 characters. For a record at 0 with "Server Started." (15
    // characters), body is 60, stop is 75 and the next record starts at 77. A message that itself
    // contains an empty line would end early, and its rest would be taken for a bad record.
    size_t body = at + kStart.size() + kTimeLength + kEnd.size();
    size_t stop = log.find("\n\n", body);
    if (log.compare(at, kStart.size(), kStart) != 0 ||
        log.compare(at + kStart.size() + kTimeLength, kEnd.size(), kEnd) != 0 ||
        stop == std::string::npos) {
      messages.push_back("<bad record>");
      break;
    }
    messages.push_back(log.substr(body, stop - body));
    at = stop + 2;
  }
  return messages;
}

int DaemonWorld::CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  // Moves on by one character, not by the length of part, so overlapping matches count too:
  // neighbouring messages may share newlines.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

// The newlines on both sides make a search match a whole message, not a part of a longer one.
std::string DaemonWorld::LogLine(const char* message) {
  return std::string("\n\n") + message + "\n\n";
}

std::vector<std::string> DaemonWorld::ThreadNames(pid_t pid) {
  std::vector<std::string> names;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  // With the error argument, a process that is already gone yields an empty list instead of an
  // exception.
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::string name = ReadFile(task.path().string() + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(name);
  }
  return names;
}

// Linux keeps at most 15 characters of a thread's name, so a longer name would never match.
bool DaemonWorld::HasThread(pid_t pid, const char* name) {
  for (const std::string& thread : ThreadNames(pid)) {
    if (thread == name) return true;
  }
  return false;
}

bool DaemonWorld::WaitFor(const std::function<bool()>& condition) {
  for (int waited = 0; waited < kGuardMilliseconds; waited += kPollMilliseconds) {
    if (condition()) return true;
    usleep(kPollMilliseconds * 1000);
  }
  // One last look, since the condition may have come true during the final sleep.
  return condition();
}

std::vector<pid_t> DaemonWorld::ProcessesOfTheWorld() const {
  std::vector<pid_t> processes;
  const std::string wanted = std::string(kMarkerVariable) + "=" + marker_;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return processes;
  while (struct dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = strtol(entry->d_name, &end, 10);
    // Skips entries of /proc that are not plain numbers, and this process itself, which must not
    // be sent the signals meant for the others.
    if (end == entry->d_name || *end != '\0' || pid == getpid()) continue;
    std::string environment = ReadFile("/proc/" + std::string(entry->d_name) + "/environ");
    size_t start = 0;
    while (start < environment.size()) {
      size_t stop = environment.find('\0', start);
      if (stop == std::string::npos) stop = environment.size();
      // The environment is a row of NUL-terminated entries; comparing a whole entry keeps a longer
      // value with the same beginning from matching. An environment that cannot be read comes back
      // empty and matches nothing.
      if (environment.compare(start, stop - start, wanted) == 0) {
        if (program_is_alive((pid_t)pid)) processes.push_back((pid_t)pid);
        break;
      }
      start = stop + 1;
    }
  }
  closedir(proc);
  return processes;
}

void DaemonWorld::EndEverything() {
  for (const char* signature : {VeskDaemon::kSignature, VeskDaemon::kVeskSignature}) {
    if (be_roster->IsRunning(signature)) BMessenger(signature).SendMessage(B_QUIT_REQUESTED);
  }
  // The daemon quits at once; Vesk refuses while a job window is open (the
  // job of a test may wait in an alert), so what is left is asked to end.
  WaitFor([] { return !be_roster->IsRunning(VeskDaemon::kSignature); });
  for (pid_t pid : ProcessesOfTheWorld()) kill(pid, SIGTERM);
  WaitFor([this] { return ProcessesOfTheWorld().empty(); });
  // SIGKILL cannot be caught, so it is kept for what still runs after the wait that follows
  // SIGTERM.
  for (pid_t pid : ProcessesOfTheWorld()) kill(pid, SIGKILL);
}
