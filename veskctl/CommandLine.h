// CommandLine: the arguments of veskctl, read into one command with its
// operands and options, and the usage text that lists them.
#pragma once

#include <string>
#include <vector>

#include "platform/SupportDefs.h"

// Exit status of veskctl.
enum : int {
  kExitSuccess = 0,  // the command did what it was asked
  kExitFailure = 1,  // it failed or was cancelled
  kExitUsage = 2,    // the command line was wrong
};

enum class VeskctlCommand {
  kHelp,
  kSelectorAdd,
  kSelectorList,
  kMediaAdd,
  kMediaList,
  kCatalogAdd,
  kCatalogList,
  kDefault,
  kBackup,
  kEvents,
  kFiles,
  kRestore,
  kRebuild,
  kCheck,
  kCopy,
  kTapeList,
  kTapeRewind,
  kTapeErase,
  kTapeRetension,
  kTapeLoad,
  kDuplicate,
};

struct CommandLine {
  VeskctlCommand command = VeskctlCommand::kHelp;
  // The operands in order: names, predicate, event, destination, paths.
  std::vector<std::string> operands;

  std::vector<std::string> filterDirectories;  // selector add --filter-dir
  std::vector<std::string> volumes;            // catalog add --volume
  std::string file;                            // media add --file
  std::string tape;                            // media add --tape
  bool yes = false;                            // tape erase, backup --full: go on unasked
  std::string device;                          // media add --device
  std::string selector;                        // catalog add --selector
  std::string media;                           // catalog add --media
  bool noCompression = false;                  // catalog add --no-compression
  bool verify = false;                         // catalog add, restore, copy --verify
  bool allAttributes = false;                  // restore --all-attributes
  bool readData = false;                       // check --read-data
  bool full = false;                           // backup --full
  bool replace = false;                        // the add commands: --replace
  bool nullSeparated = false;                  // the listings: --null
  bool json = false;                           // listings and backup summary: --json
  bool longListing = false;                    // events --long
  bool dryRun = false;                         // backup --dry-run
  int32 threads = 0;                           // backup/restore --threads N; 0: not given
  bool noWait = false;                         // the jobs: --no-wait

  bool quiet = false;      // --quiet: no progress line
  bool hasAnswer = false;  // --answer TEXT was given
  std::string answer;      // the answer to every question
};

// Reads argv (argv[0] is the program). B_OK with *line filled, or
// B_BAD_VALUE with a one-line reason in *error.
status_t ParseCommandLine(int argc, const char* const* argv, CommandLine* line, std::string* error);

// The text of --help: every command with its operands and options.
const char* UsageText();
