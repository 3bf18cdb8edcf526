// Runs the real Tandrotape program for a test: started with the given
// arguments and a device root of the test's own, it is ready once it has
// logged that it published its drive. Its log lines are collected; it is
// asked to end (SIGTERM) when the object goes.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TandrotapeProcess {
 public:
  TandrotapeProcess(const std::string& deviceRoot, const std::vector<std::string>& arguments);
  ~TandrotapeProcess();
  TandrotapeProcess(const TandrotapeProcess&) = delete;
  TandrotapeProcess& operator=(const TandrotapeProcess&) = delete;

  // True once the drive is published (false when the program ended first).
  bool Ready() const { return ready_; }
  bool Logged(const std::string& line) const;
  // Waits (a bounded time) until the program has logged that line.
  bool WaitForLine(const std::string& line);
  // Ends the program and gives its exit status (-1 when it did not exit).
  int Stop();
  bool Running() const { return pid_ > 0; }

 private:
  void CollectLog();

  pid_t pid_ = -1;
  int logFd_ = -1;
  bool ready_ = false;
  std::thread collector_;
  mutable std::mutex lock_;
  std::condition_variable logged_;
  std::vector<std::string> lines_;
  std::string partial_;
};
