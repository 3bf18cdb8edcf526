// Waiting for the signals that ask a plain program (no looper) to end:
// SIGTERM and SIGINT. Block them first, before any thread starts, so that
// every thread inherits the mask and the wait alone receives them.
#pragma once

#include "platform/SupportDefs.h"

status_t block_termination_signals();
// Returns the signal number that arrived.
int wait_for_termination_signal();
