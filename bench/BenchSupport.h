// BenchSupport: what the benchmark programs share. Writing the generated
// trees (text that compresses about as well as source code does, random
// bytes, the large-file and small-file trees of compress_bench and
// verify_bench), running a program with a settings folder of its own and
// timing it, reading a command's output, and medians. Every failure ends
// the program with a word on standard error: a benchmark has no use for a
// half-made tree or a failed run.
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// Prints what failed with the system's reason and ends the program.
[[noreturn]] void Die(const std::string& what);

void WriteFile(const std::string& path, const std::string& data);

// Words of source code, size bytes of them; withNumbers mixes a number in
// now and then so that the text is no endless repeat.
std::string TextLike(std::mt19937& random, size_t size, bool withNumbers);
std::string RandomBytes(std::mt19937& random, size_t size);

// The options of the backups timed on a tree of large files and one of
// small files (compress_bench, verify_bench).
struct TreeBenchSettings {
  int threads = 0;  // 0: one per core
  int largeFiles = 8;
  int largeMiB = 64;
  int smallFiles = 20000;
  int rounds = 3;
  bool keep = false;
};

// Reads [--threads N] [--large N] [--large-mib N] [--small N] [--rounds N]
// [--keep] into settings (threads 0 becomes one per core, rounds at least
// 1); false, with the usage of program printed, on anything else.
bool ParseTreeBenchSettings(int argc, char** argv, const char* program,
                            TreeBenchSettings* settings);

// largeFiles text-like files of largeMiB MiB each in root.
void MakeLargeTextTree(const std::string& root, const TreeBenchSettings& settings);
// smallFiles text-like files of 1-32 KiB, 100 to a folder, under root.
void MakeSmallTextTree(const std::string& root, const TreeBenchSettings& settings);

// A fresh folder /tmp/<program>.XXXXXX with a settings folder and a folder
// for the media in it.
struct WorkFolder {
  std::string work;
  std::string config;  // 0700
  std::string out;
};
WorkFolder MakeWorkFolder(const char* program);

// This process's environment without the entries that start with one of
// prefixes (such as "HOME="), for a child that gets its own.
std::vector<std::string> EnvironmentWithout(std::initializer_list<std::string_view> prefixes);

// Starts arguments[0] (looked up on PATH) with environment; with output, its
// standard output goes to that file. Ends the program when it cannot start.
pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const char* output);

// Ends the program, naming the command, unless status (from waitpid) says
// it exited with 0.
void ExitUnlessSucceeded(int status, const std::vector<std::string>& arguments);

// Runs a program with XDG_CONFIG_HOME set to configHome and waits for it;
// its seconds. quietOutput sends its standard output to /dev/null. Ends the
// program when the run fails.
double Run(const std::vector<std::string>& arguments, const std::string& configHome,
           bool quietOutput = true);

// The standard output of a shell command.
std::string ShellOutput(const std::string& command);
// The last line of text, without its line end.
std::string LastLine(const std::string& text);

// The middle value (0 for none).
double Median(std::vector<double> values);

bool HavePigz();

}  // namespace bench
