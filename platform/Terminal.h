// The terminal of a program run from a shell: whether a stream is one, how
// wide it is, waiting for a line on it, and the handler of Ctrl-C (SIGINT)
// and SIGTERM. The console host and veskctl reach the terminal only here.
#pragma once

#include <cstdio>

#include "platform/SupportDefs.h"

// Whether stream is connected to a terminal.
bool is_terminal(FILE* stream);

// The width of the terminal stream is connected to, in columns; 0 when it
// is no terminal or does not say.
int terminal_columns(FILE* stream);

// Waits up to timeout microseconds for stream to have input (or an end, or
// an error, which its next read reports): B_OK when it has, B_TIMED_OUT,
// B_INTERRUPTED when a signal arrived first, else the error of the wait.
status_t wait_for_input(FILE* stream, bigtime_t timeout);

// Calls handler on SIGINT and SIGTERM instead of ending the program. System
// calls the signal interrupts are not restarted, so that a wait for input
// answers B_INTERRUPTED.
status_t call_on_interrupt(void (*handler)(int));
