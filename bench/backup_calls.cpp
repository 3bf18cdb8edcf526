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
using bench::Die;
using bench::Median;
using bench::PrintCalls;
using bench::RunInHome;

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!bench::ParseCallBenchSettings(argc, argv, "backup_calls", &settings)) return 2;

  char workTemplate[] = "/tmp/backup_calls.XXXXXX";
  if (mkdtemp(workTemplate) == nullptr) Die("mkdtemp");
  const std::string work = workTemplate;
  const std::string tree = work + "/tree";
  const std::string veskctl = VESKCTL_PATH;
  bench::SetUpRawCatalog(veskctl, work, tree, settings);
  const std::vector<std::string> backup = {veskctl, "--quiet", "backup", "Craw", "--full", "--yes"};
  // With attributes in the tree, tar is asked to keep them too.
  std::vector<std::string> tar = {"tar", "-cf", work + "/t.tar", "-C", tree, "."};
  if (settings.attributes) tar.insert(tar.begin() + 1, "--xattrs");
  const char* tarName = settings.attributes ? "tar --xattrs -cf" : "tar -cf";

  RunInHome(backup, work);  // the first run makes the catalog's databases
  std::vector<double> ours;
  std::vector<double> theirs;
  for (int round = 0; round < settings.rounds; round++) {
    theirs.push_back(RunInHome(tar, work));
    ours.push_back(RunInHome(backup, work));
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
    RunInHome(traceOurs, work);
    RunInHome(traceTheirs, work);
    PrintCalls(work + "/ours.strace", work + "/tar.strace", settings.files);
  } else {
    printf("\n(strace is not installed: no counts of system calls)\n");
  }
  if (!settings.keep) RunInHome({"rm", "-rf", work}, work);
  return 0;
}
