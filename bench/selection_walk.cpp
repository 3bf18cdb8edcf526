// Times the selector's walk (GQuery) and the platform query (BQuery) over a
// generated tree of 100,000 entries against find(1) in the same run.
//   selection_walk [directory]   (default: a fresh folder under /tmp)
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "platform/Entry.h"
#include "platform/FsInfo.h"
#include "platform/Query.h"
#include "platform/Volume.h"
#include "selection/GQuery.h"

namespace {

constexpr int kDirectories = 1000;
constexpr int kFilesPerDirectory = 99;  // with the directories: 100,000 entries

// Builds the folders two levels deep, 50 to a parent: number 120 becomes d2/s120. It returns false
// at the first folder or file that cannot be made and leaves what is there.
bool make_tree(const std::string& root) {
  for (int d = 0; d < kDirectories; d++) {
    std::string directory = root + "/d" + std::to_string(d / 50) + "/s" + std::to_string(d);
    std::string parent = directory.substr(0, directory.rfind('/'));
    // The result is ignored because the parent already exists for 49 folders out of 50. If it is
    // really missing, the next mkdir fails and reports it.
    mkdir(parent.c_str(), 0755);
    if (mkdir(directory.c_str(), 0755) != 0) return false;
    for (int f = 0; f < kFilesPerDirectory; f++) {
      static const char* kinds[] = {".c", ".h", ".o", ".txt"};
      // The endings take turns, so f = 0, 4 ... 96 gives 25 .c files per folder, or 25,000 in the
      // tree.
      std::string path = directory + "/f" + std::to_string(f) + kinds[f % 4];
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) return false;
      // Every third file gets 2000 to 2096 bytes and the others stay empty, so the size test in
      // main separates the two kinds.
      if (f % 3 == 0 && ftruncate(fd, 2000 + f) != 0) return false;  // sparse, no data written
      close(fd);
    }
  }
  return true;
}

// Keeps the fastest of three rounds, so a first round on a cold cache does not decide the figure.
// The count is the last round's.
double best_seconds(const std::function<long()>& run, long* count) {
  double best = 1e9;
  for (int round = 0; round < 3; round++) {
    auto start = std::chrono::steady_clock::now();
    *count = run();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds < best) best = seconds;
  }
  return best;
}

// Compiling the predicate and setting up the query are part of the timed work. A predicate that
// does not compile gives -1, which compare prints as the count.
long run_gquery(const char* predicate, const std::string& root, time_t since) {
  GQuery query;
  if (query.Compile(predicate) != 0) return -1;
  query.SetChangedSince(since);
  query.AddFilterDirectory(root.c_str());
  BVolume volume(static_cast<dev_t>(dev_for_path(root.c_str())));
  query.SetVolume(&volume);
  BEntry entry;
  long count = 0;
  while (query.GetNextEntry(&entry) == B_OK) count++;
  return count;
}

// The counterpart of run_gquery: the predicate, volume and cut-off are set before Fetch, and
// entries are read only after it succeeds.
long run_bquery(const char* predicate, const std::string& root, time_t since) {
  BQuery query;
  BVolume volume(static_cast<dev_t>(dev_for_path(root.c_str())));
  if (query.SetPredicate(predicate) != B_OK || query.SetVolume(&volume) != B_OK ||
      query.SetChangedSince(since) != B_OK) {
    return -1;
  }
  query.AddFilterDirectory(root.c_str());
  if (query.Fetch() != B_OK) return -1;
  BEntry entry;
  long count = 0;
  while (query.GetNextEntry(&entry) == B_OK) count++;
  return count;
}

// -mindepth 1 leaves the root itself out of the count. The arguments reach the shell as they are,
// so callers must quote patterns and escape brackets themselves.
long run_find(const std::string& arguments, const std::string& root) {
  std::string command = "find '" + root + "' -mindepth 1 " + arguments + " | wc -l";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  long count = -1;
  if (fscanf(pipe, "%ld", &count) != 1) count = -1;
  pclose(pipe);
  return count;
}

// nftw stops at the first non-zero result, so a failed removal ends the walk.
int remove_one(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// since: an incremental run's cut-off (0: none).
void compare(const char* predicate, const std::string& findArguments, const std::string& root,
             time_t since = 0) {
  // The three counts are printed beside the times but not compared, so the reader has to check
  // that they agree.
  long found = 0, selected = 0, platform = 0;
  double find = best_seconds([&] { return run_find(findArguments, root); }, &found);
  double walk = best_seconds([&] { return run_gquery(predicate, root, since); }, &selected);
  double query = best_seconds([&] { return run_bquery(predicate, root, since); }, &platform);
  std::string shown = predicate;
  if (since != 0) shown += " (changed since)";
  printf("%-40s find %-18s %8.3f s (%ld)\n", shown.c_str(), findArguments.c_str(), find, found);
  printf("%-40s GQuery                  %8.3f s (%ld)  %.2fx find\n", "", walk, selected,
         walk / find);
  printf("%-40s BQuery                  %8.3f s (%ld)  %.2fx find\n", "", query, platform,
         query / find);
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  bool made = false;
  if (argc > 1) {
    root = argv[1];
  } else {
    char pattern[] = "/tmp/tandro-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    root = pattern;
    printf("making %d entries in %s\n", kDirectories * (kFilesPerDirectory + 1), root.c_str());
    if (!make_tree(root)) {
      fprintf(stderr, "cannot make the tree\n");
      return 1;
    }
    // Set only for a tree made here: a directory given as an argument is never deleted.
    made = true;
  }
  compare("name == *.c", "-name '*.c'", root);
  compare("size > 1000 && last_modified > 0", "-size +1000c -newermt @0", root);
  // An incremental run: every entry's own status is read once for the cut-off.
  time_t hourAgo = time(nullptr) - 3600;
  // find's -newer tests are strict, so the second before is used to include the cut-off itself:
  // for a cut-off of 10000, "@9999" lets an entry stamped 10000 through.
  std::string before = "@" + std::to_string(hourAgo - 1);
  compare("name == *", "\\( -newermt " + before + " -o -newerct " + before + " \\)", root, hourAgo);
  // FTW_DEPTH visits a folder after its contents, so it is empty when its turn comes, and FTW_PHYS
  // does not follow symbolic links.
  if (made) nftw(root.c_str(), remove_one, 32, FTW_DEPTH | FTW_PHYS);
  return 0;
}
