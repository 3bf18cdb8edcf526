// restore_bench: the restore through the real veskctl program beside tar
// on the same trees, in one run:
//   - a tree of N files (0-4 KiB in 1000 folders): the restore's peak memory
//     (resident set) and time, beside tar -xf;
//   - 20,000 small files and 8 large files (half text-like, half random):
//     veskctl restore of an uncompressed set against tar -xf and of a
//     compressed set against tar -I pigz -xf, the median of interleaved
//     rounds, each into a fresh folder.
//
//   restore_bench [--files N] [--small N] [--large N] [--large-mib N] [--rounds N]
//                 [--veskctl PATH] [--keep]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

// The command line's values. The three file counts each switch their part off at 0 or less, so
// "--files 0" goes straight to the small files. Since the counts are read with atoi, a word that
// is no number has the same effect.
struct Settings {
  int files = 100000;  // the memory tree
  int smallFiles = 20000;
  int largeFiles = 8;
  // The size of one large file: the defaults write 8 x 64 = 512 MiB of data, and the archives and
  // restores need room beside it.
  int largeMiB = 64;
  // Timed passes in CompareRestores. main raises anything lower to 1, so each median has at least
  // one value.
  int rounds = 3;
  bool keep = false;
  std::string veskctl = VESKCTL_PATH;  // another build's, to set beside this one
};

// What Run measures for one child. The time is wall-clock time, and the peak is that of the child,
// not of this program.
struct Result {
  double seconds = 0;
  long peakKiB = 0;
};

using bench::Die;
using bench::HavePigz;
using bench::Median;
using bench::RandomBytes;
using bench::WriteFile;

std::string TextLike(std::mt19937& random, size_t size) {
  return bench::TextLike(random, size, false);
}

// N files of 0-4 KiB spread over 1000 folders.
void MakeManyFiles(const std::string& root, int files) {
  // A fixed seed gives the same names, sizes and contents in each run, so figures from two runs
  // describe the same tree.
  std::mt19937 random(3);
  // One pool serves all the files. The farthest cut starts at 4095 and takes 4096 bytes, ending at
  // 8191, so 8192 bytes are enough for a slice never to come out short.
  std::string pool = TextLike(random, 8192);
  mkdir(root.c_str(), 0755);
  const int kFolders = 1000;
  for (int folder = 0; folder < kFolders; folder++)
    mkdir((root + "/d" + std::to_string(folder)).c_str(), 0755);
  for (int i = 0; i < files; i++) {
    // Files go round the folders in turn: file 1234 becomes d234/f1234. With fewer than 1000 files
    // the last folders stay empty, but they are still backed up and restored.
    std::string path = root + "/d" + std::to_string(i % kFolders) + "/f" + std::to_string(i);
    // 4097 and not 4096, so that both an empty file and a full 4 KiB one can occur.
    size_t size = random() % 4097;
    WriteFile(path, pool.substr(random() % 4096, size));
  }
}

void MakeSmallFiles(const std::string& root, int files) {
  std::mt19937 random(7);
  mkdir(root.c_str(), 0755);
  for (int i = 0; i < files; i++) {
    // A hundred files to a folder: file 250 goes into d2. The folder is made when its first file
    // comes up, here at i = 200, so it exists before anything is written into it.
    std::string dir = root + "/d" + std::to_string(i / 100);
    if (i % 100 == 0) mkdir(dir.c_str(), 0755);
    // 1024 plus 0 to 15359 gives sizes from 1024 to 16383 bytes.
    WriteFile(dir + "/f" + std::to_string(i) + ".txt", TextLike(random, 1024 + random() % 15360));
  }
}

void MakeLargeFiles(const std::string& root, int files, int mib) {
  std::mt19937 random(11);
  mkdir(root.c_str(), 0755);
  for (int i = 0; i < files; i++) {
    // The cast comes before the shift, so the size is worked out in size_t; as an int, 2048 MiB
    // would already overflow.
    size_t size = (size_t)mib << 20;
    // Even numbers get text and odd ones random bytes, so the default 8 files are 4 of each. Each
    // file is built whole in memory, which raises this process's own peak by at least its size.
    std::string data = i % 2 == 0 ? TextLike(random, size) : RandomBytes(random, size);
    WriteFile(root + "/large" + std::to_string(i) + (i % 2 == 0 ? ".log" : ".bin"), data);
  }
}

// On Linux, writing 5 to clear_refs sets the process's peak resident set back to its present size.
// Where the file cannot be opened the benchmark carries on, and the peaks it reports may then
// include this program's own.
void ResetPeakMemory() {
  int fd = open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return;
  if (write(fd, "5", 1) != 1) perror("clear_refs");
  close(fd);
}

// Runs a program (with XDG_CONFIG_HOME and HOME set to `config`); the time
// it took and its peak resident set. Exits when it fails.
Result Run(const std::vector<std::string>& arguments, const std::string& config,
           bool quietOutput = true) {
  // The inherited values are left out before the new ones are added, so that the child does not
  // find two entries for one name.
  std::vector<std::string> environment = bench::EnvironmentWithout({"XDG_CONFIG_HOME=", "HOME="});
  environment.push_back("XDG_CONFIG_HOME=" + config);
  environment.push_back("HOME=" + config);

  // The child's peak resident set starts from this process's: its peak is
  // reset first, so that the trees made here do not count.
  ResetPeakMemory();
  // The clock starts after the reset, so the figure covers starting the child, its work and the
  // wait for it.
  auto start = std::chrono::steady_clock::now();
  pid_t child = bench::Spawn(arguments, environment, quietOutput ? "/dev/null" : nullptr);
  int status = 0;
  struct rusage usage = {};
  // wait4 and not waitpid, because it also hands back the resource usage of this one child. The
  // peak covers descendants the child has waited for, as the largest single process and not as a
  // sum.
  wait4(child, &status, 0, &usage);
  Result result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Linux gives ru_maxrss in KiB.
  result.peakKiB = usage.ru_maxrss;
  bench::ExitUnlessSucceeded(status, arguments);
  return result;
}

// Asks veskctl for the catalog's events and keeps the last line, which Prepare stores and the
// restore commands pass on as the event to restore. The command sets the same two variables as
// Run, so it reads the settings folder the backup used.
std::string LastEvent(const std::string& veskctl, const std::string& config,
                      const std::string& catalog) {
  std::string command = "XDG_CONFIG_HOME='" + config + "' HOME='" + config + "' '" + veskctl +
                        "' events '" + catalog + "'";
  return bench::LastLine(bench::ShellOutput(command));
}

// Goes through Run, so an rm that fails ends the benchmark, while a path that is already gone is
// no error because of -f. rm needs no home folder, hence the dummy path.
void Remove(const std::string& path) { Run({"rm", "-rf", path}, "/nonexistent"); }

// The compressed peer: pigz (apt-get install pigz), else gzip.
std::string Gzip() { return HavePigz() ? "pigz" : "gzip"; }

// A tree backed up twice (uncompressed and compressed) into its own
// settings folder, beside a tar and a pigz-tar archive of it.
struct Subject {
  std::string name;
  // Holds the archives, the backup files, the settings folder and, during a run, the restore
  // target.
  std::string work;
  std::string config;
  std::string rawEvent;
  // Stays empty when Prepare is called without compression.
  std::string zipEvent;
};

// The order matters: the selector and the media come before the catalog that names them, the
// backup needs the catalog, and LastEvent needs the finished backup. Any step that fails ends the
// program inside Run.
Subject Prepare(const std::string& veskctl, const std::string& work, const std::string& name,
                const std::string& tree, bool compressed) {
  Subject subject{name, work, work + "/config", "", ""};
  mkdir(subject.config.c_str(), 0700);
  const std::string& config = subject.config;
  Run({veskctl, "--quiet", "selector", "add", "s", "name == *", "--filter-dir", tree}, config);
  Run({veskctl, "--quiet", "media", "add", "mraw", "--file", work + "/raw.tbk"}, config);
  Run({veskctl, "--quiet", "media", "add", "mzip", "--file", work + "/zip.tbk"}, config);
  Run({veskctl, "--quiet", "catalog", "add", "Craw", "--selector", "s", "--media", "mraw",
       "--volume", "/", "--no-compression"},
      config);
  Run({veskctl, "--quiet", "backup", "Craw"}, config);
  subject.rawEvent = LastEvent(veskctl, config, "Craw");
  // The archives hold the tree under its whole path, as the restore does.
  Run({"tar", "-cf", work + "/t.tar", "-C", "/", tree.substr(1)}, config);
  // The many-files tree is compared uncompressed only, so it skips the second backup and the
  // second archive.
  if (compressed) {
    Run({veskctl, "--quiet", "catalog", "add", "Czip", "--selector", "s", "--media", "mzip",
         "--volume", "/"},
        config);
    Run({veskctl, "--quiet", "backup", "Czip"}, config);
    subject.zipEvent = LastEvent(veskctl, config, "Czip");
    Run({"tar", "-I", Gzip(), "-cf", work + "/t.tgz", "-C", "/", tree.substr(1)}, config);
  }
  // Writes the new archives and backup files out now, so that their write-back does not fall into
  // the first timed restore.
  Run({"sync"}, config);
  return subject;
}

// One restore into a fresh folder, which goes afterwards.
Result RestoreOnce(const std::vector<std::string>& command, const std::string& into,
                   const std::string& config) {
  mkdir(into.c_str(), 0755);
  std::vector<std::string> arguments = command;
  // "@" stands for the target folder and is replaced only where it is the whole argument: {"-C",
  // "@"} becomes {"-C", into}.
  for (std::string& argument : arguments)
    if (argument == "@") argument = into;
  Result result = Run(arguments, config);
  // Run has already stopped its clock, so the removal is not timed.
  Remove(into);
  return result;
}

// Needs a subject prepared with compression, since two of the four commands read t.tgz and the
// Czip event.
void CompareRestores(const std::string& veskctl, const Subject& subject, int rounds) {
  struct Contender {
    const char* name;
    std::vector<std::string> command;
    std::vector<double> seconds;
    long peakKiB = 0;
  };
  // The order carries meaning: each peer stands at an even index with the veskctl run it is
  // measured against right after it. A new pair must keep to this.
  std::vector<Contender> contenders = {
      {"tar -xf", {"tar", "-xf", subject.work + "/t.tar", "-C", "@"}, {}},
      {"veskctl restore (uncompressed)",
       {veskctl, "--quiet", "restore", "Craw", subject.rawEvent, "@"},
       {}},
      {HavePigz() ? "tar -I pigz -xf" : "tar -I gzip -xf (no pigz)",
       {"tar", "-I", Gzip(), "-xf", subject.work + "/t.tgz", "-C", "@"},
       {}},
      {"veskctl restore (compressed)",
       {veskctl, "--quiet", "restore", "Czip", subject.zipEvent, "@"},
       {}},
  };
  std::string into = subject.work + "/into";
  for (int round = 0; round < rounds; round++) {
    // Each round runs all the contenders once, so a machine that slows down over time affects them
    // alike.
    for (Contender& contender : contenders) {
      Result result = RestoreOnce(contender.command, into, subject.config);
      contender.seconds.push_back(result.seconds);
      contender.peakKiB = std::max(contender.peakKiB, result.peakKiB);
    }
  }
  printf("\n%s (median of %d interleaved rounds)\n", subject.name.c_str(), rounds);
  printf("  %-32s %9s %10s %9s\n", "restore", "seconds", "peak MB", "vs peer");
  for (size_t i = 0; i < contenders.size(); i++) {
    const Contender& contender = contenders[i];
    double seconds = Median(contender.seconds);
    char ratio[32] = "";
    // Only the veskctl rows, 1 and 3, get a ratio, taken against the row above: 1.5 s against 2.0
    // s prints 0.75x. The peers' column stays blank.
    if (i % 2 == 1)
      snprintf(ratio, sizeof(ratio), "%.2fx", seconds / Median(contenders[i - 1].seconds));
    printf("  %-32s %9.3f %10.1f %9s\n", contender.name, seconds, contender.peakKiB / 1024.0,
           ratio);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; i++) {
    std::string argument = argv[i];
    // An option that needs a value but comes last fails its test and falls through to the usage
    // text.
    if (argument == "--files" && i + 1 < argc)
      settings.files = atoi(argv[++i]);
    else if (argument == "--small" && i + 1 < argc)
      settings.smallFiles = atoi(argv[++i]);
    else if (argument == "--large" && i + 1 < argc)
      settings.largeFiles = atoi(argv[++i]);
    else if (argument == "--large-mib" && i + 1 < argc)
      settings.largeMiB = atoi(argv[++i]);
    else if (argument == "--rounds" && i + 1 < argc)
      settings.rounds = std::max(1, atoi(argv[++i]));
    else if (argument == "--keep")
      settings.keep = true;
    else if (argument == "--veskctl" && i + 1 < argc)
      settings.veskctl = argv[++i];
    else {
      fprintf(stderr,
              "usage: restore_bench [--files N] [--small N] [--large N] [--large-mib N] "
              "[--rounds N] [--veskctl PATH] [--keep]\n");
      return 2;
    }
  }
  char workTemplate[] = "/tmp/restore_bench.XXXXXX";
  if (mkdtemp(workTemplate) == nullptr) Die("mkdtemp");
  const std::string work = workTemplate;
  const std::string veskctl = settings.veskctl;
  printf("veskctl: %s; %u cores; work in %s\n", veskctl.c_str(),
         std::thread::hardware_concurrency(), work.c_str());

  if (settings.files > 0) {
    std::string folder = work + "/many";
    mkdir(folder.c_str(), 0755);
    printf("Generating %d files of 0-4 KiB ...\n", settings.files);
    MakeManyFiles(folder + "/tree", settings.files);
    Subject many = Prepare(veskctl, folder, "many files", folder + "/tree", false);
    // One run each and no median, as this part is mainly about peak memory.
    Result tar =
        RestoreOnce({"tar", "-xf", folder + "/t.tar", "-C", "@"}, folder + "/into", many.config);
    Result restore = RestoreOnce({veskctl, "--quiet", "restore", "Craw", many.rawEvent, "@"},
                                 folder + "/into", many.config);
    printf("\n%d files of 0-4 KiB in 1000 folders (uncompressed set)\n", settings.files);
    printf("  %-32s %9s %10s\n", "restore", "seconds", "peak MB");
    printf("  %-32s %9.3f %10.1f\n", "tar -xf", tar.seconds, tar.peakKiB / 1024.0);
    printf("  %-32s %9.3f %10.1f\n", "veskctl restore", restore.seconds, restore.peakKiB / 1024.0);
    // Each tree goes before the next one is made, which limits the disk space needed at one time.
    if (!settings.keep) Remove(folder);
  }

  struct Tree {
    const char* name;
    bool large;
  };
  for (const Tree& tree : {Tree{"small files", false}, Tree{"large files", true}}) {
    if ((tree.large ? settings.largeFiles : settings.smallFiles) <= 0) continue;
    std::string folder = work + "/" + (tree.large ? "large" : "small");
    mkdir(folder.c_str(), 0755);
    std::string name;
    if (tree.large) {
      MakeLargeFiles(folder + "/tree", settings.largeFiles, settings.largeMiB);
      name = std::to_string(settings.largeFiles) + " x " + std::to_string(settings.largeMiB) +
             " MiB (half text-like, half random)";
    } else {
      MakeSmallFiles(folder + "/tree", settings.smallFiles);
      name = std::to_string(settings.smallFiles) + " small files (1-16 KiB, text-like)";
    }
    Subject subject = Prepare(veskctl, folder, name, folder + "/tree", true);
    CompareRestores(veskctl, subject, settings.rounds);
    if (!settings.keep) Remove(folder);
  }
  printf("\n\"vs peer\" is our time divided by the peer's: at most 1.00 we are as fast.\n");
  // With --keep the removals above were skipped too, so the trees, archives and settings are all
  // still there.
  if (settings.keep)
    printf("Kept %s\n", work.c_str());
  else
    Remove(work);
  return 0;
}
