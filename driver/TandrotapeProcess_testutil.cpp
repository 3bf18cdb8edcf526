/*
 * Starts the built driver as a child process with its stderr on a pipe and reads that pipe in two
 * phases. The constructor reads in the caller's thread until the publish line appears, then
 * CollectLog goes on in a thread of its own until end of file. Both split the bytes into lines
 * under lock_ and keep an unfinished tail in partial_, so a line that spans the handover stays
 * whole.
 */
#include "driver/TandrotapeProcess_testutil.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Bounds each wait for output, not the whole start-up, as poll starts afresh after every chunk.
constexpr int kReadyTimeoutMs = 20000;

}  // namespace

TandrotapeProcess::TandrotapeProcess(const std::string& deviceRoot,
                                     const std::vector<std::string>& arguments) {
  int pipeFds[2];
  // Close-on-exec keeps both pipe ends out of the new program; the dup2 copy on stderr lacks the
  // flag and survives.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  std::string program = TANDRO_BUILD_DIR "/driver/Tandrotape";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // A test that dies without its destructors takes its driver along.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(pipeFds[1], STDERR_FILENO);
    setenv("TANDRO_DEV_ROOT", deviceRoot.c_str(), 1);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers inherited
    // from the test.
    _exit(127);
  }
  // While the parent held a write end, read would never see end of file after the child's exit.
  close(pipeFds[1]);
  logFd_ = pipeFds[0];
  if (pid_ < 0) return;
  // Reads until the drive is published or the program ends.
  while (!ready_) {
    struct pollfd wait = {logFd_, POLLIN, 0};
    if (poll(&wait, 1, kReadyTimeoutMs) <= 0) break;
    char chunk[4096];
    ssize_t got = read(logFd_, chunk, sizeof(chunk));
    if (got <= 0) break;
    std::lock_guard<std::mutex> hold(lock_);
    partial_.append(chunk, (size_t)got);
    size_t newline;
    while ((newline = partial_.find('\n')) != std::string::npos) {
      // The newline stays in the stored line, so Logged and WaitForLine need it in their argument
      // to match.
      lines_.push_back(partial_.substr(0, newline + 1));
      partial_.erase(0, newline + 1);
      if (lines_.back().find("TandroTape: published ") == 0) ready_ = true;
    }
  }
  collector_ = std::thread(&TandrotapeProcess::CollectLog, this);
}

void TandrotapeProcess::CollectLog() {
  char chunk[4096];
  for (;;) {
    ssize_t got = read(logFd_, chunk, sizeof(chunk));
    if (got <= 0) return;
    std::lock_guard<std::mutex> hold(lock_);
    partial_.append(chunk, (size_t)got);
    size_t newline;
    while ((newline = partial_.find('\n')) != std::string::npos) {
      lines_.push_back(partial_.substr(0, newline + 1));
      partial_.erase(0, newline + 1);
    }
    logged_.notify_all();
  }
}

bool TandrotapeProcess::WaitForLine(const std::string& line) {
  std::unique_lock<std::mutex> hold(lock_);
  return logged_.wait_for(hold, std::chrono::seconds(20), [&] {
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  });
}

bool TandrotapeProcess::Logged(const std::string& line) const {
  std::lock_guard<std::mutex> hold(lock_);
  return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

int TandrotapeProcess::Stop() {
  int result = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) result = WEXITSTATUS(status);
    pid_ = -1;
  }
  // The collector ends at end of file, which follows the child's exit, and has to be joined before
  // the descriptor it reads is closed.
  if (collector_.joinable()) collector_.join();
  if (logFd_ >= 0) close(logFd_);
  logFd_ = -1;
  return result;
}

TandrotapeProcess::~TandrotapeProcess() { Stop(); }
