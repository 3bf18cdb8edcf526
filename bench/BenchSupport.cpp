/*
 * Generates repeatable file trees, runs programs as children with an adjusted environment and
 * times them, and reduces output and timings to single values. The tree makers feed a fixed-seed
 * generator through TextLike into WriteFile. Run chains EnvironmentWithout, Spawn, a wait and
 * ExitUnlessSucceeded, and hands back the elapsed seconds. Die and ExitUnlessSucceeded end the
 * process with status 1 instead of returning an error to the caller.
 */
#include "bench/BenchSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace bench {

namespace {

// The strings as the null-terminated array that posix_spawn takes.
std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  // The pointers lead into the strings' own storage, so the vector passed in must outlive the
  // result and stay unchanged.
  std::vector<char*> pointers;
  for (const std::string& entry : strings) pointers.push_back(const_cast<char*>(entry.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

void Die(const std::string& what) {
  // perror reads errno, so Die has to come right after the failed call, before another one can
  // overwrite it.
  perror(what.c_str());
  exit(1);
}

void WriteFile(const std::string& path, const std::string& data) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Die(path);
  size_t done = 0;
  // write may take fewer bytes than offered, so the loop goes on from done. Empty data leaves an
  // empty file.
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) Die("write");
    done += (size_t)n;
  }
  close(fd);
}

std::string TextLike(std::mt19937& random, size_t size, bool withNumbers) {
  static const char* const kWords[] = {"backup ", "catalog ", "volume ", "status_t ", "return ",
                                       "if (",    ") {\n",    "}\n",     "medium ",   "0x20000 ",
                                       "entry ",  "path ",    "// ",     "int32 "};
  std::string text;
  // The loop can overshoot: from size - 1 the longest word adds 9 characters and a number up to 5,
  // which makes size + 13. The 16 spare bytes cover that, and the resize below cuts the excess.
  text.reserve(size + 16);
  while (text.size() < size) {
    text += kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
    if (withNumbers && random() % 8 == 0) text += std::to_string(random() % 100000);
  }
  text.resize(size);
  return text;
}

std::string RandomBytes(std::mt19937& random, size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t value = random();
    memcpy(&data[i], &value, 4);
  }
  return data;
}

bool ParseTreeBenchSettings(int argc, char** argv, const char* program,
                            TreeBenchSettings* settings) {
  for (int i = 1; i < argc; i++) {
    std::string argument = argv[i];
    // Takes the argument after the option and moves i past it. With none left it gives -1, which
    // the lines after the loop turn into one thread per core or one round.
    auto next = [&]() { return i + 1 < argc ? atoi(argv[++i]) : -1; };
    if (argument == "--threads")
      settings->threads = next();
    else if (argument == "--large")
      settings->largeFiles = next();
    else if (argument == "--large-mib")
      settings->largeMiB = next();
    else if (argument == "--small")
      settings->smallFiles = next();
    else if (argument == "--rounds")
      settings->rounds = next();
    else if (argument == "--keep")
      settings->keep = true;
    else {
      fprintf(stderr,
              "usage: %s [--threads N] [--large N] [--large-mib N] [--small N] "
              "[--rounds N] [--keep]\n",
              program);
      return false;
    }
  }
  if (settings->threads <= 0) settings->threads = std::max(1u, std::thread::hardware_concurrency());
  if (settings->rounds < 1) settings->rounds = 1;
  return true;
}

void MakeLargeTextTree(const std::string& root, const TreeBenchSettings& settings) {
  // The fixed seed gives the same files on every run with the same settings, so timings of
  // separate runs compare.
  std::mt19937 random(11);
  mkdir(root.c_str(), 0755);
  for (int i = 0; i < settings.largeFiles; i++)
    WriteFile(root + "/large" + std::to_string(i) + ".log",
              TextLike(random, (size_t)settings.largeMiB << 20, true));
}

void MakeSmallTextTree(const std::string& root, const TreeBenchSettings& settings) {
  std::mt19937 random(13);
  mkdir(root.c_str(), 0755);
  // File 250 goes to d2, which was made when i was 200. Sizes run from 1024 to 32767 bytes.
  for (int i = 0; i < settings.smallFiles; i++) {
    std::string dir = root + "/d" + std::to_string(i / 100);
    if (i % 100 == 0) mkdir(dir.c_str(), 0755);
    WriteFile(dir + "/f" + std::to_string(i) + ".txt",
              TextLike(random, 1024 + random() % (31 * 1024), true));
  }
}

WorkFolder MakeWorkFolder(const char* program) {
  std::string pattern = std::string("/tmp/") + program + ".XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real folder name from here on.
  if (mkdtemp(pattern.data()) == nullptr) Die("mkdtemp");
  WorkFolder folder{pattern, pattern + "/config", pattern + "/out"};
  mkdir(folder.config.c_str(), 0700);
  mkdir(folder.out.c_str(), 0755);
  return folder;
}

std::vector<std::string> EnvironmentWithout(std::initializer_list<std::string_view> prefixes) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; entry++) {
    std::string_view text = *entry;
    bool dropped = std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view prefix) {
      return text.substr(0, prefix.size()) == prefix;
    });
    if (!dropped) environment.emplace_back(text);
  }
  return environment;
}

pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const char* output) {
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output != nullptr)
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child;
  int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) Die(argv[0]);
  return child;
}

void ExitUnlessSucceeded(int status, const std::vector<std::string>& arguments) {
  // A child killed by a signal counts as failed too; WEXITSTATUS has a meaning only after
  // WIFEXITED holds.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  fprintf(stderr, "failed:");
  for (const std::string& argument : arguments) fprintf(stderr, " '%s'", argument.c_str());
  fprintf(stderr, "\n");
  exit(1);
}

double Run(const std::vector<std::string>& arguments, const std::string& configHome,
           bool quietOutput) {
  // The inherited entry is dropped first, since with two of the same name it is unclear which one
  // the child would read.
  std::vector<std::string> environment = EnvironmentWithout({"XDG_CONFIG_HOME="});
  environment.push_back("XDG_CONFIG_HOME=" + configHome);
  auto start = std::chrono::steady_clock::now();
  pid_t child = Spawn(arguments, environment, quietOutput ? "/dev/null" : nullptr);
  int status = 0;
  waitpid(child, &status, 0);
  auto end = std::chrono::steady_clock::now();
  ExitUnlessSucceeded(status, arguments);
  return std::chrono::duration<double>(end - start).count();
}

std::string ShellOutput(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) Die("popen");
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return text;
}

// Line ends at the end go first, so "a\nb\n\n" gives "b" and not an empty line.
std::string LastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  size_t start = trimmed.rfind('\n');
  return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the two middle
// values: 1, 2, 3, 4 gives index 2, so 3.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool HavePigz() {
  // The shell is asked once; later calls return the stored answer.
  static const bool found = system("command -v pigz >/dev/null 2>&1") == 0;
  return found;
}

}  // namespace bench
