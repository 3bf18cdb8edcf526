// VeskDaemon: starts the scheduled backups of Tandro Backup.
#include <cstdio>
#include <string>

#include "daemon/VeskDaemon.h"
#include "platform/Errors.h"
#include "settings/GPreferences.h"

int main() {
  VeskDaemon daemon;
  if (!daemon.RuntimeFolderNotice().empty())
    fprintf(stderr, "VeskDaemon: %s\n", daemon.RuntimeFolderNotice().c_str());
  if (!daemon.Serves()) {
    // Single launch: a daemon runs already and is told so.
    daemon.Run();
    if (daemon.InitCheck() == B_ALREADY_RUNNING) return 0;
    fprintf(stderr, "VeskDaemon: cannot serve %s: %s\n", VeskDaemon::kSignature,
            status_string(daemon.InitCheck()));
    return 1;
  }
  // The constructor binds the store only when this daemon serves, so the store's status is asked
  // for only after the check above.
  if (gDaemonSettings.InitCheck() != B_OK) {
    const char* message = "Error: There was a problem initializing daemon settings.";
    daemon.LogMessage(message);
    std::string what =
        daemon.SettingsPath().empty() ? "the user settings folder" : daemon.SettingsPath();
    // Binding can fail at the folder, before the store is opened, so its own error is preferred as
    // the nearer reason.
    status_t why =
        daemon.SettingsStatus() != B_OK ? daemon.SettingsStatus() : gDaemonSettings.InitCheck();
    fprintf(stderr, "VeskDaemon: %s %s: %s\n", message, what.c_str(), status_string(why));
    // Leaving main destroys the daemon, whose destructor still logs "Server Stopped." after the
    // error.
    return 1;
  }
  daemon.Run();
  return 0;
}
