// Tests of messaging between programs: a private runtime folder per test
// (XDG_RUNTIME_DIR points into /tmp, and XDG_CACHE_HOME, which holds the
// fallback socket folder, into the same temporary folder) and a child
// process helper.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class ScopedRuntimeDirectory {
 public:
  ScopedRuntimeDirectory();
  ~ScopedRuntimeDirectory();
  const std::string& Path() const { return path_; }
  // The folder that holds the signature sockets.
  std::string SocketFolder() const { return path_ + "/tandro"; }
  // The cache folder, and the fallback socket folder in it.
  std::string CacheFolder() const { return path_ + "/cache"; }
  std::string FallbackSocketFolder() const;

 private:
  std::string path_;
  std::vector<std::pair<std::string, std::string>> savedValues_;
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
