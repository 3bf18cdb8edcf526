// The system log (syslog) for programs that run as a service: a line written
// here lands in the journal under the program's name.
#pragma once

void open_system_log(const char* identity);
bool system_log_is_open();
// One line at informational priority; nothing when the log is not open.
void write_system_log(const char* line);
