// DaemonJobHost: the host of a backup the daemon runs itself when there is
// no display to start Vesk on. Like the console host it shows no window;
// every alert and wait goes into the daemon's log as one record, and a
// question takes its last button, as an unattended console run does.
#pragma once

#include "daemon/DaemonLog.h"
#include "jobs/ConsoleHost.h"

class DaemonJobHost : public ConsoleHost {
 public:
  explicit DaemonJobHost(const DaemonLog* log);

  int32 Alert(const char* title, const char* text, const std::vector<std::string>& buttons,
              AlertIcon icon) override;
  void ShowWaiting(const char* text) override;

 private:
  static ConsoleOptions Options();
  const DaemonLog* log_;
};
