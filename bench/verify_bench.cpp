// verify_bench: wall time of a backup with its verify pass beside the same
// backup without one, through the real veskctl program, compressed and
// not, on a few large files and on many small ones. Every run takes a
// catalog of its own (a full backup); the measurements are interleaved and
// the median of the rounds is printed with the ratio to the backup alone.
// The uncompressed pair is also run on one thread, where the verify pass
// is the serial one.
//
//   verify_bench [--threads N] [--large N] [--large-mib N] [--small N]
//                [--rounds N] [--keep]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

using Settings = bench::TreeBenchSettings;

using bench::MakeLargeTextTree;
using bench::MakeSmallTextTree;
using bench::Median;
using bench::Run;

// One kind of run: its catalogs (one per round), their options and the
// thread count given to veskctl.
struct Kind {
  std::string name;
  bool compressed;
  bool verify;
  int threads;
  std::vector<double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  settings.rounds = 5;
  if (!bench::ParseTreeBenchSettings(argc, argv, "verify_bench", &settings)) return 2;
  const bench::WorkFolder folder = bench::MakeWorkFolder("verify_bench");
  const std::string& work = folder.work;
  const std::string& config = folder.config;
  const std::string& out = folder.out;
  const std::string veskctl = VESKCTL_PATH;

  struct TreeKind {
    const char* name;
    std::string label;
    void (*make)(const std::string&, const Settings&);
  } trees[] = {
      {"large",
       std::to_string(settings.largeFiles) + " x " + std::to_string(settings.largeMiB) + " MiB",
       MakeLargeTextTree},
      {"small", std::to_string(settings.smallFiles) + " small files (1-32 KiB)",
       MakeSmallTextTree}};

  for (const TreeKind& tree : trees) {
    std::string root = work + "/" + tree.name;
    printf("Generating %s in %s ...\n", tree.label.c_str(), root.c_str());
    fflush(stdout);
    tree.make(root, settings);
    std::string selector = std::string("s") + tree.name;
    Run({veskctl, "selector", "add", selector, "name == *", "--filter-dir", root}, config);
    std::vector<Kind> kinds = {
        {"compressed", true, false, settings.threads, {}},
        {"compressed, verify", true, true, settings.threads, {}},
        {"uncompressed", false, false, settings.threads, {}},
        {"uncompressed, verify", false, true, settings.threads, {}},
        {"uncompressed, 1 thread", false, false, 1, {}},
        {"uncompressed, verify, 1 thread", false, true, 1, {}},
    };
    auto catalogOf = [&](size_t kind, int round) {
      return std::string("c") + tree.name + std::to_string(kind) + "r" + std::to_string(round);
    };
    auto mediumOf = [&](size_t kind, int round) {
      return out + "/" + catalogOf(kind, round) + ".tbk";
    };
    for (size_t kind = 0; kind < kinds.size(); kind++) {
      for (int round = 0; round < settings.rounds; round++) {
        std::string name = catalogOf(kind, round);
        Run({veskctl, "media", "add", "m" + name, "--file", mediumOf(kind, round)}, config);
        std::vector<std::string> add = {veskctl,  "catalog", "add",      name,       "--selector",
                                        selector, "--media", "m" + name, "--volume", "/"};
        if (!kinds[kind].compressed) add.push_back("--no-compression");
        if (kinds[kind].verify) add.push_back("--verify");
        Run(add, config);
      }
    }
    // The tree is read once so that every measurement finds it cached.
    Run({"tar", "-cf", "/dev/null", "-C", work, tree.name}, config);
    for (int round = 0; round < settings.rounds; round++) {
      for (size_t kind = 0; kind < kinds.size(); kind++) {
        kinds[kind].seconds.push_back(Run({veskctl, "--quiet", "backup", catalogOf(kind, round),
                                           "--threads", std::to_string(kinds[kind].threads)},
                                          config));
        unlink(mediumOf(kind, round).c_str());
      }
    }
    printf("\n%s (medians of %d interleaved rounds; %d threads unless said)\n", tree.label.c_str(),
           settings.rounds, settings.threads);
    for (size_t kind = 0; kind < kinds.size(); kind++) {
      double seconds = Median(kinds[kind].seconds);
      printf("  backup, %-32s %8.3f s", kinds[kind].name.c_str(), seconds);
      // A run with verify beside the same run without, listed just before.
      if (kinds[kind].verify && kind > 0)
        printf("   %5.2fx backup alone", seconds / Median(kinds[kind - 1].seconds));
      printf("\n");
    }
    fflush(stdout);
  }

  if (!settings.keep)
    Run({"rm", "-rf", work}, config);
  else
    printf("Kept %s\n", work.c_str());
  return 0;
}
