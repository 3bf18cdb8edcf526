// CallBench: what backup_calls and restore_calls share: their settings,
// the tree of small files they generate, running a program in a private
// settings folder, and reading the summary strace -c writes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bench {

struct CallBenchSettings {
  int files = 100000;
  int folders = 100;
  int rounds = 5;
  bool attributes = false;  // a user attribute on every other file
  bool keep = false;
};

// Makes the tree: settings.files files of 0-4 KiB of random bytes spread
// over settings.folders folders, a user attribute on every other file when
// asked.
void MakeCallTree(const std::string& root, const CallBenchSettings& settings);

// Generates the tree at `tree` (MakeCallTree) and sets up with `veskctl`,
// in the private settings below `work`, the uncompressed catalog "Craw"
// over it, backed up to work/raw.tbk.
void SetUpRawCatalog(const std::string& veskctl, const std::string& work, const std::string& tree,
                     const CallBenchSettings& settings);

// Runs a program in the private settings folders below `home`; returns its
// seconds, or exits when it fails. Standard output goes to `output`.
double RunInHome(const std::vector<std::string>& arguments, const std::string& home,
                 const std::string& output = "/dev/null");

// A whole text file; empty when it cannot be read.
std::string ReadText(const std::string& path);

// The calls by kind from the summary of strace -c.
std::map<std::string, long> CallsByKind(const std::string& summary);

// The mount point of the volume a path lies on, as df gives it.
std::string MountPointOf(const std::string& path);

// Prints the calls per file by kind of two strace -c summaries side by side.
void PrintCalls(const std::string& oursSummary, const std::string& tarSummary, double files);

// Reads --files, --folders, --rounds, --attributes and --keep into
// *settings; false, with the usage of `program` said, on anything else or a
// count below 1.
bool ParseCallBenchSettings(int argc, char** argv, const char* program,
                            CallBenchSettings* settings);

}  // namespace bench
