// compress_bench: wall time of a compressed backup through the real veskctl
// program on 1 thread and on N threads, beside tar -I pigz -cf (when pigz
// is installed) and tar -czf on the same trees, measured interleaved, the
// median of the rounds. Two trees: a few large files, and many small ones.
// It also times an uncompressed backup, which takes no worker threads,
// beside a read loop over the same files.
//
//   compress_bench [--threads N] [--large N] [--large-mib N] [--small N]
//                  [--rounds N] [--keep]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

using Settings = bench::TreeBenchSettings;

using bench::MakeLargeTextTree;
using bench::MakeSmallTextTree;
using bench::Median;
using bench::Run;

struct Measure {
  std::string name;
  // The command of each round (a backup runs a catalog of its own each
  // round, so that no run waits for a second the one before it took).
  std::vector<std::vector<std::string>> commands;
  std::string output;  // removed after every round
  std::vector<double> seconds;
};

// Every measurement once per round, in turn, so that they share the
// machine's state alike.
void RunInterleaved(std::vector<Measure>* measures, const std::string& config, int rounds) {
  for (int round = 0; round < rounds; round++) {
    for (Measure& measure : *measures) {
      const std::vector<std::string>& command =
          measure.commands[std::min<size_t>(round, measure.commands.size() - 1)];
      measure.seconds.push_back(Run(command, config));
      std::string output = measure.output;
      if (output.find("%d") != std::string::npos)
        output.replace(output.find("%d"), 2, std::to_string(round));
      if (!output.empty()) unlink(output.c_str());
    }
  }
}

void PrintTree(const char* tree, const std::vector<Measure>& measures, int threads) {
  printf("\n%s (medians; %d threads)\n", tree, threads);
  double oneThread = 0;
  double pigz = 0;
  for (const Measure& measure : measures) {
    if (measure.name == "veskctl backup, 1 thread") oneThread = Median(measure.seconds);
    if (measure.name == "tar -I pigz -cf") pigz = Median(measure.seconds);
  }
  for (const Measure& measure : measures) {
    double seconds = Median(measure.seconds);
    printf("  %-34s %8.3f s", measure.name.c_str(), seconds);
    bool threaded = measure.name.find("thread") != std::string::npos;
    if (threaded && oneThread > 0) printf("   %5.2fx faster than 1 thread", oneThread / seconds);
    if (threaded && pigz > 0) printf("   %5.2fx tar -I pigz", seconds / pigz);
    printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!bench::ParseTreeBenchSettings(argc, argv, "compress_bench", &settings)) return 2;
  const bench::WorkFolder folder = bench::MakeWorkFolder("compress_bench");
  const std::string& work = folder.work;
  const std::string& config = folder.config;
  const std::string& out = folder.out;
  const std::string veskctl = VESKCTL_PATH;
  bool pigz = bench::HavePigz();

  struct TreeKind {
    const char* name;
    const char* label;
    void (*make)(const std::string&, const Settings&);
  } kinds[] = {{"large", "large files", MakeLargeTextTree},
               {"small", "small files", MakeSmallTextTree}};
  char largeLabel[64];
  snprintf(largeLabel, sizeof(largeLabel), "%d x %d MiB", settings.largeFiles, settings.largeMiB);
  char smallLabel[64];
  snprintf(smallLabel, sizeof(smallLabel), "%d small files (1-32 KiB)", settings.smallFiles);
  kinds[0].label = largeLabel;
  kinds[1].label = smallLabel;

  for (const TreeKind& kind : kinds) {
    std::string tree = work + "/" + kind.name;
    printf("Generating %s in %s ...\n", kind.label, tree.c_str());
    fflush(stdout);
    kind.make(tree, settings);
    std::string selector = std::string("s") + kind.name;
    Run({veskctl, "selector", "add", selector, "name == *", "--filter-dir", tree}, config);
    // One catalog and medium per kind of run and round.
    const char* const runs[] = {"one", "many", "raw"};
    auto catalogOf = [&](const char* run, int round) {
      return std::string("c") + kind.name + run + std::to_string(round);
    };
    auto mediumOf = [&](const char* run, const char* round) {
      return out + "/" + kind.name + run + round + ".tbk";
    };
    for (const char* run : runs) {
      for (int round = 0; round < settings.rounds; round++) {
        std::string name = catalogOf(run, round);
        Run({veskctl, "media", "add", "m" + name, "--file",
             mediumOf(run, std::to_string(round).c_str())},
            config);
        std::vector<std::string> add = {veskctl,  "catalog", "add",      name,       "--selector",
                                        selector, "--media", "m" + name, "--volume", "/"};
        if (strcmp(run, "raw") == 0) add.push_back("--no-compression");
        Run(add, config);
      }
    }
    // The tree is read once so that every measurement finds it cached.
    Run({"tar", "-cf", "/dev/null", "-C", work, kind.name}, config);

    auto backups = [&](const char* run, int threads) {
      std::vector<std::vector<std::string>> commands;
      for (int round = 0; round < settings.rounds; round++) {
        std::vector<std::string> command = {veskctl, "--quiet", "backup", catalogOf(run, round)};
        if (threads > 0) {
          command.push_back("--threads");
          command.push_back(std::to_string(threads));
        }
        commands.push_back(command);
      }
      return commands;
    };
    std::vector<Measure> measures;
    measures.push_back({"veskctl backup, 1 thread", backups("one", 1), mediumOf("one", "%d"), {}});
    measures.push_back({"veskctl backup, " + std::to_string(settings.threads) + " threads",
                        backups("many", settings.threads),
                        mediumOf("many", "%d"),
                        {}});
    if (pigz)
      measures.push_back({"tar -I pigz -cf",
                          {{"tar", "-I", "pigz", "-cf", out + "/t.tgz", "-C", work, kind.name}},
                          out + "/t.tgz",
                          {}});
    measures.push_back(
        {"tar -czf", {{"tar", "-czf", out + "/t.tgz", "-C", work, kind.name}}, out + "/t.tgz", {}});
    measures.push_back(
        {"veskctl backup, uncompressed", backups("raw", 0), mediumOf("raw", "%d"), {}});
    measures.push_back({"read loop (find -exec cat)",
                        {{"sh", "-c", "find '" + tree + "' -type f -exec cat {} + >/dev/null"}},
                        "",
                        {}});
    RunInterleaved(&measures, config, settings.rounds);
    PrintTree(kind.label, measures, settings.threads);
    if (!pigz) printf("  (pigz is not installed: no tar -I pigz row)\n");
    fflush(stdout);
  }

  if (!settings.keep)
    Run({"rm", "-rf", work}, config);
  else
    printf("Kept %s\n", work.c_str());
  return 0;
}
