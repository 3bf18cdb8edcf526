/*
 * Gives tests a private runtime folder and forked children. The folder object points two
 * environment variables into a temporary folder and restores them at the end, so it must outlive
 * the children that rely on them. A child reports readiness by one byte through a pipe, and its
 * end is collected once and remembered.
 */
#include "platform/RuntimeDirectory_testutil.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Set in the child after the fork; it stays -1 in the parent, where Ready does nothing.
int gReadyFd = -1;

const char* const kVariables[] = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"};

}  // namespace

ScopedRuntimeDirectory::ScopedRuntimeDirectory() {
  char pattern[] = "/tmp/tandro-ipc-XXXXXX";
  if (mkdtemp(pattern) != nullptr) path_ = pattern;
  for (const char* name : kVariables) {
    const char* old = getenv(name);
    // Only variables that were set are saved, so the destructor first clears both and then
    // restores these.
    if (old != nullptr) savedValues_.emplace_back(name, old);
  }
  setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  setenv("XDG_CACHE_HOME", CacheFolder().c_str(), 1);
}

ScopedRuntimeDirectory::~ScopedRuntimeDirectory() {
  for (const char* name : kVariables) unsetenv(name);
  for (const auto& [name, value] : savedValues_) setenv(name.c_str(), value.c_str(), 1);
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string ScopedRuntimeDirectory::FallbackSocketFolder() const {
  return CacheFolder() + "/tandro-" + std::to_string(geteuid());
}

ChildProcess::ChildProcess(std::function<int()> body)
    : pid_(-1), readyFd_(-1), reaped_(false), status_(0) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    gReadyFd = fds[1];
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // program.
    _exit(body());
  }
  // With its own write end open, the parent would never see end of file when the child ends before
  // Ready.
  close(fds[1]);
  readyFd_ = fds[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    Wait();
  }
  if (readyFd_ >= 0) close(readyFd_);
}

void ChildProcess::Ready() {
  char byte = 1;
  if (gReadyFd >= 0 && write(gReadyFd, &byte, 1) != 1) _exit(120);
}

bool ChildProcess::WaitUntilReady() {
  char byte;
  ssize_t got;
  do {
    got = read(readyFd_, &byte, 1);
  } while (got < 0 && errno == EINTR);
  return got == 1;
}

int ChildProcess::Wait() {
  if (!reaped_ && pid_ > 0) {
    int raw = 0;
    while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    // Death by a signal becomes negative, for example -9 for SIGKILL.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
  }
  return status_;
}

void ChildProcess::Kill(int signal) {
  // Once reaped, the pid may belong to another process, so it is no longer signalled.
  if (pid_ > 0 && !reaped_) kill(pid_, signal);
}
