// The scheduler daemon's plain-text log "Vesk Daemon.log": one record per
// message, appended, never truncated here.
// Threads: LogMessage from any thread, unlocked (each record is one write at
// the file's end); SetFolder and SetClock before other threads log.
#pragma once

#include <ctime>
#include <string>

#include "platform/SupportDefs.h"

class DaemonLog {
 public:
  typedef time_t (*clock_func)();

  static constexpr const char* kLogName = "Vesk Daemon.log";
  // A record is at most this many bytes, its terminator included.
  static constexpr size_t kRecordSize = 2048;

  DaemonLog();

  // Logs into kLogName inside folder; an empty folder turns logging off.
  void SetFolder(const std::string& folder);
  const std::string& Path() const { return path_; }

  // The time stamped on each record (tests use a fixed one).
  void SetClock(clock_func clock) { clock_ = clock; }

  // Appends one record. When the log cannot be opened the record is lost.
  void LogMessage(const char* message) const;

  // The record's text as it is written, without a terminator.
  static std::string FormatRecord(time_t when, const char* message);

 private:
  std::string path_;
  clock_func clock_;
};
