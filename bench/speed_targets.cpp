// speed_targets: the speed targets of the backup and restore jobs in one
// table. It generates its trees in a scratch folder, runs the real veskctl
// beside tar, pigz-tar and a plain read loop on the same tree, each pair in
// turns (ours, theirs, ours, theirs...) on a hot cache, and prints for every
// measurement both medians, their ratio, the target and whether it is met.
// Every run's exit status is checked, and every backup and restore is
// checked for the number of files it handled: a failed run is never timed.
//
//   speed_targets [--runs N] [--files-1m] [--trees large,small,100k,1m]
//                 [--scratch DIR] [--large-mib N] [--threads-variable NAME]
//                 [--veskctl PATH] [--keep]
//
// The environment gives the same: BENCH_RUNS, BENCH_FILES_1M=1, BENCH_TREES,
// BENCH_SCRATCH, BENCH_THREADS_VARIABLE, BENCH_VESKCTL. See bench/README.md.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Options {
  int runs = 3;
  std::vector<std::string> trees = {"large", "small", "100k"};  // "1m" when asked
  std::string scratchParent;
  int largeMiB = 64;
  std::string threadsVariable = "TANDRO_COMPRESSION_THREADS";
  std::string veskctl = VESKCTL_PATH;
  bool keep = false;
};

// The scratch folder; everything the benchmark makes lies below it.
std::string gScratch;
bool gKeepScratch = false;

// Runs a program to its end without timing it or looking at its output.
int RunQuietly(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RemoveScratch() {
  if (gScratch.empty()) return;
  if (gKeepScratch)
    fprintf(stderr, "Kept %s\n", gScratch.c_str());
  else if (RunQuietly({"rm", "-rf", "--one-file-system", gScratch}) != 0)
    fprintf(stderr, "Could not remove %s\n", gScratch.c_str());
  gScratch.clear();
}

[[noreturn]] void Fail(const std::string& message) {
  fprintf(stderr, "speed_targets: %s\n", message.c_str());
  RemoveScratch();
  exit(1);
}

void MakeFolder(const std::string& path, mode_t mode = 0755) {
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
    Fail("cannot make " + path + ": " + strerror(errno));
}

// The entries of a folder, without "." and "..".
std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> entries;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return entries;
  while (struct dirent* entry = readdir(listing)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
      entries.push_back(folder + "/" + entry->d_name);
  }
  closedir(listing);
  return entries;
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Removes a tree. A tree of a million files takes one rm minutes, so the
// entries of its first folder with more than one are removed by one rm per
// core at once, then whatever is left by one more.
void Remove(const std::string& path) {
  std::string wide = path;
  std::vector<std::string> entries = EntriesOf(wide);
  while (entries.size() == 1 && IsFolder(entries[0])) {
    wide = entries[0];
    entries = EntriesOf(wide);
  }
  const size_t kRemovers = (size_t)std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  if (entries.size() >= 2 * kRemovers) {
    std::vector<pid_t> removers;
    for (size_t first = 0; first < kRemovers; first++) {
      std::vector<std::string> arguments = {"rm", "-rf", "--one-file-system"};
      for (size_t i = first; i < entries.size(); i += kRemovers) arguments.push_back(entries[i]);
      std::vector<char*> argv;
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      pid_t remover;
      if (posix_spawnp(&remover, "rm", nullptr, nullptr, argv.data(), environ) == 0)
        removers.push_back(remover);
    }
    for (pid_t remover : removers) waitpid(remover, nullptr, 0);
  }
  if (RunQuietly({"rm", "-rf", "--one-file-system", path}) != 0) Fail("cannot remove " + path);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string LastLines(const std::string& text, int count) {
  size_t start = text.size();
  for (int i = 0; i <= count && start > 0; i++) {
    start = text.rfind('\n', start - 1);
    if (start == std::string::npos) {
      start = 0;
      break;
    }
  }
  return text.substr(start);
}

// ---- Children -------------------------------------------------------------

struct Command {
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // NAME=value, over the private environment
  std::string log = "/dev/null";         // standard output and error go here
  std::string output;                    // when set, standard output alone goes here
};

struct Outcome {
  double seconds = 0;
  double peakMB = 0;  // the child's maximum resident set
};

// The bench's environment with a private home, XDG folders and temporary
// folder below the scratch folder, and without the thread setting, which
// each run sets itself.
std::vector<std::string> gEnvironment;

void SetUpEnvironment(const std::string& threadsVariable) {
  const std::string home = gScratch + "/home";
  MakeFolder(home, 0700);
  const std::vector<std::pair<std::string, std::string>> privateFolders = {
      {"HOME", home},
      {"XDG_CONFIG_HOME", home + "/.config"},
      {"XDG_DATA_HOME", home + "/.local/share"},
      {"XDG_STATE_HOME", home + "/.local/state"},
      {"XDG_CACHE_HOME", home + "/.cache"},
      {"XDG_RUNTIME_DIR", gScratch + "/runtime"},
      {"TMPDIR", gScratch + "/tmp"}};
  MakeFolder(gScratch + "/runtime", 0700);
  MakeFolder(gScratch + "/tmp", 0700);
  for (char** entry = environ; *entry != nullptr; entry++) {
    std::string name(*entry, strcspn(*entry, "="));
    bool replaced = name == threadsVariable;
    for (const auto& folder : privateFolders) replaced = replaced || name == folder.first;
    if (!replaced) gEnvironment.push_back(*entry);
  }
  for (const auto& folder : privateFolders)
    gEnvironment.push_back(folder.first + "=" + folder.second);
}

std::string Describe(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments)
    text += (text.empty() ? "'" : " '") + argument + "'";
  return text;
}

// The launcher, `speed_targets --launch REPORT COMMAND...`, runs COMMAND with
// its own standard files and environment, waits for it and writes its wait
// status, peak memory (KiB) and wall time into the file REPORT. The driver
// starts every command through a fresh launcher: the peak memory that wait4
// gives counts that of the process the command was started from, and the
// launcher is small where the driver is not.
int Launch(int argc, char** argv) {
  if (argc < 4) return 127;
  auto start = std::chrono::steady_clock::now();
  pid_t child;
  int error = posix_spawnp(&child, argv[3], nullptr, nullptr, argv + 3, environ);
  int status = 0;
  struct rusage usage = {};
  if (error == 0 && wait4(child, &status, 0, &usage) < 0) error = errno;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  FILE* report = fopen(argv[2], "w");
  if (report == nullptr) return 127;
  fprintf(report, "%d %d %ld %.9f\n", error, status, usage.ru_maxrss, seconds);
  return fclose(report) == 0 ? 0 : 127;
}

std::string gLauncher;  // this program, from /proc/self/exe

// Runs the command through a launcher and returns its wall time and peak
// memory; a command that fails ends the benchmark with its last lines of
// output.
Outcome Run(const Command& command) {
  const std::string reportPath = gScratch + "/logs/launch-report";
  std::vector<std::string> arguments = {gLauncher, "--launch", reportPath};
  arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = gEnvironment;
  for (const std::string& entry : command.environment) {
    std::string prefix = entry.substr(0, entry.find('=') + 1);
    environment.erase(std::remove_if(environment.begin(), environment.end(),
                                     [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }),
                      environment.end());
    environment.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, command.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (command.output.empty())
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, command.output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);

  const std::string described = Describe(command.arguments);
  if (unlink(reportPath.c_str()) != 0 && errno != ENOENT)
    Fail("cannot remove " + reportPath + ": " + strerror(errno));
  pid_t launcher;
  int error = posix_spawn(&launcher, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) Fail("cannot start " + described + ": " + strerror(error));
  int launcherStatus = 0;
  if (waitpid(launcher, &launcherStatus, 0) < 0)
    Fail("cannot wait for " + described + ": " + strerror(errno));
  int spawnError = -1;
  int status = 0;
  long maxRssKiB = 0;
  double seconds = 0;
  FILE* report = fopen(reportPath.c_str(), "r");
  bool reported = report != nullptr &&
                  fscanf(report, "%d %d %ld %lf", &spawnError, &status, &maxRssKiB, &seconds) == 4;
  if (report != nullptr) fclose(report);
  if (!WIFEXITED(launcherStatus) || WEXITSTATUS(launcherStatus) != 0 || !reported)
    Fail("the launcher of " + described + " failed");
  if (spawnError != 0) Fail("cannot start " + described + ": " + strerror(spawnError));

  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string how = WIFEXITED(status)
                          ? "ended with status " + std::to_string(WEXITSTATUS(status))
                          : "was killed by signal " + std::to_string(WTERMSIG(status));
    std::string said = command.log == "/dev/null" ? "" : LastLines(ReadWhole(command.log), 20);
    Fail(described + " " + how + ":\n" + said);
  }
  Outcome outcome;
  outcome.seconds = seconds;
  outcome.peakMB = maxRssKiB * 1024.0 / 1e6;
  return outcome;
}

// ---- Trees ----------------------------------------------------------------

struct Tree {
  std::string label;  // as the table names it
  std::string path;
  long long files = 0;
  long long bytes = 0;
};

void WriteFile(const std::string& path, const char* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Fail("cannot make " + path + ": " + strerror(errno));
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) Fail("cannot write " + path + ": " + strerror(errno));
    done += (size_t)n;
  }
  if (close(fd) != 0) Fail("cannot write " + path + ": " + strerror(errno));
}

// Data that compresses to about half: pieces of text-like words (about as
// compressible as source code) between pieces of random bytes, 2 KiB each.
std::string HalfCompressible(std::mt19937& random, size_t size) {
  static const char* const kWords[] = {"backup ", "catalog ", "volume ", "status_t ", "return ",
                                       "if (",    ") {\n",    "}\n",     "medium ",   "0x20000 ",
                                       "entry ",  "path ",    "// ",     "int32 "};
  const size_t kPiece = 2048;
  std::string data;
  data.reserve(size + 16);
  while (data.size() < size) {
    size_t textEnd = data.size() + kPiece;
    while (data.size() < textEnd) data += kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
    data.resize(textEnd);
    for (size_t i = 0; i < kPiece; i += 4) {
      uint32_t value = random();
      data.append(reinterpret_cast<const char*>(&value), 4);
    }
  }
  data.resize(size);
  return data;
}

Tree MakeLargeTree(const std::string& path, int files, int mib) {
  Tree tree{std::to_string(files) + " x " + std::to_string(mib) + " MiB", path};
  MakeFolder(path);
  std::mt19937 random(11);
  for (int i = 0; i < files; i++) {
    std::string data = HalfCompressible(random, (size_t)mib << 20);
    WriteFile(path + "/large" + std::to_string(i) + ".dat", data.data(), data.size());
    tree.files++;
    tree.bytes += (long long)data.size();
  }
  return tree;
}

std::string Grouped(long long number) {
  std::string digits = std::to_string(number);
  for (int at = (int)digits.size() - 3; at > 0; at -= 3) digits.insert((size_t)at, ",");
  return digits;
}

// `files` files of minBytes..maxBytes, cut from one pool of half-compressible
// data at random places, spread evenly over `folders` folders.
Tree MakeSmallFilesTree(const std::string& path, long long files, int folders, int minBytes,
                        int maxBytes) {
  Tree tree{Grouped(files) + " files", path};
  MakeFolder(path);
  std::mt19937 random((uint32_t)files);
  const std::string pool = HalfCompressible(random, 8 << 20);
  const long long perFolder = (files + folders - 1) / folders;
  std::string folder;
  for (long long i = 0; i < files; i++) {
    if (i % perFolder == 0) {
      folder = path + "/d" + std::to_string(i / perFolder);
      MakeFolder(folder);
    }
    size_t size = (size_t)(minBytes + random() % (uint32_t)(maxBytes - minBytes + 1));
    size_t offset = random() % (uint32_t)(pool.size() - size);
    WriteFile(folder + "/f" + std::to_string(i), pool.data() + offset, size);
    tree.files++;
    tree.bytes += (long long)size;
  }
  return tree;
}

long long gCountedFiles = 0;

int CountRegularFile(const char*, const struct stat*, int type, struct FTW*) {
  if (type == FTW_F) gCountedFiles++;
  return 0;
}

long long RegularFilesBelow(const std::string& path) {
  gCountedFiles = 0;
  if (nftw(path.c_str(), CountRegularFile, 64, FTW_PHYS) != 0)
    Fail("cannot walk " + path + ": " + strerror(errno));
  return gCountedFiles;
}

// The mount point of the volume that holds `path`, which the catalog names.
std::string MountPointOf(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) Fail("cannot resolve " + path + ": " + strerror(errno));
  std::string at = resolved;
  free(resolved);
  struct stat info;
  if (stat(at.c_str(), &info) != 0) Fail("cannot look at " + at + ": " + strerror(errno));
  while (at != "/") {
    std::string parent = at.substr(0, at.rfind('/'));
    if (parent.empty()) parent = "/";
    struct stat parentInfo;
    if (stat(parent.c_str(), &parentInfo) != 0 || parentInfo.st_dev != info.st_dev) break;
    at = parent;
  }
  return at;
}

// ---- The project through veskctl -------------------------------------------

// How veskctl is told the number of compression threads.
enum class ThreadControl {
  kNone,      // it takes no number
  kOption,    // `backup --threads N`, which its help shows
  kVariable,  // an environment variable, whose name its executable holds
};

struct Project {
  std::string veskctl;
  std::string volume;  // the mount point of the scratch folder's volume
  ThreadControl threadControl = ThreadControl::kNone;
  std::string threadsVariable;  // for ThreadControl::kVariable
  int allThreads = 1;
};

// One catalog over a tree in a settings folder of its own, with its backup
// file beside the other outputs.
struct Catalog {
  std::string name;  // names the settings folder, the medium and the logs too
  const Tree* tree = nullptr;
  bool compressed = true;
  bool verify = false;
  int threads = 0;  // 0: the program's own choice

  std::string Settings() const { return gScratch + "/settings/" + name; }
  std::string Medium() const { return gScratch + "/out/" + name + ".tbk"; }
  std::string Log(const char* what) const { return gScratch + "/logs/" + name + "-" + what; }
};

std::vector<std::string> ThreadSetting(const Project& project, int threads) {
  if (project.threadControl != ThreadControl::kVariable || threads == 0) return {};
  return {project.threadsVariable + "=" + std::to_string(threads)};
}

Command Veskctl(const Project& project, const Catalog& catalog,
                std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {project.veskctl, "--quiet"});
  Command command;
  command.arguments = arguments;
  command.environment = ThreadSetting(project, catalog.threads);
  command.log = catalog.Log("setup");
  command.environment.push_back("XDG_CONFIG_HOME=" + catalog.Settings());
  return command;
}

// Fresh records for a first (full) backup of the catalog: a settings folder
// with its selector, medium and catalog, and no backup file yet.
void SetUpCatalog(const Project& project, const Catalog& catalog) {
  Remove(catalog.Settings());
  Remove(catalog.Medium());
  MakeFolder(catalog.Settings(), 0700);
  Run(Veskctl(project, catalog,
              {"selector", "add", "tree", "name == *", "--filter-dir", catalog.tree->path}));
  Run(Veskctl(project, catalog, {"media", "add", "file", "--file", catalog.Medium()}));
  std::vector<std::string> add = {"catalog", "add",  "C",        "--selector",  "tree",
                                  "--media", "file", "--volume", project.volume};
  if (!catalog.compressed) add.push_back("--no-compression");
  if (catalog.verify) add.push_back("--verify");
  Run(Veskctl(project, catalog, add));
}

long long JsonNumber(const std::string& text, const std::string& key) {
  size_t at = text.find("\"" + key + "\":");
  return at == std::string::npos ? -1 : atoll(text.c_str() + at + key.size() + 3);
}

// A first backup of the catalog, timed; it must finish and hold every file.
Outcome Backup(const Project& project, const Catalog& catalog) {
  SetUpCatalog(project, catalog);
  std::vector<std::string> arguments = {"backup", "C", "--json"};
  if (project.threadControl == ThreadControl::kOption && catalog.threads != 0)
    arguments.insert(arguments.end(), {"--threads", std::to_string(catalog.threads)});
  Command command = Veskctl(project, catalog, arguments);
  command.log = catalog.Log("backup.log");
  command.output = catalog.Log("backup.json");
  sync();
  Outcome outcome = Run(command);
  std::string summary = ReadWhole(command.output);
  long long files = JsonNumber(summary, "files");
  if (summary.find("\"ending\":\"finished\"") == std::string::npos ||
      JsonNumber(summary, "errors") != 0 || JsonNumber(summary, "warnings") != 0 ||
      files < catalog.tree->files)
    Fail("the backup " + catalog.name + " did not back up all " + Grouped(catalog.tree->files) +
         " files: " + summary + LastLines(ReadWhole(command.log), 20));
  return outcome;
}

// A restore of the catalog's last backup into a fresh folder, timed; every
// file must come back.
Outcome Restore(const Project& project, const Catalog& catalog, const std::string& target) {
  Remove(target);
  sync();
  Command command = Veskctl(project, catalog, {"restore", "C", "latest", target});
  command.log = catalog.Log("restore.log");
  Outcome outcome = Run(command);
  long long restored = RegularFilesBelow(target);
  if (restored != catalog.tree->files)
    Fail("the restore of " + catalog.name + " brought back " + Grouped(restored) + " of " +
         Grouped(catalog.tree->files) + " files");
  return outcome;
}

// ---- The peers --------------------------------------------------------------

std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string Leaf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

Command Logged(const std::vector<std::string>& arguments, const std::string& log) {
  Command command;
  command.arguments = arguments;
  command.log = log;
  return command;
}

Outcome TarCreate(const Tree& tree, const std::string& archive, bool pigz) {
  Remove(archive);
  std::vector<std::string> arguments = {"tar"};
  if (pigz) arguments.insert(arguments.end(), {"-I", "pigz"});
  arguments.insert(arguments.end(), {"-cf", archive, "-C", Parent(tree.path), Leaf(tree.path)});
  sync();
  return Run(Logged(arguments, gScratch + "/logs/tar.log"));
}

Outcome TarExtract(const Tree& tree, const std::string& archive, bool pigz,
                   const std::string& target) {
  Remove(target);
  MakeFolder(target);
  std::vector<std::string> arguments = {"tar"};
  if (pigz) arguments.insert(arguments.end(), {"-I", "pigz"});
  arguments.insert(arguments.end(), {"-xf", archive, "-C", target});
  sync();
  Outcome outcome = Run(Logged(arguments, gScratch + "/logs/tar.log"));
  long long extracted = RegularFilesBelow(target);
  if (extracted != tree.files)
    Fail("tar extracted " + Grouped(extracted) + " of " + Grouped(tree.files) + " files");
  return outcome;
}

Outcome ReadLoop(const Tree& tree) {
  sync();
  Command command = Logged({"find", tree.path, "-type", "f", "-exec", "cat", "{}", "+"},
                           gScratch + "/logs/find.log");
  command.output = "/dev/null";
  return Run(command);
}

// The read loop with somewhere to put what it reads: its output goes into a
// file on the trees' volume, synced before it ends, as the backup's medium
// is. This is the machine's floor for a job that reads the tree and writes
// it out once; the plain read loop writes nothing.
Outcome ReadLoopIntoFile(const Tree& tree, const std::string& file) {
  Remove(file);
  sync();
  Command command =
      Logged({"sh", "-c", "find \"$1\" -type f -exec cat {} + > \"$2\" && sync \"$2\"", "sh",
              tree.path, file},
             gScratch + "/logs/find.log");
  return Run(command);
}

// ---- Measurements and the table --------------------------------------------

enum class Goal {
  kNotAbove,  // project seconds <= limit x peer seconds
  kFasterBy,  // peer seconds >= limit x project seconds
  kBelowMB,   // project peak memory < limit MB
};

// The groups of rows, in the order of the table.
enum class Group {
  kCompressedBackup,
  kThreads,
  kAgainstTar,
  kAgainstReadLoop,
  kVerify,
  kCompressedRestore,
  kUncompressedRestore,
  kMemory,
};

struct Row {
  Group group = Group::kCompressedBackup;
  std::string measurement;
  Goal goal = Goal::kNotAbove;
  double limit = 1;
  double project = 0;  // median seconds, or peak MB for kBelowMB
  double peer = 0;
  std::string absent;  // why the row has no figures
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Pair {
  double project = 0;  // median seconds
  double peer = 0;
  double projectPeakMB = 0;  // the highest of the runs
};

// Runs project and peer in turns, `runs` times each, and takes the medians.
Pair Interleave(const std::string& what, int runs, const std::function<Outcome()>& project,
                const std::function<Outcome()>& peer) {
  std::vector<double> projectSeconds;
  std::vector<double> peerSeconds;
  Pair pair;
  fprintf(stderr, "  %s:", what.c_str());
  for (int i = 0; i < runs; i++) {
    Outcome ours = project();
    Outcome theirs = peer();
    projectSeconds.push_back(ours.seconds);
    peerSeconds.push_back(theirs.seconds);
    pair.projectPeakMB = std::max(pair.projectPeakMB, ours.peakMB);
    fprintf(stderr, " %.2f/%.2f", ours.seconds, theirs.seconds);
  }
  fprintf(stderr, " s\n");
  pair.project = Median(projectSeconds);
  pair.peer = Median(peerSeconds);
  return pair;
}

Row MakeRow(Group group, const std::string& measurement, Goal goal, double limit) {
  Row row;
  row.group = group;
  row.measurement = measurement;
  row.goal = goal;
  row.limit = limit;
  return row;
}

Row TimedRow(Group group, const std::string& measurement, Goal goal, double limit,
             const Pair& pair) {
  Row row = MakeRow(group, measurement, goal, limit);
  row.project = pair.project;
  row.peer = pair.peer;
  return row;
}

Row MemoryRow(const std::string& measurement, double peakMB) {
  Row row = MakeRow(Group::kMemory, measurement, Goal::kBelowMB, 150);
  row.project = peakMB;
  return row;
}

Row AbsentRow(Group group, const std::string& measurement, Goal goal, double limit,
              const std::string& why) {
  Row row = MakeRow(group, measurement, goal, limit);
  row.absent = why;
  return row;
}

std::string Format(const char* format, double value) {
  char text[64];
  snprintf(text, sizeof(text), format, value);
  return text;
}

std::string TargetText(const Row& row) {
  switch (row.goal) {
    case Goal::kNotAbove:
      return row.limit == 1 ? "<= peer" : "<= " + Format("%.2g", row.limit) + " x peer";
    case Goal::kFasterBy:
      return ">= " + Format("%.3g", row.limit) + "x faster";
    case Goal::kBelowMB:
      return "< " + Format("%.0f", row.limit) + " MB";
  }
  return "";
}

bool Met(const Row& row) {
  switch (row.goal) {
    case Goal::kNotAbove:
      return row.project <= row.limit * row.peer;
    case Goal::kFasterBy:
      return row.peer >= row.limit * row.project;
    case Goal::kBelowMB:
      return row.project < row.limit;
  }
  return false;
}

void PrintTable(const std::vector<Row>& rows) {
  std::vector<std::vector<std::string>> cells = {
      {"measurement", "project s", "peer s", "ratio", "target", "met?"}};
  for (const Row& row : rows) {
    if (!row.absent.empty()) {
      cells.push_back({row.measurement, row.absent, "", "", TargetText(row), "-"});
    } else if (row.goal == Goal::kBelowMB) {
      cells.push_back({row.measurement, Format("%.1f MB", row.project), "-",
                       Format("%.2f", row.project / row.limit), TargetText(row),
                       Met(row) ? "yes" : "no"});
    } else {
      std::string ratio = Format("%.2f", row.project / row.peer);
      if (row.goal == Goal::kFasterBy) ratio += Format(" (%.1fx)", row.peer / row.project);
      cells.push_back({row.measurement, Format("%.3f", row.project), Format("%.3f", row.peer),
                       ratio, TargetText(row), Met(row) ? "yes" : "no"});
    }
  }
  std::vector<size_t> widths(cells[0].size(), 0);
  for (const auto& line : cells)
    for (size_t i = 0; i < line.size(); i++) widths[i] = std::max(widths[i], line[i].size());
  for (size_t l = 0; l < cells.size(); l++) {
    std::string text = "|";
    for (size_t i = 0; i < cells[l].size(); i++) {
      std::string cell = cells[l][i];
      bool number = l > 0 && i >= 1 && i <= 3;
      std::string pad(widths[i] - cell.size(), ' ');
      text += " " + (number ? pad + cell : cell + pad) + " |";
    }
    printf("%s\n", text.c_str());
    if (l == 0) {
      std::string rule = "|";
      for (size_t width : widths) rule += std::string(width + 2, '-') + "|";
      printf("%s\n", rule.c_str());
    }
  }
}

// ---- The measurements --------------------------------------------------------

struct Bench {
  Options options;
  Project project;
  std::vector<Row> rows;
  std::string notes;  // lines printed under the table

  std::string Out(const std::string& name) const { return gScratch + "/out/" + name; }
  std::string Target() const { return gScratch + "/target"; }

  Pair BackupAgainst(const std::string& what, const Catalog& ours,
                     const std::function<Outcome()>& peer) {
    return Interleave(
        what, options.runs, [&] { return Backup(project, ours); }, peer);
  }

  Pair RestoreAgainst(const std::string& what, const Catalog& ours, const std::string& archive,
                      bool pigz) {
    return Interleave(
        what, options.runs, [&] { return Restore(project, ours, Target()); },
        [&] { return TarExtract(*ours.tree, archive, pigz, Target()); });
  }

  // The compressed rows: backup against pigz-tar, all threads against one,
  // with verification against without, and the restore against pigz-tar.
  void CompressedRows(const Tree& tree, const std::string& key) {
    const int all = project.allThreads;
    const bool counted = project.threadControl != ThreadControl::kNone;
    Catalog zip{key + "-zip", &tree, true, false, counted ? all : 0};
    const std::string archive = Out(key + ".tgz");
    Pair backup = BackupAgainst("compressed backup vs tar -I pigz -cf", zip,
                                [&] { return TarCreate(tree, archive, true); });
    rows.push_back(TimedRow(Group::kCompressedBackup,
                            "compressed backup, " + tree.label + " vs tar -I pigz -cf",
                            Goal::kNotAbove, 1, backup));

    const std::string cores =
        "compressed backup, " + tree.label + ", " + std::to_string(all) + " threads vs 1 thread";
    if (!counted) {
      rows.push_back(
          AbsentRow(Group::kThreads, cores, Goal::kFasterBy, 8, "n/a (no thread setting)"));
    } else {
      Catalog one = zip;
      one.name = key + "-zip1";
      one.threads = 1;
      Pair threads =
          BackupAgainst("all threads vs 1 thread", zip, [&] { return Backup(project, one); });
      rows.push_back(TimedRow(Group::kThreads, cores, Goal::kFasterBy, 8, threads));
      Remove(one.Settings());
      Remove(one.Medium());
    }

    Catalog verify = zip;
    verify.name = key + "-verify";
    verify.verify = true;
    Pair verified = BackupAgainst("backup with verify vs backup alone", verify,
                                  [&] { return Backup(project, zip); });
    rows.push_back(TimedRow(Group::kVerify, "compressed backup with verify vs alone, " + tree.label,
                            Goal::kNotAbove, 1.3, verified));
    Remove(verify.Settings());
    Remove(verify.Medium());

    // The last backup of `zip` is the one restored.
    Pair restore = RestoreAgainst("restore compressed vs tar -I pigz -xf", zip, archive, true);
    rows.push_back(TimedRow(Group::kCompressedRestore,
                            "restore compressed, " + tree.label + " vs tar -I pigz -xf",
                            Goal::kNotAbove, 1, restore));
    notes += "Peak memory at " + tree.label + ", compressed: backup " +
             Format("%.1f", backup.projectPeakMB) + " MB, restore " +
             Format("%.1f", restore.projectPeakMB) + " MB.\n";
    Remove(zip.Settings());
    Remove(zip.Medium());
    Remove(archive);
    Remove(Target());
  }

  // The uncompressed rows: backup against tar -cf or the read loop, the
  // restore against tar -xf; the peak memory of both when asked for.
  void UncompressedRows(const Tree& tree, const std::string& key, bool againstReadLoop,
                        bool memoryRows) {
    Catalog raw{key + "-raw", &tree, false, false, 0};
    const std::string archive = Out(key + ".tar");
    double backupPeakMB = 0;
    if (againstReadLoop) {
      Pair loop =
          BackupAgainst("uncompressed backup vs read loop", raw, [&] { return ReadLoop(tree); });
      rows.push_back(TimedRow(Group::kAgainstReadLoop,
                              "uncompressed backup, " + tree.label + " vs read loop",
                              Goal::kNotAbove, 1.1, loop));
      backupPeakMB = loop.projectPeakMB;
      const std::string copy = Out(key + ".read");
      Pair written = BackupAgainst("uncompressed backup vs read loop into a file", raw,
                                   [&] { return ReadLoopIntoFile(tree, copy); });
      rows.push_back(TimedRow(Group::kAgainstReadLoop,
                              "uncompressed backup, " + tree.label + " vs read loop into a file",
                              Goal::kNotAbove, 1.1, written));
      Remove(copy);
    }
    Pair tar = BackupAgainst("uncompressed backup vs tar -cf", raw,
                             [&] { return TarCreate(tree, archive, false); });
    rows.push_back(TimedRow(Group::kAgainstTar,
                            "uncompressed backup, " + tree.label + " vs tar -cf", Goal::kNotAbove,
                            1.1, tar));
    backupPeakMB = std::max(backupPeakMB, tar.projectPeakMB);

    Pair restore = RestoreAgainst("restore uncompressed vs tar -xf", raw, archive, false);
    rows.push_back(TimedRow(Group::kUncompressedRestore,
                            "restore uncompressed, " + tree.label + " vs tar -xf", Goal::kNotAbove,
                            1, restore));
    if (memoryRows) {
      rows.push_back(MemoryRow("peak memory, backup of " + tree.label, backupPeakMB));
      rows.push_back(MemoryRow("peak memory, restore of " + tree.label, restore.projectPeakMB));
    } else {
      notes += "Peak memory at " + tree.label + ", uncompressed: backup " +
               Format("%.1f", backupPeakMB) + " MB, restore " +
               Format("%.1f", restore.projectPeakMB) + " MB.\n";
    }
    Remove(raw.Settings());
    Remove(raw.Medium());
    Remove(archive);
    Remove(Target());
  }

  // Generates a tree, reads it once so that the cache is hot, measures it
  // and removes it again.
  void WithTree(const std::string& key, const std::function<Tree(const std::string&)>& make,
                const std::function<void(const Tree&)>& measure) {
    auto start = std::chrono::steady_clock::now();
    fprintf(stderr, "Generating %s ...", key.c_str());
    Tree tree = make(gScratch + "/trees/" + key);
    sync();
    ReadLoop(tree);
    fprintf(stderr, " %s files, %.0f MiB in %.0f s\n", Grouped(tree.files).c_str(),
            tree.bytes / 1048576.0,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    measure(tree);
    Remove(tree.path);
  }

  bool Asked(const char* key) const {
    return std::find(options.trees.begin(), options.trees.end(), key) != options.trees.end();
  }

  void MeasureAll() {
    if (Asked("large"))
      WithTree(
          "large",
          [&](const std::string& path) { return MakeLargeTree(path, 8, options.largeMiB); },
          [&](const Tree& tree) {
            CompressedRows(tree, "large");
            UncompressedRows(tree, "large", true, false);
          });
    if (Asked("small"))
      WithTree(
          "small",
          [&](const std::string& path) {
            return MakeSmallFilesTree(path, 20000, 200, 1024, 16384);
          },
          [&](const Tree& tree) {
            CompressedRows(tree, "small");
            UncompressedRows(tree, "small", true, false);
          });
    if (Asked("100k"))
      WithTree(
          "100k",
          [&](const std::string& path) { return MakeSmallFilesTree(path, 100000, 1000, 0, 4096); },
          [&](const Tree& tree) { UncompressedRows(tree, "100k", false, false); });
    if (Asked("1m")) {
      WithTree(
          "1m",
          [&](const std::string& path) { return MakeSmallFilesTree(path, 1000000, 1000, 0, 4096); },
          [&](const Tree& tree) { UncompressedRows(tree, "1m", false, true); });
    } else {
      const char* why = "n/a (1,000,000 files not asked)";
      rows.push_back(AbsentRow(Group::kAgainstTar,
                               "uncompressed backup, 1,000,000 files vs tar -cf", Goal::kNotAbove,
                               1.1, why));
      rows.push_back(AbsentRow(Group::kUncompressedRestore,
                               "restore uncompressed, 1,000,000 files vs tar -xf", Goal::kNotAbove,
                               1, why));
      rows.push_back(AbsentRow(Group::kMemory, "peak memory, backup of 1,000,000 files",
                               Goal::kBelowMB, 150, why));
      rows.push_back(AbsentRow(Group::kMemory, "peak memory, restore of 1,000,000 files",
                               Goal::kBelowMB, 150, why));
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.group < b.group; });
  }
};

bool FileHolds(const std::string& path, const std::string& text) {
  return ReadWhole(path).find(text) != std::string::npos;
}

// Finds how veskctl takes its compression threads: the option `--threads N`
// of its backup when its help shows one, else the environment variable when
// its executable holds the name.
void FindThreadControl(Project& project, const std::string& variable) {
  Command help;
  help.arguments = {project.veskctl, "--help"};
  help.log = gScratch + "/logs/help";
  Run(help);
  if (FileHolds(help.log, "--threads N")) {
    project.threadControl = ThreadControl::kOption;
  } else if (FileHolds(project.veskctl, variable)) {
    project.threadControl = ThreadControl::kVariable;
    project.threadsVariable = variable;
  }
}

std::string ThreadsLine(const Project& project, const std::string& variable) {
  const std::string all = std::to_string(project.allThreads);
  switch (project.threadControl) {
    case ThreadControl::kOption:
      return "Compression threads: " + all + " (veskctl backup --threads " + all +
             "; the 1-thread row gives --threads 1).";
    case ThreadControl::kVariable:
      return "Compression threads: " + all + " (" + variable + "=" + all +
             "; the 1-thread row sets it to 1).";
    case ThreadControl::kNone:
      break;
  }
  return "Compression threads: the program's own (veskctl takes neither backup --threads nor " +
         variable + ").";
}

std::string LoadAverage() {
  std::string text = ReadWhole("/proc/loadavg");
  return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

// The words of a list separated by commas or spaces.
std::vector<std::string> Words(const std::string& list) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = list.find_first_not_of(", ", at)) != std::string::npos) {
    size_t end = list.find_first_of(", ", at);
    words.push_back(list.substr(at, end - at));
    at = end;
  }
  return words;
}

void Usage() {
  fprintf(stderr,
          "usage: speed_targets [--runs N] [--files-1m] [--trees large,small,100k,1m]\n"
          "                     [--scratch DIR] [--large-mib N] [--threads-variable NAME]\n"
          "                     [--veskctl PATH] [--keep]\n");
  exit(2);
}

Options ReadOptions(int argc, char** argv) {
  Options options;
  const char* tmp = getenv("TMPDIR");
  options.scratchParent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  if (const char* value = getenv("BENCH_SCRATCH"); value != nullptr && *value != '\0')
    options.scratchParent = value;
  if (const char* value = getenv("BENCH_RUNS"); value != nullptr && *value != '\0')
    options.runs = atoi(value);
  if (const char* value = getenv("BENCH_FILES_1M"); value != nullptr && strcmp(value, "1") == 0)
    options.trees.push_back("1m");
  if (const char* value = getenv("BENCH_TREES"); value != nullptr && *value != '\0')
    options.trees = Words(value);
  if (const char* value = getenv("BENCH_THREADS_VARIABLE"); value != nullptr && *value != '\0')
    options.threadsVariable = value;
  if (const char* value = getenv("BENCH_VESKCTL"); value != nullptr && *value != '\0')
    options.veskctl = value;
  for (int i = 1; i < argc; i++) {
    std::string argument = argv[i];
    bool hasValue = i + 1 < argc;
    if (argument == "--runs" && hasValue)
      options.runs = atoi(argv[++i]);
    else if (argument == "--files-1m")
      options.trees.push_back("1m");
    else if (argument == "--trees" && hasValue)
      options.trees = Words(argv[++i]);
    else if (argument == "--scratch" && hasValue)
      options.scratchParent = argv[++i];
    else if (argument == "--large-mib" && hasValue)
      options.largeMiB = atoi(argv[++i]);
    else if (argument == "--threads-variable" && hasValue)
      options.threadsVariable = argv[++i];
    else if (argument == "--veskctl" && hasValue)
      options.veskctl = argv[++i];
    else if (argument == "--keep")
      options.keep = true;
    else
      Usage();
  }
  if (options.runs < 1 || options.largeMiB < 1) Usage();
  for (const std::string& tree : options.trees)
    if (tree != "large" && tree != "small" && tree != "100k" && tree != "1m") Usage();
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--launch") == 0) return Launch(argc, argv);
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) {
    perror("speed_targets: /proc/self/exe");
    return 1;
  }
  gLauncher.assign(self, (size_t)length);

  Bench bench;
  bench.options = ReadOptions(argc, argv);
  const Options& options = bench.options;

  std::string pattern = options.scratchParent + "/speed_targets.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    fprintf(stderr, "speed_targets: cannot make a scratch folder in %s: %s\n",
            options.scratchParent.c_str(), strerror(errno));
    return 1;
  }
  gScratch = pattern;
  gKeepScratch = options.keep;
  for (const char* folder : {"/trees", "/out", "/settings", "/logs"}) MakeFolder(gScratch + folder);
  SetUpEnvironment(options.threadsVariable);

  Project& project = bench.project;
  project.volume = MountPointOf(gScratch);
  project.allThreads = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  // The thread setting is taken only where veskctl reads it.
  project.veskctl = options.veskctl;
  FindThreadControl(project, options.threadsVariable);
  if (RunQuietly({"sh", "-c", "command -v pigz >/dev/null"}) != 0)
    Fail("pigz is not installed (make bench installs it)");

  const std::string startLoad = LoadAverage();
  fprintf(stderr, "Scratch folder %s (volume %s); %d runs each, ours/theirs in turns\n",
          gScratch.c_str(), project.volume.c_str(), options.runs);
  auto start = std::chrono::steady_clock::now();
  bench.MeasureAll();
  double minutes =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60;

  printf("\n");
  PrintTable(bench.rows);
  printf("\n");
  printf("%s\n", ThreadsLine(project, options.threadsVariable).c_str());
  printf("%s", bench.notes.c_str());
  printf(
      "Medians of %d interleaved runs each on a hot cache, %ld cores, load average %s at the "
      "start and %s at the end; %.1f minutes in all.\n",
      options.runs, sysconf(_SC_NPROCESSORS_ONLN), startLoad.c_str(), LoadAverage().c_str(),
      minutes);
  printf(
      "ratio = project s / peer s (for memory: peak / limit); peer for the verify row: the "
      "backup alone; for the thread row: 1 thread.\n");
  RemoveScratch();
  return 0;
}
