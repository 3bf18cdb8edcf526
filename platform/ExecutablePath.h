// Where the running program's own file lies (from /proc/self/exe), so that
// files shipped beside it (the "language" file, companion programs) are found.
#pragma once

#include <string>

#include "platform/SupportDefs.h"

// The absolute path of the running executable.
status_t GetExecutablePath(std::string* path);
// The folder that holds it, without a trailing slash ("/" for the root).
status_t GetExecutableFolder(std::string* folder);
