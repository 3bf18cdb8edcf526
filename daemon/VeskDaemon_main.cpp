// VeskDaemon: starts the scheduled backups of Tandro Backup.
#include <cstdio>

#include "app/GPreferences.h"
#include "daemon/VeskDaemon.h"

int main() {
  VeskDaemon daemon;
  if (!daemon.Serves()) {
    // Single launch: a daemon runs already and is told so.
    daemon.Run();
    if (daemon.InitCheck() == B_ALREADY_RUNNING)
      return 0;
    fprintf(stderr, "VeskDaemon: cannot serve %s (error %d)\n", VeskDaemon::kSignature,
            (int)daemon.InitCheck());
    return 1;
  }
  if (gDaemonSettings.InitCheck() != B_OK) {
    daemon.LogMessage("Error: There was a problem initializing daemon settings.");
    return 1;
  }
  daemon.Run();
  return 0;
}
