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
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Settings {
  int threads = 0;  // 0: one per core
  int largeFiles = 8;
  int largeMiB = 64;
  int smallFiles = 20000;
  int rounds = 5;
  bool keep = false;
};

void Die(const char* what) {
  perror(what);
  exit(1);
}

void WriteFile(const std::string& path, const std::string& data) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Die(path.c_str());
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) Die("write");
    done += (size_t)n;
  }
  close(fd);
}

// Text that compresses about as well as source code does, with a little
// noise so that it is no endless repeat.
std::string TextLike(std::mt19937& random, size_t size) {
  static const char* const kWords[] = {"backup ", "catalog ", "volume ", "status_t ", "return ",
                                       "if (",    ") {\n",    "}\n",     "medium ",   "0x20000 ",
                                       "entry ",  "path ",    "// ",     "int32 "};
  std::string text;
  text.reserve(size + 16);
  while (text.size() < size) {
    text += kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
    if (random() % 8 == 0) text += std::to_string(random() % 100000);
  }
  text.resize(size);
  return text;
}

void MakeLargeTree(const std::string& root, const Settings& settings) {
  std::mt19937 random(11);
  mkdir(root.c_str(), 0755);
  for (int i = 0; i < settings.largeFiles; i++)
    WriteFile(root + "/large" + std::to_string(i) + ".log",
              TextLike(random, (size_t)settings.largeMiB << 20));
}

void MakeSmallTree(const std::string& root, const Settings& settings) {
  std::mt19937 random(13);
  mkdir(root.c_str(), 0755);
  for (int i = 0; i < settings.smallFiles; i++) {
    std::string dir = root + "/d" + std::to_string(i / 100);
    if (i % 100 == 0) mkdir(dir.c_str(), 0755);
    WriteFile(dir + "/f" + std::to_string(i) + ".txt",
              TextLike(random, 1024 + random() % (31 * 1024)));
  }
}

// Runs a program with XDG_CONFIG_HOME set to configHome; its seconds.
double Run(const std::vector<std::string>& arguments, const std::string& configHome) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; entry++) {
    if (strncmp(*entry, "XDG_CONFIG_HOME=", 16) != 0) environment.push_back(*entry);
  }
  environment.push_back("XDG_CONFIG_HOME=" + configHome);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t child;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) Die(argv[0]);
  int status = 0;
  waitpid(child, &status, 0);
  auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "failed:");
    for (const std::string& argument : arguments) fprintf(stderr, " '%s'", argument.c_str());
    fprintf(stderr, "\n");
    exit(1);
  }
  return std::chrono::duration<double>(end - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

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
  for (int i = 1; i < argc; i++) {
    std::string argument = argv[i];
    auto next = [&]() { return i + 1 < argc ? atoi(argv[++i]) : -1; };
    if (argument == "--threads")
      settings.threads = next();
    else if (argument == "--large")
      settings.largeFiles = next();
    else if (argument == "--large-mib")
      settings.largeMiB = next();
    else if (argument == "--small")
      settings.smallFiles = next();
    else if (argument == "--rounds")
      settings.rounds = next();
    else if (argument == "--keep")
      settings.keep = true;
    else {
      fprintf(stderr,
              "usage: verify_bench [--threads N] [--large N] [--large-mib N] [--small N] "
              "[--rounds N] [--keep]\n");
      return 2;
    }
  }
  if (settings.threads <= 0) settings.threads = std::max(1u, std::thread::hardware_concurrency());
  if (settings.rounds < 1) settings.rounds = 1;

  char workTemplate[] = "/tmp/verify_bench.XXXXXX";
  if (mkdtemp(workTemplate) == nullptr) Die("mkdtemp");
  std::string work = workTemplate;
  std::string config = work + "/config";
  std::string out = work + "/out";
  mkdir(config.c_str(), 0700);
  mkdir(out.c_str(), 0755);
  const std::string veskctl = VESKCTL_PATH;

  struct TreeKind {
    const char* name;
    std::string label;
    void (*make)(const std::string&, const Settings&);
  } trees[] = {
      {"large",
       std::to_string(settings.largeFiles) + " x " + std::to_string(settings.largeMiB) + " MiB",
       MakeLargeTree},
      {"small", std::to_string(settings.smallFiles) + " small files (1-32 KiB)", MakeSmallTree}};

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
