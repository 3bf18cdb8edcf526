// restore_calls: the per-file cost of an uncompressed restore beside tar -xf
// (tar --xattrs -xf with --attributes) of the same generated tree (by default 100,000 files of
// 0-4 KiB in 100 folders): the wall times of interleaved runs (medians), and, where strace is
// installed, the system calls per file of one run of each, by kind.
//   restore_calls [--files N] [--folders N] [--rounds N] [--attributes] [--keep]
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

// A fresh empty folder for a restore or an extraction.
void FreshFolder(const std::string& path, const std::string& work) {
  RunInHome({"rm", "-rf", path}, work);
  if (mkdir(path.c_str(), 0755) != 0) Die(path);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!bench::ParseCallBenchSettings(argc, argv, "restore_calls", &settings)) return 2;

  char workTemplate[] = "/tmp/restore_calls.XXXXXX";
  if (mkdtemp(workTemplate) == nullptr) Die("mkdtemp");
  const std::string work = workTemplate;
  const std::string tree = work + "/tree";
  const std::string ourTarget = work + "/ours";
  const std::string tarTarget = work + "/theirs";
  const std::string veskctl = VESKCTL_PATH;
  bench::SetUpRawCatalog(veskctl, work, tree, settings);
  RunInHome({veskctl, "--quiet", "backup", "Craw", "--full", "--yes"}, work);
  // With attributes in the tree, tar is asked to keep them too.
  std::vector<std::string> tarCreate = {"tar", "-cf", work + "/t.tar", "-C", tree, "."};
  std::vector<std::string> tar = {"tar", "-xf", work + "/t.tar", "-C", tarTarget};
  if (settings.attributes) {
    tarCreate.insert(tarCreate.begin() + 1, "--xattrs");
    tar.insert(tar.begin() + 1, "--xattrs");
  }
  const char* tarName = settings.attributes ? "tar --xattrs -xf" : "tar -xf";
  RunInHome(tarCreate, work);
  const std::vector<std::string> restore = {veskctl, "--quiet", "restore",
                                            "Craw",  "latest",  ourTarget};

  std::vector<double> ours;
  std::vector<double> theirs;
  for (int round = 0; round < settings.rounds; round++) {
    FreshFolder(tarTarget, work);
    theirs.push_back(RunInHome(tar, work));
    FreshFolder(ourTarget, work);
    ours.push_back(RunInHome(restore, work));
  }
  double oursMedian = Median(ours);
  double theirsMedian = Median(theirs);
  printf("\nuncompressed restore of %d files%s, median of %d interleaved runs:\n", settings.files,
         settings.attributes ? " (half with an attribute)" : "", settings.rounds);
  printf("  %-28s %8.3f s\n", "veskctl restore", oursMedian);
  printf("  %-28s %8.3f s\n", tarName, theirsMedian);
  printf("  %-28s %8.2f x tar\n", "ratio", oursMedian / theirsMedian);

  if (access("/usr/bin/strace", X_OK) == 0) {
    std::vector<std::string> tracing = {"strace", "-f", "-c", "-o"};
    std::vector<std::string> traceOurs = tracing;
    traceOurs.push_back(work + "/ours.strace");
    traceOurs.insert(traceOurs.end(), restore.begin(), restore.end());
    std::vector<std::string> traceTheirs = tracing;
    traceTheirs.push_back(work + "/tar.strace");
    traceTheirs.insert(traceTheirs.end(), tar.begin(), tar.end());
    FreshFolder(ourTarget, work);
    RunInHome(traceOurs, work);
    FreshFolder(tarTarget, work);
    RunInHome(traceTheirs, work);
    PrintCalls(work + "/ours.strace", work + "/tar.strace", settings.files);
  } else {
    printf("\n(strace is not installed: no counts of system calls)\n");
  }
  if (!settings.keep) RunInHome({"rm", "-rf", work}, work);
  return 0;
}
