/*
 * Passes lines to syslog once open_system_log has set the flag.
 */
#include "platform/SystemLog.h"

#include <syslog.h>

#include <atomic>

namespace {
std::atomic<bool> gSystemLogOpen{false};
}

void open_system_log(const char* identity) {
  // openlog may keep the pointer itself, so identity must outlive the logging.
  openlog(identity, LOG_PID, LOG_DAEMON);
  gSystemLogOpen = true;
}

bool system_log_is_open() { return gSystemLogOpen; }

void write_system_log(const char* line) {
  if (gSystemLogOpen) syslog(LOG_INFO, "%s", line);
}
