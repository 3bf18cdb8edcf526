/*
 * Asks the system at each call and keeps no copy.
 */
#include "platform/ProcessIdentity.h"

#include <unistd.h>

pid_t current_process_id() { return getpid(); }

uid_t current_user_id() { return getuid(); }
