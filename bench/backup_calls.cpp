// backup_calls: the per-file cost of an uncompressed backup beside tar -cf
// (tar --xattrs -cf with --attributes) on the same generated tree (by default 100,000 files of 0-4
// KiB in 100 folders): the wall times of interleaved runs (medians), and, where strace is
// installed, the system calls per file of one run of each, by kind.
//   backup_calls [--files N] [--folders N] [--rounds N] [--attributes] [--keep]
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/CallBench.h"

namespace {

using Settings = bench::CallBenchSettings;
using bench::CallsByKind;
using bench::Die;
using bench::Median;
using bench::MountPointOf;
using bench::ReadText;

void MakeTree(const std::string& root, const Settings& settings) {
  bench::MakeCallTree(root, settings);
}

double Run(const std::vector<std::string>& arguments, const std::string& home,
           const std::string& output = "/dev/null") {
  return bench::RunInHome(arguments, home, output);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; i++) {
    std::string argument = argv[i];
    if (argument == "--files" && i + 1 < argc) {
      settings.files = atoi(argv[++i]);
    } else if (argument == "--folders" && i + 1 < argc) {
      settings.folders = atoi(argv[++i]);
    } else if (argument == "--rounds" && i + 1 < argc) {
      settings.rounds = atoi(argv[++i]);
    } else if (argument == "--attributes") {
      settings.attributes = true;
    } else if (argument == "--keep") {
      settings.keep = true;
    } else {
      fprintf(stderr,
              "usage: backup_calls [--files N] [--folders N] [--rounds N] [--attributes] "
              "[--keep]\n");
      return 2;
    }
  }
  if (settings.files < 1 || settings.folders < 1 || settings.rounds < 1) return 2;

  char workTemplate[] = "/tmp/backup_calls.XXXXXX";
  if (mkdtemp(workTemplate) == nullptr) Die("mkdtemp");
  const std::string work = workTemplate;
  const std::string tree = work + "/tree";
  const std::string veskctl = VESKCTL_PATH;
  printf("Generating %d files in %d folders in %s ...\n", settings.files, settings.folders,
         tree.c_str());
  MakeTree(tree, settings);
  Run({"sync"}, work);

  Run({veskctl, "--quiet", "selector", "add", "bench", "name == *", "--filter-dir", tree}, work);
  Run({veskctl, "--quiet", "media", "add", "raw", "--file", work + "/raw.tbk"}, work);
  Run({veskctl, "--quiet", "catalog", "add", "Craw", "--selector", "bench", "--media", "raw",
       "--volume", MountPointOf(tree), "--no-compression"},
      work);
  const std::vector<std::string> backup = {veskctl, "--quiet", "backup", "Craw", "--full", "--yes"};
  // With attributes in the tree, tar is asked to keep them too.
  std::vector<std::string> tar = {"tar", "-cf", work + "/t.tar", "-C", tree, "."};
  if (settings.attributes) tar.insert(tar.begin() + 1, "--xattrs");
  const char* tarName = settings.attributes ? "tar --xattrs -cf" : "tar -cf";

  Run(backup, work);  // the first run makes the catalog's databases
  std::vector<double> ours;
  std::vector<double> theirs;
  for (int round = 0; round < settings.rounds; round++) {
    theirs.push_back(Run(tar, work));
    ours.push_back(Run(backup, work));
  }
  double oursMedian = Median(ours);
  double theirsMedian = Median(theirs);
  printf("\nuncompressed backup of %d files%s, median of %d interleaved runs:\n", settings.files,
         settings.attributes ? " (half with an attribute)" : "", settings.rounds);
  printf("  %-28s %8.3f s\n", "veskctl backup", oursMedian);
  printf("  %-28s %8.3f s\n", tarName, theirsMedian);
  printf("  %-28s %8.2f x tar\n", "ratio", oursMedian / theirsMedian);

  if (access("/usr/bin/strace", X_OK) == 0) {
    std::vector<std::string> tracing = {"strace", "-f", "-c", "-o"};
    std::vector<std::string> traceOurs = tracing;
    traceOurs.push_back(work + "/ours.strace");
    traceOurs.insert(traceOurs.end(), backup.begin(), backup.end());
    std::vector<std::string> traceTheirs = tracing;
    traceTheirs.push_back(work + "/tar.strace");
    traceTheirs.insert(traceTheirs.end(), tar.begin(), tar.end());
    Run(traceOurs, work);
    Run(traceTheirs, work);
    std::map<std::string, long> mine = CallsByKind(ReadText(work + "/ours.strace"));
    std::map<std::string, long> tars = CallsByKind(ReadText(work + "/tar.strace"));
    std::map<std::string, bool> kinds;
    for (const auto& [kind, count] : mine) kinds[kind] = true;
    for (const auto& [kind, count] : tars) kinds[kind] = true;
    double files = settings.files;
    double mineTotal = 0;
    double tarTotal = 0;
    printf("\nsystem calls per file (strace -f -c, one run each):\n");
    printf("  %-16s %10s %10s\n", "call", "veskctl", "tar");
    for (const auto& [kind, unused] : kinds) {
      double a = mine.count(kind) ? mine[kind] / files : 0;
      double b = tars.count(kind) ? tars[kind] / files : 0;
      mineTotal += a;
      tarTotal += b;
      if (a >= 0.01 || b >= 0.01) printf("  %-16s %10.2f %10.2f\n", kind.c_str(), a, b);
    }
    printf("  %-16s %10.2f %10.2f\n", "all", mineTotal, tarTotal);
  } else {
    printf("\n(strace is not installed: no counts of system calls)\n");
  }
  if (!settings.keep) Run({"rm", "-rf", work}, work);
  return 0;
}
