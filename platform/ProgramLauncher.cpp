/*
 * Maps signatures to program names, finds the executable and starts it. The names live in one
 * table for the whole process, used under its lock. launch_program forks twice: the first child
 * starts the program as its own child and exits, so the caller reaps only that short-lived
 * process. A pipe carries the program's pid back, and the errno when exec fails.
 */
#include "platform/ProgramLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::string LowerCase(const char* text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  }
  return lower;
}

struct ProgramTable {
  std::mutex lock;
  // Keys must be written in lower case: lookups lower the signature first, so a key with a capital
  // letter would never match.
  std::map<std::string, std::string> programs = {
      {"application/x-vnd.tandro-vesk", "Vesk"},
      {"application/x-vnd.tandro-veskdaemon", "VeskDaemon"},
  };
};

// Created at the first call, so the table is ready even for a caller that runs during static
// initialization.
ProgramTable& Programs() {
  static ProgramTable table;
  return table;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  // access also grants X_OK for a folder that may be entered, so the check for a regular file is
  // needed as well.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// False when the data ends or fails before size bytes have come. launch_program depends on this:
// the end of the pipe without an errno means that exec succeeded.
bool ReadAll(int fd, void* data, size_t size) {
  uint8* bytes = static_cast<uint8*>(data);
  while (size > 0) {
    ssize_t got = read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= (size_t)got;
  }
  return true;
}

// In the intermediate child: starts the program as a grandchild and reports
// its pid, then the errno of a failed exec (nothing when exec succeeded).
[[noreturn]] void StartGrandchild(const std::string& path, int reportFd) {
  setsid();
  pid_t pid = fork();
  if (pid < 0) _exit(1);
  if (pid > 0) {
    ssize_t written = write(reportFd, &pid, sizeof(pid));
    _exit(written == sizeof(pid) ? 0 : 1);
  }
  // The signal mask survives both fork and exec; without this the program would start with the
  // signals blocked that the launching thread had blocked.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int input = open("/dev/null", O_RDONLY);
  // With standard input closed in the launcher, open may return 0 itself. The descriptor is then
  // in place already, and closing it would undo that.
  if (input >= 0 && input != STDIN_FILENO) {
    dup2(input, STDIN_FILENO);
    close(input);
  }
  // Nothing of the launcher's open files but the standard ones and the
  // report pipe (closed by exec) reaches the program.
  for (int fd = STDERR_FILENO + 1; fd < 1024; fd++) {
    if (fd != reportFd) close(fd);
  }
  char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
  execv(path.c_str(), arguments);
  // Saved at once, because the write below may change errno.
  int error = errno;
  ssize_t written = write(reportFd, &error, sizeof(error));
  (void)written;
  // _exit leaves out the exit handlers and the stdio buffers copied from the launcher, which would
  // otherwise run or be written twice.
  _exit(127);
}

}  // namespace

std::string program_for_signature(const char* signature) {
  if (signature == nullptr) return std::string();
  ProgramTable& table = Programs();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.programs.find(LowerCase(signature));
  return found == table.programs.end() ? std::string() : found->second;
}

status_t set_program_for_signature(const char* signature, const char* program) {
  if (signature == nullptr || signature[0] == '\0' || program == nullptr || program[0] == '\0' ||
      strchr(program, '/') != nullptr || strcmp(program, ".") == 0 || strcmp(program, "..") == 0)
    return B_BAD_VALUE;
  ProgramTable& table = Programs();
  std::lock_guard<std::mutex> guard(table.lock);
  table.programs[LowerCase(signature)] = program;
  return B_OK;
}

status_t get_executable_folder(std::string* folder) {
  char path[PATH_MAX];
  // readlink adds no terminator, so one byte is kept free for it.
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return status_from_last_errno();
  path[length] = '\0';
  char* slash = strrchr(path, '/');
  // The folder of /usr/bin/tool is /usr/bin. For /tool the slash is the first character, and a
  // length of 1 keeps it as the folder.
  if (slash == nullptr) return B_ENTRY_NOT_FOUND;
  *folder = std::string(path, slash == path ? 1 : slash - path);
  return B_OK;
}

status_t find_program(const std::string& program, std::string* path) {
  if (program.empty() || program.find('/') != std::string::npos) return B_BAD_VALUE;
  std::string folder;
  if (get_executable_folder(&folder) == B_OK) {
    std::string candidate = folder + "/" + program;
    if (IsExecutableFile(candidate)) {
      *path = candidate;
      return B_OK;
    }
  }
  const char* searchPath = getenv("PATH");
  std::string folders = searchPath != nullptr ? searchPath : "";
  size_t start = 0;
  // For /bin:/usr/bin (13 characters) the entries start at 0 and 5; the next start is 14, which
  // ends the loop.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string entry = folders.substr(start, end - start);
    // Relative entries (and the empty one, the current folder) are skipped:
    // what the daemon starts must not depend on where it was started.
    if (!entry.empty() && entry[0] == '/') {
      std::string candidate = entry + "/" + program;
      if (IsExecutableFile(candidate)) {
        *path = candidate;
        return B_OK;
      }
    }
    start = end + 1;
  }
  return B_ENTRY_NOT_FOUND;
}

status_t launch_program(const std::string& path, pid_t* pid) {
  int report[2];
  // Close-on-exec makes a successful exec close the program's write end, which the caller sees as
  // the end of the pipe.
  if (pipe2(report, O_CLOEXEC) != 0) return status_from_last_errno();
  pid_t child = fork();
  if (child < 0) {
    status_t status = status_from_last_errno();
    close(report[0]);
    close(report[1]);
    return status;
  }
  if (child == 0) {
    close(report[0]);
    StartGrandchild(path, report[1]);
  }
  // As long as the caller held this end open, its read for the errno would never meet the end of
  // the pipe.
  close(report[1]);
  int childStatus = 0;
  while (waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
  }

  pid_t grandchild = -1;
  int execError = 0;
  bool started = ReadAll(report[0], &grandchild, sizeof(grandchild));
  // The pid and the errno come from two processes, and either may be written first. That does no
  // harm: a second value in the pipe means failure, and then neither is used.
  bool execFailed = started && ReadAll(report[0], &execError, sizeof(execError));
  close(report[0]);
  if (!started || execFailed) return B_LAUNCH_FAILED;
  if (pid != nullptr) *pid = grandchild;
  return B_OK;
}

bool program_is_alive(pid_t pid) {
  // Signal 0 is not delivered, it only asks whether the process can be signalled. Zero and
  // negative values would address process groups, so they are refused first.
  if (pid <= 0 || kill(pid, 0) != 0) return false;
  // An ended program may wait as a zombie until its new parent reaps it.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program's name stands in parentheses and may itself hold spaces or parentheses, so the
  // last one counts. In "42 (a) b) S 1" the state S is two characters after it.
  size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return true;
  char state = text[close + 2];
  return state != 'Z' && state != 'X';
}
