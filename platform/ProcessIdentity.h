// Who the running program is: its process id and the user it runs as.
#pragma once

#include "platform/SupportDefs.h"

// The id of this process.
pid_t current_process_id();

// The real user id of this process (whose per-volume Trash folders are its
// own, whose settings it reads).
uid_t current_user_id();
