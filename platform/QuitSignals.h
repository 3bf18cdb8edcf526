// Ending a program in good order on the signals that ask it to end: SIGTERM
// (sent by systemd when it stops a unit, and at logout) and SIGINT. Each such
// signal posts B_QUIT_REQUESTED to the looper given, as if another program
// had asked it to quit. The signal handler only writes a byte to a pipe; a
// thread "quit signals" reads it and posts the message.
#pragma once

#include "platform/SupportDefs.h"

class BLooper;

// Installs the handlers (once per process) and makes looper the target; a
// later call replaces the target. The looper may go first: the message is
// then dropped.
status_t quit_on_termination_signals(BLooper* looper);
