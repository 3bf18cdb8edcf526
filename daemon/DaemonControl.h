// The daemon-control actions that Vesk offers on its Tools tab: restarting
// VeskDaemon and emptying its log. Both are silent: a failure shows nowhere.
#pragma once

#include "platform/Path.h"
#include "platform/SupportDefs.h"

// Asks a running daemon to quit (waiting for its answer), waits until it no
// longer serves its signature, then launches a new one. The result of the
// launch (the restart itself reports nothing).
status_t RestartDaemon();

// Cuts "Vesk Daemon.log" in the settings folder to nothing; a missing log
// stays missing.
status_t EmptyDaemonLog(const BPath& settingsFolder);
