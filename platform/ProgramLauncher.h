// Starting the program that serves an application signature: which
// executable it is (a small table of signatures and program names), where it
// is found (beside the running executable, then along PATH) and a start that
// leaves no child behind for the caller to reap.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/SupportDefs.h"

// The program name for a signature (signatures compare without regard to
// case); empty when the signature is unknown. The table knows Vesk and
// VeskDaemon; set_program_for_signature adds or replaces an entry (tests
// register stand-ins this way). A name holding "/" is refused.
std::string program_for_signature(const char* signature);
status_t set_program_for_signature(const char* signature, const char* program);

// The folder of the running executable.
status_t get_executable_folder(std::string* folder);

// The executable to run for a program name: beside the running executable
// first, then in the absolute folders of PATH. B_ENTRY_NOT_FOUND otherwise.
status_t find_program(const std::string& program, std::string* path);

// Starts path with no arguments, in a session of its own, detached from the
// caller (it is never the caller's child to reap). B_LAUNCH_FAILED when it
// could not be executed.
status_t launch_program(const std::string& path, pid_t* pid);

// True while the process exists and has not ended.
bool program_is_alive(pid_t pid);
