// Every test program runs as a private user: before the first test, HOME and
// the XDG folders (config, data, cache, runtime) point into a temporary
// folder of its own, so that nothing a test does (settings, document types
// and icons, sockets) reaches the real user's folders. After the last test
// the program fails when the real home holds Tandro entries changed during
// the run, and the temporary folder is removed.
#pragma once

#include <ctime>
#include <string>
#include <vector>

// The entries of the system below home (its settings folder, its document
// types and icons, its launcher, its socket folder) changed at or after
// since, by path.
std::vector<std::string> TandroEntriesChangedSince(const std::string& home, time_t since);

// The home folder of the user the program runs as, from the password
// database (whatever HOME says).
std::string RealHomeFolder();
