#include "daemon/DaemonControl.h"

#include "daemon/DaemonLog.h"
#include "daemon/VeskDaemon.h"
#include "platform/AppDefs.h"
#include "platform/File.h"
#include "platform/Message.h"
#include "platform/Messenger.h"
#include "platform/OS.h"
#include "platform/Roster.h"
#include "platform/StorageDefs.h"

namespace {

constexpr bigtime_t kSettleTime = 100000;
// A daemon that answered its quit request ends its loop and gives up its
// signature at once; this bounds the wait for one that does not.
constexpr bigtime_t kStopWait = 5000000;
constexpr bigtime_t kStopPoll = 10000;

}  // namespace

status_t RestartDaemon() {
  const char* signature = VeskDaemon::kSignature;
  if (be_roster->IsRunning(signature)) {
    BMessenger daemon(signature);
    if (daemon.IsValid()) {
      BMessage quit(B_QUIT_REQUESTED);
      BMessage reply;
      daemon.SendMessage(&quit, &reply);
      snooze(kSettleTime);
      // Launched while the old daemon still serves, the new one would find
      // it running and end, and then no daemon would be left.
      bigtime_t giveUp = system_time() + kStopWait;
      while (be_roster->IsRunning(signature) && system_time() < giveUp) snooze(kStopPoll);
    }
  }
  return be_roster->Launch(signature);
}

status_t EmptyDaemonLog(const BPath& settingsFolder) {
  BPath path = settingsFolder;
  status_t status = path.Append(DaemonLog::kLogName);
  if (status != B_OK) return status;
  BFile log(path.Path(), B_READ_WRITE | B_ERASE_FILE);
  status = log.InitCheck();
  if (status != B_OK) return status;
  return log.SetSize(0);
}
