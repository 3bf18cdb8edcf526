/*
 * Builds a tree of small random files, has veskctl set up a catalog over it, runs programs in a
 * private home and compares the system calls per file of two strace summaries. SetUpRawCatalog
 * makes the tree first and then runs its commands through RunInHome, which points HOME and two XDG
 * folders at one place, so commands given the same home share their settings. PrintCalls reads its
 * summaries with ReadText and parses them with CallsByKind.
 */
#include "bench/CallBench.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

#include "bench/BenchSupport.h"

namespace bench {

void MakeCallTree(const std::string& root, const CallBenchSettings& settings) {
  std::mt19937 random(19);
  // The root must not exist yet: mkdir fails on a present folder, and that ends the program.
  if (mkdir(root.c_str(), 0755) != 0) Die(root);
  for (int d = 0; d < settings.folders; d++) {
    if (mkdir((root + "/d" + std::to_string(d)).c_str(), 0755) != 0) Die(root);
  }
  std::vector<char> data(4096);
  for (int i = 0; i < settings.files; i++) {
    std::string path =
        root + "/d" + std::to_string(i % settings.folders) + "/f" + std::to_string(i);
    // Sizes run from 0 to 4096, the full buffer. Files go round the folders: with 100 of them,
    // file 250 lands in d50.
    size_t size = random() % 4097;
    for (size_t b = 0; b < size; b++) data[b] = static_cast<char>(random());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, data.data(), size) != static_cast<ssize_t>(size)) Die(path);
    if (settings.attributes && i % 2 == 0 && fsetxattr(fd, "user.note", "bench", 5, 0) != 0) {
      Die(path);
    }
    close(fd);
  }
}

// Runs a program in the private settings folders; returns its seconds, or
// exits when it fails. With output, standard output goes there.
void SetUpRawCatalog(const std::string& veskctl, const std::string& work, const std::string& tree,
                     const CallBenchSettings& settings) {
  printf("Generating %d files in %d folders in %s ...\n", settings.files, settings.folders,
         tree.c_str());
  MakeCallTree(tree, settings);
  // Writes the new tree out to disk now, so that this does not go on during the timed runs.
  RunInHome({"sync"}, work);

  RunInHome({veskctl, "--quiet", "selector", "add", "bench", "name == *", "--filter-dir", tree},
            work);
  RunInHome({veskctl, "--quiet", "media", "add", "raw", "--file", work + "/raw.tbk"}, work);
  RunInHome({veskctl, "--quiet", "catalog", "add", "Craw", "--selector", "bench", "--media", "raw",
             "--volume", MountPointOf(tree), "--no-compression"},
            work);
}

double RunInHome(const std::vector<std::string>& arguments, const std::string& home,
                 const std::string& output) {
  // "XDG_" has no equals sign and so drops every variable of that family, not only the two set
  // again below.
  std::vector<std::string> environment = bench::EnvironmentWithout({"HOME=", "XDG_"});
  environment.push_back("HOME=" + home);
  environment.push_back("XDG_CONFIG_HOME=" + home + "/config");
  environment.push_back("XDG_DATA_HOME=" + home + "/data");
  auto start = std::chrono::steady_clock::now();
  pid_t child = bench::Spawn(arguments, environment, output.c_str());
  int status = 0;
  waitpid(child, &status, 0);
  auto end = std::chrono::steady_clock::now();
  bench::ExitUnlessSucceeded(status, arguments);
  return std::chrono::duration<double>(end - start).count();
}

// An unreadable file gives an empty text, which CallsByKind turns into an empty map and PrintCalls
// into zeros.
std::string ReadText(const std::string& path) {
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr) return "";
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
  fclose(file);
  return text;
}

// The calls by kind from the summary of strace -c.
std::map<std::string, long> CallsByKind(const std::string& summary) {
  // A row of five words has no errors column, one of six has it; in both the count is the fourth
  // word and the name the last. So "25.00 0.5 10 50000 openat" gives openat 50000.
  std::map<std::string, long> calls;
  std::istringstream lines(summary);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // % time, seconds, usecs/call, calls, [errors,] syscall
    if (words.size() < 5 || words.size() > 6 || words.back() == "total") continue;
    // Skips the row of dashes, which has six words like a row with errors.
    if (words[0].find_first_not_of("0123456789.") != std::string::npos) continue;
    calls[words.back()] = atol(words[3].c_str());
  }
  return calls;
}

// The mount point of the volume a path lies on, as df gives it.
std::string MountPointOf(const std::string& path) {
  std::string command = "df --output=target '" + path + "' | tail -1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) Die("popen");
  char buffer[4096] = "";
  if (fgets(buffer, sizeof(buffer), pipe) == nullptr) Die("df");
  pclose(pipe);
  std::string mount = buffer;
  while (!mount.empty() && mount.back() == '\n') mount.pop_back();
  return mount;
}

void PrintCalls(const std::string& oursSummary, const std::string& tarSummary, double files) {
  std::map<std::string, long> mine = CallsByKind(ReadText(oursSummary));
  std::map<std::string, long> tars = CallsByKind(ReadText(tarSummary));
  // Serves as a sorted set: a kind found in either summary gets one entry, in order of name.
  std::map<std::string, bool> kinds;
  for (const auto& [kind, count] : mine) kinds[kind] = true;
  for (const auto& [kind, count] : tars) kinds[kind] = true;
  double mineTotal = 0;
  double tarTotal = 0;
  printf("\nsystem calls per file (strace -f -c, one run each):\n");
  printf("  %-16s %10s %10s\n", "call", "veskctl", "tar");
  for (const auto& [kind, unused] : kinds) {
    // The count test keeps the [] lookup from inserting a missing kind. With 200000 calls and
    // 100000 files the figure is 2.00.
    double a = mine.count(kind) ? mine[kind] / files : 0;
    double b = tars.count(kind) ? tars[kind] / files : 0;
    mineTotal += a;
    tarTotal += b;
    // Rare calls get no row but are in the totals: 500 calls over 100000 files make 0.005.
    if (a >= 0.01 || b >= 0.01) printf("  %-16s %10.2f %10.2f\n", kind.c_str(), a, b);
  }
  printf("  %-16s %10.2f %10.2f\n", "all", mineTotal, tarTotal);
}

bool ParseCallBenchSettings(int argc, char** argv, const char* program,
                            CallBenchSettings* settings) {
  for (int i = 1; i < argc; i++) {
    std::string argument = argv[i];
    // An option without its value fails this test and ends at the usage.
    if (argument == "--files" && i + 1 < argc) {
      settings->files = atoi(argv[++i]);
    } else if (argument == "--folders" && i + 1 < argc) {
      settings->folders = atoi(argv[++i]);
    } else if (argument == "--rounds" && i + 1 < argc) {
      settings->rounds = atoi(argv[++i]);
    } else if (argument == "--attributes") {
      settings->attributes = true;
    } else if (argument == "--keep") {
      settings->keep = true;
    } else {
      fprintf(stderr, "usage: %s [--files N] [--folders N] [--rounds N] [--attributes] [--keep]\n",
              program);
      return false;
    }
  }
  // atoi gives 0 for text that is no number, so that is refused here too. MakeCallTree takes i %
  // folders, so 0 must not get through.
  return settings->files >= 1 && settings->folders >= 1 && settings->rounds >= 1;
}

}  // namespace bench
