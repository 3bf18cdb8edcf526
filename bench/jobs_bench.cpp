// jobs_bench: times whole jobs through the real veskctl program, database
// work included, beside tar on the same generated tree in the same run:
// veskctl backup (compressed and not) against tar --xattrs -czf and -cf,
// veskctl restore against tar --xattrs -xf, and a backup with verification.
//
//   jobs_bench [--small N] [--large N] [--large-mib N] [--keep]
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <xxhash.h>
// The records hash through the library's processor dispatch; so does this.
#if (defined(__x86_64__) || defined(__i386__)) && __has_include(<xxh_x86dispatch.h>)
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

// main fills this from the command line before anything is generated. `keep` leaves the work
// folder in place at the end, with the tree, the media and the restored copies.
struct Settings {
  int smallFiles = 4000;  // 1..16 KiB, text-like, half with an xattr
  int largeFiles = 8;     // large files, half text-like, half random
  int largeMiB = 16;
  bool keep = false;
};

struct Tree {
  long long bytes = 0;
  long long files = 0;
};

using bench::Die;
using bench::LastLine;
using bench::RandomBytes;
using bench::Run;
using bench::WriteFile;

// The seed is fixed, so the same settings give the same tree from run to run. Folders are not
// counted in `files`, and the byte count is file data alone, without attributes.
Tree MakeTree(const std::string& root, const Settings& settings) {
  std::mt19937 random(7);
  Tree tree;
  mkdir(root.c_str(), 0755);
  const int kPerDir = 100;
  for (int i = 0; i < settings.smallFiles; i++) {
    std::string dir = root + "/d" + std::to_string(i / kPerDir);
    if (i % kPerDir == 0) mkdir(dir.c_str(), 0755);
    std::string path = dir + "/f" + std::to_string(i) + ".txt";
    // The size is 1024 plus 0 to 15359 bytes, so it stays below 16 KiB.
    std::string data = bench::TextLike(random, 1024 + random() % (15 * 1024), false);
    WriteFile(path, data);
    if (i % 2 == 0) {
      const char* value = "text/plain";
      setxattr(path.c_str(), "user.mime_type", value, strlen(value), 0);
    }
    tree.bytes += (long long)data.size();
    tree.files++;
  }
  std::string big = root + "/big";
  mkdir(big.c_str(), 0755);
  for (int i = 0; i < settings.largeFiles; i++) {
    size_t size = (size_t)settings.largeMiB << 20;
    // Even numbers get text and odd ones random bytes, so compression meets both data it can
    // shrink and data it can't. The file's ending follows the same test.
    std::string data =
        i % 2 == 0 ? bench::TextLike(random, size, false) : RandomBytes(random, size);
    std::string path = big + "/large" + std::to_string(i) + (i % 2 == 0 ? ".log" : ".bin");
    WriteFile(path, data);
    tree.bytes += (long long)data.size();
    tree.files++;
  }
  return tree;
}

// The standard output of a program, for the names veskctl lists.
std::string Output(const std::vector<std::string>& arguments, const std::string& configHome) {
  // The assignment before the program sets the variable for that one command only. Single quotes
  // keep each argument whole in the shell, so no argument may itself contain a single quote.
  std::string command = "XDG_CONFIG_HOME='" + configHome + "'";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  return bench::ShellOutput(command);
}

// Gives -1 when the file can't be examined; PrintTable leaves the output column empty for any
// negative size.
long long FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? (long long)info.st_size : -1;
}

void Remove(const std::string& path) { Run({"rm", "-rf", path}, "/nonexistent", false); }

// The names double as keys: `against` and the lookups of SecondsOf find a row by its exact text,
// so a renamed row must be renamed there too.
struct Row {
  const char* name;
  double seconds;
  long long outputBytes;
  const char* against;  // name of the tar row it is compared with, or null
};

void PrintTable(const std::vector<Row>& rows, const Tree& tree) {
  printf("\nTree: %lld files, %.1f MiB\n\n", tree.files, tree.bytes / 1048576.0);
  printf("%-32s %9s %9s %10s %10s %9s\n", "job", "seconds", "MB/s", "files/s", "output MiB",
         "vs tar");
  for (const Row& row : rows) {
    // Speed is reckoned on the tree's own bytes for every job, whatever the size of the medium or
    // archive. Rows with compressed and uncompressed output can therefore be compared directly.
    double mbps = tree.bytes / 1e6 / row.seconds;
    double filesPerSecond = tree.files / row.seconds;
    char ratio[32] = "";
    if (row.against != nullptr) {
      // The search covers the whole list, so the tar row may stand anywhere in it. When no name
      // matches, the column stays empty. Tar at 3.0 s beside a job at 2.0 s prints 1.50x.
      for (const Row& other : rows) {
        if (strcmp(other.name, row.against) == 0)
          snprintf(ratio, sizeof(ratio), "%.2fx", other.seconds / row.seconds);
      }
    }
    char output[32] = "";
    if (row.outputBytes >= 0) snprintf(output, sizeof(output), "%.1f", row.outputBytes / 1048576.0);
    printf("%-32s %9.3f %9.1f %10.0f %10s %9s\n", row.name, row.seconds, mbps, filesPerSecond,
           output, ratio);
  }
  printf("\n\"vs tar\" is tar's time divided by ours: above 1.00 we are faster.\n");
}

// Gives 0 for a name that is not in the table; the caller tests for that before it divides.
double SecondsOf(const std::vector<Row>& rows, const char* name) {
  for (const Row& row : rows)
    if (strcmp(row.name, name) == 0) return row.seconds;
  return 0;
}

// Seconds to pass `bytes` through a 64 KiB buffer, as the jobs do, hashing
// each chunk there or not.
double ChunkedPass(const std::string& bytes, bool hash) {
  // Being static, the buffer is allocated once, so only the very first pass pays for it, and that
  // before the clock starts.
  static std::vector<char> chunk(65536);
  // Writing each hash to a volatile variable keeps the compiler from dropping the hashing as
  // unused work.
  volatile uint64_t sink = 0;
  auto start = std::chrono::steady_clock::now();
  for (size_t at = 0; at < bytes.size(); at += chunk.size()) {
    // The last chunk may be shorter: 150000 bytes pass as 65536, 65536 and 18928. Empty input
    // skips the loop.
    size_t size = std::min(chunk.size(), bytes.size() - at);
    memcpy(chunk.data(), bytes.data() + at, size);
    if (hash) sink = sink + XXH3_64bits(chunk.data(), size);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The records' XXH3 checksums cover every byte of the medium once when it
// is written and once when it is read, each chunk while it lies in the
// job's buffer: their cost is the extra time of hashing the medium's bytes
// chunk by chunk as they pass a 64 KiB buffer, set beside the job.
void PrintChecksumCost(const std::vector<Row>& rows, const std::string& out) {
  printf("\nChecksum cost (XXH3-64 of every byte of the medium, chunk by chunk):\n");
  struct Pair {
    const char* medium;
    const char* backup;
    const char* restore;
  };
  // These texts must equal the row names built in main, and the files are those its media write
  // to.
  const Pair pairs[] = {
      {"zip.tbk", "veskctl backup (compressed)", "veskctl restore (compressed)"},
      {"raw.tbk", "veskctl backup (uncompressed)", "veskctl restore (uncompressed)"}};
  for (const Pair& pair : pairs) {
    // The whole medium is loaded before the timing, so the passes measure memory work and not the
    // disk. This needs as much memory as the medium is large.
    std::ifstream in(out + "/" + pair.medium, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int rounds = 5;
    double plain = 1e9;
    double hashed = 1e9;
    // The two kinds of pass take turns, so a slow spell of the machine touches both, and the
    // fastest of each is kept.
    for (int i = 0; i < rounds; i++) {
      plain = std::min(plain, ChunkedPass(bytes, false));
      hashed = std::min(hashed, ChunkedPass(bytes, true));
    }
    // Noise can make the hashed pass come out faster than the plain one; the cost is then shown as
    // 0. Otherwise 0.050 s against 0.040 s leaves 0.010 s, which is 0.50 % of a 2 s backup.
    double seconds = std::max(0.0, hashed - plain);
    double backup = SecondsOf(rows, pair.backup);
    double restore = SecondsOf(rows, pair.restore);
    printf(
        "  %-8s %8.1f MiB: %.4f s of hashing, %5.2f %% of the backup, %5.2f %% of the "
        "restore\n",
        pair.medium, bytes.size() / 1048576.0, seconds, backup > 0 ? 100 * seconds / backup : 0,
        restore > 0 ? 100 * seconds / restore : 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  // An option that takes a value consumes the next argument too. When it comes last with no value,
  // no branch matches and the usage text is printed.
  for (int i = 1; i < argc; i++) {
    std::string argument = argv[i];
    if (argument == "--small" && i + 1 < argc)
      settings.smallFiles = atoi(argv[++i]);
    else if (argument == "--large" && i + 1 < argc)
      settings.largeFiles = atoi(argv[++i]);
    else if (argument == "--large-mib" && i + 1 < argc)
      settings.largeMiB = atoi(argv[++i]);
    else if (argument == "--keep")
      settings.keep = true;
    else {
      fprintf(stderr, "usage: jobs_bench [--small N] [--large N] [--large-mib N] [--keep]\n");
      return 2;
    }
  }

  char workTemplate[] = "/tmp/jobs_bench.XXXXXX";
  if (mkdtemp(workTemplate) == nullptr) Die("mkdtemp");
  std::string work = workTemplate;
  std::string tree = work + "/tree";
  std::string config = work + "/config";
  std::string out = work + "/out";
  mkdir(config.c_str(), 0700);
  mkdir(out.c_str(), 0755);
  const std::string veskctl = VESKCTL_PATH;

  printf("Generating the tree in %s ...\n", tree.c_str());
  Tree made = MakeTree(tree, settings);
  // Writes out the generated tree first, so that its pending writes don't slow the first timed
  // jobs.
  Run({"sync"}, config, false);

  // The records: one selector for the tree, one medium and one catalog per
  // kind of run. The tree lies on the root volume; its folder filters it.
  Run({veskctl, "selector", "add", "bench", "name == *", "--filter-dir", tree}, config, true);
  // Each kind names three things the later steps rely on: for "zip" the medium mzip, the catalog
  // Czip and the file out/zip.tbk.
  const char* const kinds[] = {"zip", "raw", "verify"};
  for (const char* kind : kinds) {
    std::string media = std::string("m") + kind;
    Run({veskctl, "media", "add", media, "--file", out + "/" + kind + ".tbk"}, config, true);
    std::vector<std::string> add = {veskctl,      "catalog", "add",     std::string("C") + kind,
                                    "--selector", "bench",   "--media", media,
                                    "--volume",   "/"};
    // Only "raw" turns compression off. The "verify" catalog differs from "zip" by its --verify
    // alone, so the gap between their two rows is the price of verifying.
    if (strcmp(kind, "raw") == 0) add.push_back("--no-compression");
    if (strcmp(kind, "verify") == 0) add.push_back("--verify");
    Run(add, config, true);
  }

  std::vector<Row> rows;
  // Braced initializers are evaluated from left to right, so Run has finished and the archive is
  // complete before FileSize looks at it. The rows below with a size depend on the same order.
  rows.push_back(
      {"tar --xattrs -czf",
       Run({"tar", "--xattrs", "-czf", out + "/t.tgz", "-C", work, "tree"}, config, false),
       FileSize(out + "/t.tgz"), nullptr});
  rows.push_back({"veskctl backup (compressed)",
                  Run({veskctl, "--quiet", "backup", "Czip"}, config, false),
                  FileSize(out + "/zip.tbk"), "tar --xattrs -czf"});
  rows.push_back(
      {"tar --xattrs -cf",
       Run({"tar", "--xattrs", "-cf", out + "/t.tar", "-C", work, "tree"}, config, false),
       FileSize(out + "/t.tar"), nullptr});
  rows.push_back({"veskctl backup (uncompressed)",
                  Run({veskctl, "--quiet", "backup", "Craw"}, config, false),
                  FileSize(out + "/raw.tbk"), "tar --xattrs -cf"});
  rows.push_back({"veskctl backup + verify (zip)",
                  Run({veskctl, "--quiet", "backup", "Cverify"}, config, false),
                  FileSize(out + "/verify.tbk"), "tar --xattrs -czf"});

  // tar's -C needs a folder that already exists. This step unpacks the t.tar made by the
  // uncompressed tar row above, so it must come after it.
  std::string tarTarget = work + "/untar";
  mkdir(tarTarget.c_str(), 0755);
  rows.push_back({"tar --xattrs -xf",
                  Run({"tar", "--xattrs", "-xf", out + "/t.tar", "-C", tarTarget}, config, false),
                  -1, nullptr});
  // The last line that `events` prints is handed on as the event to restore and, later, to check.
  // The backup of Craw must therefore have run before this.
  std::string event = LastLine(Output({veskctl, "events", "Craw"}, config));
  std::string restoreRaw = work + "/restore-raw";
  mkdir(restoreRaw.c_str(), 0755);
  rows.push_back({"veskctl restore (uncompressed)",
                  Run({veskctl, "--quiet", "restore", "Craw", event, restoreRaw}, config, false),
                  -1, "tar --xattrs -xf"});
  std::string eventZip = LastLine(Output({veskctl, "events", "Czip"}, config));
  std::string restoreZip = work + "/restore-zip";
  mkdir(restoreZip.c_str(), 0755);
  // Both restores are set beside the plain `tar -xf`, so for this row the ratio also holds the
  // cost of unpacking compressed data.
  rows.push_back({"veskctl restore (compressed)",
                  Run({veskctl, "--quiet", "restore", "Czip", eventZip, restoreZip}, config, false),
                  -1, "tar --xattrs -xf"});
  // Each restore gets an empty folder of its own, so none of them meets files that another left
  // behind. This one reads the same event of Craw again, now with --verify.
  std::string restoreVerify = work + "/restore-verify";
  mkdir(restoreVerify.c_str(), 0755);
  rows.push_back({"veskctl restore --verify (raw)",
                  Run({veskctl, "--quiet", "restore", "Craw", event, restoreVerify, "--verify"},
                      config, false),
                  -1, "tar --xattrs -xf"});

  // Listing is tar's nearest match to a check: for the .tgz it has to decompress the whole archive
  // to find the entries. Nothing is written, hence the -1 for the size.
  rows.push_back({"tar -tzf", Run({"tar", "-tzf", out + "/t.tgz"}, config, true), -1, nullptr});
  rows.push_back({"veskctl check --read-data (zip)",
                  Run({veskctl, "--quiet", "check", "Czip", eventZip, "--read-data"}, config, true),
                  -1, "tar -tzf"});
  rows.push_back({"tar -tf", Run({"tar", "-tf", out + "/t.tar"}, config, true), -1, nullptr});
  rows.push_back({"veskctl check --read-data (raw)",
                  Run({veskctl, "--quiet", "check", "Craw", event, "--read-data"}, config, true),
                  -1, "tar -tf"});

  PrintTable(rows, made);
  // This reads zip.tbk and raw.tbk back from the output folder, so it has to run before the work
  // folder is removed.
  PrintChecksumCost(rows, out);
  if (!settings.keep)
    Remove(work);
  else
    printf("Kept %s\n", work.c_str());
  return 0;
}
