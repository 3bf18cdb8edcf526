// Tests of messaging between programs: a private runtime folder per test
// (XDG_RUNTIME_DIR points into /tmp) and a child process helper.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

class ScopedRuntimeDirectory {
 public:
  ScopedRuntimeDirectory();
  ~ScopedRuntimeDirectory();
  const std::string& Path() const { return path_; }
  // The folder that holds the signature sockets.
  std::string SocketFolder() const { return path_ + "/tandro"; }

 private:
  std::string path_;
  std::string oldValue_;
  bool hadValue_;
};

// A forked child running body; the child ends with body's result as its exit
// status. The parent may wait until the child calls ChildProcess::Ready().
class ChildProcess {
 public:
  explicit ChildProcess(std::function<int()> body);
  ~ChildProcess();  // kills the child if it still runs

  // Blocks until the child said Ready() (true) or ended before (false).
  bool WaitUntilReady();
  // Waits for the end; returns the exit status, or -signal when killed.
  int Wait();
  void Kill(int signal);
  pid_t Pid() const { return pid_; }

  // Called in the child.
  static void Ready();

 private:
  pid_t pid_;
  int readyFd_;
  bool reaped_;
  int status_;
};
