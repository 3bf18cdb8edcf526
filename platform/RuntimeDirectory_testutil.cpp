#include "platform/RuntimeDirectory_testutil.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

int gReadyFd = -1;

}  // namespace

ScopedRuntimeDirectory::ScopedRuntimeDirectory() {
  char pattern[] = "/tmp/tandro-ipc-XXXXXX";
  if (mkdtemp(pattern) != nullptr)
    path_ = pattern;
  const char* old = getenv("XDG_RUNTIME_DIR");
  hadValue_ = old != nullptr;
  if (hadValue_)
    oldValue_ = old;
  setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
}

ScopedRuntimeDirectory::~ScopedRuntimeDirectory() {
  if (hadValue_)
    setenv("XDG_RUNTIME_DIR", oldValue_.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  std::error_code ignored;
  if (!path_.empty())
    std::filesystem::remove_all(path_, ignored);
}

ChildProcess::ChildProcess(std::function<int()> body)
    : pid_(-1), readyFd_(-1), reaped_(false), status_(0) {
  int fds[2];
  if (pipe(fds) != 0)
    return;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    gReadyFd = fds[1];
    _exit(body());
  }
  close(fds[1]);
  readyFd_ = fds[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    Wait();
  }
  if (readyFd_ >= 0)
    close(readyFd_);
}

void ChildProcess::Ready() {
  char byte = 1;
  if (gReadyFd >= 0 && write(gReadyFd, &byte, 1) != 1)
    _exit(120);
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
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
  }
  return status_;
}

void ChildProcess::Kill(int signal) {
  if (pid_ > 0 && !reaped_)
    kill(pid_, signal);
}
