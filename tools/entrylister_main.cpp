/*
 * Runs RunEntryLister on the standard streams and returns its result.
 */
#include <cstdio>

#include "tools/EntryLister.h"

int main(int argc, char** argv) { return RunEntryLister(argc, argv, stdout, stderr); }
