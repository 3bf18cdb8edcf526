#include "daemon/DaemonLog.h"

#include <cstdio>
#include <cstring>

#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/NodeInfo.h"
#include "platform/StorageDefs.h"
#include "platform/TypeConstants.h"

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
  if (ctime_r(&when, stamp) == nullptr) stamp[0] = '\0';
  size_t length = strlen(stamp);
  if (length > 0 && stamp[length - 1] == '\n') stamp[length - 1] = '\0';

  char record[kRecordSize];
  int written = snprintf(record, sizeof(record), "---------- Log Message %s ----------\n\n%s\n\n",
                         stamp, message != nullptr ? message : "");
  if (written < 0) return std::string();
  return std::string(record, strnlen(record, sizeof(record)));
}

void DaemonLog::LogMessage(const char* message) const {
  if (path_.empty()) return;
  std::string record = FormatRecord(clock_(), message);
  BFile log(path_.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_OPEN_AT_END);
  if (log.InitCheck() != B_OK) return;
  // The file type, once: "text/plain" as a string attribute with its NUL.
  attr_info info;
  if (log.GetAttrInfo(BNodeInfo::kTypeAttribute, &info) != B_OK) {
    static const char kType[] = "text/plain";
    log.WriteAttr(BNodeInfo::kTypeAttribute, B_STRING_TYPE, 0, kType, sizeof(kType));
  }
  ssize_t written = log.Write(record.data(), record.size());
  if (written != static_cast<ssize_t>(record.size())) {
    // The log is the daemon's voice; where it cannot speak there, it says
    // so on its error stream.
    status_t status = written < 0 ? static_cast<status_t>(written) : B_IO_ERROR;
    fprintf(stderr, "VeskDaemon: the log %s could not be written: %s\n", path_.c_str(),
            status_string(status));
  }
}
