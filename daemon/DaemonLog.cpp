#include "daemon/DaemonLog.h"

#include <cstdio>
#include <cstring>

namespace {

time_t SystemClock() { return time(nullptr); }

}  // namespace

DaemonLog::DaemonLog() : clock_(SystemClock) {}

void DaemonLog::SetFolder(const std::string& folder) {
  path_ = folder.empty() ? std::string() : folder + "/" + kLogName;
}

std::string DaemonLog::FormatRecord(time_t when, const char* message) {
  // ctime's form (week day, month, day, time, year) without its newline.
  char stamp[64] = "";
  if (ctime_r(&when, stamp) == nullptr)
    stamp[0] = '\0';
  size_t length = strlen(stamp);
  if (length > 0 && stamp[length - 1] == '\n')
    stamp[length - 1] = '\0';

  char record[kRecordSize];
  int written = snprintf(record, sizeof(record),
                         "---------- Log Message %s ----------\n\n%s\n\n",
                         stamp, message != nullptr ? message : "");
  if (written < 0)
    return std::string();
  return std::string(record, strnlen(record, sizeof(record)));
}

void DaemonLog::LogMessage(const char* message) const {
  if (path_.empty())
    return;
  std::string record = FormatRecord(clock_(), message);
  FILE* log = fopen(path_.c_str(), "a");
  if (log == nullptr)
    return;
  fwrite(record.data(), 1, record.size(), log);
  fclose(log);
}
