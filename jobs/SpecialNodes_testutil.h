// Test support for the jobs: nodes of the kinds that a backup records by
// their status alone (a FIFO, a bound Unix socket, a character device).
#pragma once

#include <string>
#include <vector>

// Makes "pipe", "socket" and, when running as root, "device" in the folder;
// returns the paths made (absolute, as the folder is given). *deviceLeftOut
// tells that the device node needs root.
std::vector<std::string> MakeSpecialNodes(const std::string& folder, bool* deviceLeftOut);
