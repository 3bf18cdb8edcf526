// entrylister: lists the keys of one database file, one per line, in the
// order of the store's walk. The whole program is this function, so that it
// can run in-process in tests as well as from entrylister_main.cpp.
#pragma once

#include <cstdio>

// Runs the tool with the given arguments (argv[0] is the program name).
// Keys go to `out`, every message to `err`. Returns the exit status: 0 when
// every key was listed, 1 after the usage text or any error (a database that
// cannot be opened, a walk that stops short, keys that cannot be written).
int RunEntryLister(int argc, const char* const* argv, FILE* out, FILE* err);
