// The driver's log: every line starts "TandroTape: ", ends with a newline and
// is at most 255 characters; lines go to standard error (and the system log
// when the driver runs as a service) while the debug switch is on. Tests
// catch the lines through a sink of their own.
// Threads: any thread may log; the sink is locked and the switch is atomic.
#pragma once

#include <atomic>
#include <functional>

#include "platform/SupportDefs.h"

constexpr size_t kMaxLogLine = 255;

// The debug logging switch: 1 at start, set to 1 again by init_driver.
extern std::atomic<int32> dbg_on;

// Formats one line after the prefix "TandroTape: "; a newline is added.
void dbg_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives each finished line (with its newline). An empty function restores
// the standard sink (standard error and, when open, the system log).
typedef std::function<void(const char* line)> dbg_sink;
void set_dbg_sink(dbg_sink sink);
