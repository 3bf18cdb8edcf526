// media_bench: backs up a generated tree into a file medium (uncompressed
// and compressed), restores and verifies it, and times GNU tar on the same
// tree (tar --xattrs -cf, -czf, -xf), printing MB/s, files/s and the ratio
// of each of our operations to its tar counterpart.
//
// Usage: media_bench [small files] [large files] [large file MiB] [only]
// where `only` is "profile" to run just the uncompressed backup and restore
// beside tar -cf and -xf, three times, with their CPU times.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "media/BackupHeader.h"
#include "media/FileBacker.h"
#include "media/StreamFormat.h"
#include "platform/Directory.h"
#include "platform/Entry.h"
#include "platform/File.h"
#include "platform/Node.h"
#include "platform/NodeInfo.h"
#include "platform/Path.h"
#include "platform/TypeConstants.h"

namespace {

// A benchmark that cannot set up its data measures nothing: it stops.
void Require(bool ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "media_bench: %s failed\n", what);
  exit(1);
}

// `nodes` counts files and the folders below the root, but not the root itself. That matches what
// Walk visits, so it can be set beside the number of records.
struct Tree {
  std::string root;
  int64 bytes = 0;
  int64 nodes = 0;
};

// Where one entry lies on the medium. `relative` starts with a slash, ready to be appended to a
// restore root, and `offset` is the position of the magic that precedes the entry.
struct Record {
  std::string relative;
  off_t offset;
};

struct Result {
  const char* name;
  double seconds;
  int64 bytes;
  int64 files;
  const char* versus;  // the tar row it is compared with, or null
};

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The sync comes before the clock starts, so writes left over from earlier work are not charged to
// this one. What the work itself leaves in the page cache is not waited for.
double Time(const std::function<void()>& work) {
  sync();
  double start = Now();
  work();
  return Now() - start;
}

// The seed lives with the caller and moves on with each byte, so successive files differ while
// whole runs repeat. For text, its top four bits shift the reading place by 0 to 15, which breaks
// up the repetition but leaves words' letters to compress. The modulus leaves out the closing
// null.
void Fill(std::vector<char>* data, size_t length, bool compressible, uint32* seed) {
  static const char kWords[] =
      "the quick brown fox jumps over the lazy dog while a backup of every file runs ";
  data->resize(length);
  for (size_t i = 0; i < length; i++) {
    *seed = *seed * 1103515245u + 12345u;
    (*data)[i] = compressible ? kWords[(i + (*seed >> 28)) % (sizeof(kWords) - 1)]
                              : static_cast<char>(*seed >> 16);
  }
}

void WriteFile(const std::string& path, const std::vector<char>& data, bool typed) {
  BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
  Require(file.Write(data.data(), data.size()) == static_cast<ssize_t>(data.size()),
          "writing a source file");
  if (typed) BNodeInfo(&file).SetType("text/plain");
  // Every file gets this four-byte attribute, holding its data size, so each record has attribute
  // work besides the data. Typed files carry their type as well.
  int32 serial = static_cast<int32>(data.size());
  file.WriteAttr("serial", B_INT32_TYPE, 0, &serial, sizeof(serial));
}

Tree MakeTree(const std::string& root, int smallFiles, int largeFiles, int largeMiB) {
  Tree tree{root};
  std::filesystem::create_directories(root);
  uint32 seed = 7;
  std::vector<char> data;
  const int kPerFolder = 100;
  for (int i = 0; i < smallFiles; i++) {
    // Folders nest two deep, ten to a parent: file 1234 belongs to group 12 and goes to d1/e12.
    std::string folder =
        root + "/d" + std::to_string(i / kPerFolder / 10) + "/e" + std::to_string(i / kPerFolder);
    if (i % kPerFolder == 0) {
      std::filesystem::create_directories(folder);
      // Every tenth group also opens a new parent folder. File 1000 starts group 10, so d1 and
      // d1/e10 are both new and count as two nodes; file 1100 adds only e11.
      tree.nodes += (i / kPerFolder) % 10 == 0 ? 2 : 1;
    }
    // Gives 512 to 8703 bytes. The seed is the one the previous Fill left behind, so the sizes are
    // scattered but repeat from run to run.
    size_t length = 512 + (seed >> 8) % 8192;
    Fill(&data, length, i % 3 != 0, &seed);
    WriteFile(folder + "/f" + std::to_string(i), data, i % 2 == 0);
    tree.bytes += static_cast<int64>(length);
    tree.nodes++;
  }
  std::filesystem::create_directories(root + "/large");
  tree.nodes++;
  for (int i = 0; i < largeFiles; i++) {
    // The cast comes before the shift, so sizes of 2 GiB and more do not overflow an int.
    Fill(&data, static_cast<size_t>(largeMiB) << 20, i % 2 == 0, &seed);
    WriteFile(root + "/large/l" + std::to_string(i), data, true);
    tree.bytes += static_cast<int64>(data.size());
    tree.nodes++;
  }
  return tree;
}

// A folder is visited before its contents, so its record stands earlier on the medium and a
// restore in record order meets the folder first. One BDirectory stays open for each level of
// depth.
void Walk(BDirectory* directory, const std::function<void(BEntry*)>& visit) {
  BEntry entry;
  while (directory->GetNextEntry(&entry) == B_OK) {
    visit(&entry);
    struct stat st;
    if (entry.GetStat(&st) == B_OK && S_ISDIR(st.st_mode)) {
      BDirectory below(&entry);
      Walk(&below, visit);
    }
  }
}

// Writes one header block and then, for each entry, the magic and its record. The returned list is
// the only index to the medium here: Each needs it to find the entries again.
std::vector<Record> Backup(const Tree& tree, const std::string& backupFile, bool compress) {
  std::vector<Record> records;
  FileBacker backer(BPath(backupFile.c_str()), true);
  if (backer.OpenForBackup() != B_OK) return records;
  Require(backer.SetCompression(compress ? 1 : 0) == B_OK, "setting the compression");
  Require(backer.Seek(0, 2) >= 0, "seeking the medium's end");
  std::vector<uint8> header = MakeBackupHeaderBlock(0, compress, "bench", "all files", "name == *");
  Require(backer.Write(header.data(), header.size()) == static_cast<ssize_t>(header.size()),
          "writing the header");
  // The magic is swapped once, outside the walk, and the same bytes go in front of every record.
  StreamUUID magic = fileMagicHeader;
  ByteSwapUUID(&magic);
  BDirectory root(tree.root.c_str());
  Walk(&root, [&](BEntry* entry) {
    // Taken before the magic is written, so that a failed entry can be undone completely, magic
    // included.
    off_t offset = backer.Position();
    Require(backer.Write(&magic, sizeof(magic)) == sizeof(magic), "writing a record's magic");
    if (backer.BackupFile(entry) != B_OK) {
      // Cuts the medium back to where this entry began: if it started at 5000 and failed at 7000,
      // the next one starts at 5000 again. The return leaves only this visit; the walk goes on,
      // and the entry gets no place in the list.
      Require(backer.Seek(offset, 0) >= 0 && backer.SetSize(offset) == B_OK, "rolling back");
      return;
    }
    BPath path;
    entry->GetPath(&path);
    // Cutting off the root's length keeps the slash: with root /tmp/x/tree, the path
    // /tmp/x/tree/d0/e0/f1 becomes /d0/e0/f1.
    records.push_back(Record{std::string(path.Path()).substr(tree.root.size()), offset});
  });
  Require(backer.Flush() == B_OK && backer.Close() == B_OK, "writing out the medium");
  return records;
}

// Runs through the records in medium order and either restores them below `root` or verifies them
// against what lies there. Gives the number of records that failed, or -1 when the medium can't be
// opened. One failure does not stop the rest.
int64 Each(const std::string& backupFile, const std::vector<Record>& records,
           const std::string& root, bool compressed, bool restore) {
  FileBacker backer(BPath(backupFile.c_str()), false);
  if (backer.OpenForRestore() != B_OK) return -1;
  Require(backer.SetCompression(compressed ? 2 : 0) == B_OK, "setting the compression");
  backer.SetRestoreRoot(root.c_str());
  int64 failures = 0;
  StreamUUID magic;
  for (const Record& record : records) {
    // Seeking to each record's own offset means a failure in one can't displace the next. Reading
    // the magic moves on to the place where RestoreFile or VerifyFile takes over.
    if (backer.Seek(record.offset, 0) < 0 || backer.Read(&magic, sizeof(magic)) != sizeof(magic)) {
      failures++;
      continue;
    }
    BPath target((root + record.relative).c_str());
    status_t status = restore ? backer.RestoreFile(&target) : backer.VerifyFile(&target);
    if (status != B_OK) failures++;
  }
  return failures;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

off_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int smallFiles = argc > 1 ? atoi(argv[1]) : 20000;
  int largeFiles = argc > 2 ? atoi(argv[2]) : 4;
  int largeMiB = argc > 3 ? atoi(argv[3]) : 32;
  char pattern[] = "/tmp/media-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  std::string scratch = pattern;

  printf("Generating %d small files and %d files of %d MiB...\n", smallFiles, largeFiles, largeMiB);
  Tree tree = MakeTree(scratch + "/tree", smallFiles, largeFiles, largeMiB);
  std::string plain = scratch + "/plain.backup", packed = scratch + "/packed.backup";
  std::vector<Record> plainRecords, packedRecords;
  int64 failures = 0;
  std::vector<Result> results;
  // Every row is credited with the whole tree's bytes and nodes, so MB/s and files/s differ
  // between rows by time alone.
  auto add = [&](const char* name, double seconds, const char* versus) {
    results.push_back(Result{name, seconds, tree.bytes, tree.nodes, versus});
  };

  if (argc > 4 && std::string(argv[4]) == "profile") {
    // GNU tar skips reading file data when its output is /dev/null itself. The pipe through cat
    // makes it really read the files and so warm the cache.
    Shell("tar -cf - -C " + tree.root + " . | cat > /dev/null");
    auto cpu = [](const timeval& a, const timeval& b) {
      return (b.tv_sec - a.tv_sec) + (b.tv_usec - a.tv_usec) / 1e6;
    };
    auto measure = [&](const char* name, bool child, const std::function<void()>& work) {
      // Our own work runs in this process, tar's in a child. RUSAGE_CHILDREN covers only children
      // that have been waited for, which std::system has done by the time it returns.
      struct rusage before, after;
      getrusage(child ? RUSAGE_CHILDREN : RUSAGE_SELF, &before);
      double seconds = Time(work);
      getrusage(child ? RUSAGE_CHILDREN : RUSAGE_SELF, &after);
      printf("%-10s %.3f s (user %.3f, sys %.3f)\n", name, seconds,
             cpu(before.ru_utime, after.ru_utime), cpu(before.ru_stime, after.ru_stime));
    };
    std::string out = scratch + "/out", tarFile = scratch + "/t.tar";
    for (int round = 0; round < 3; round++) {
      unlink(plain.c_str());
      measure("backup", false, [&] { plainRecords = Backup(tree, plain, false); });
      unlink(tarFile.c_str());
      measure("tar -cf", true,
              [&] { Shell("tar --xattrs -cf " + tarFile + " -C " + tree.root + " ."); });
      std::filesystem::remove_all(out);
      std::filesystem::create_directories(out);
      // Uses the list that this round's backup has just filled, so the offsets belong to the
      // medium now on disk.
      measure("restore", false, [&] { Each(plain, plainRecords, out, false, true); });
      std::filesystem::remove_all(out);
      std::filesystem::create_directories(out);
      measure("tar -xf", true, [&] { Shell("tar --xattrs -xf " + tarFile + " -C " + out); });
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return 0;
  }
  // Read everything once, so that no run pays for access-time updates or a
  // cold cache; every timed run writes into a fresh file or folder; the best
  // of three runs counts.
  Shell("tar -cf - -C " + tree.root + " . | cat > /dev/null");
  // `prepare` runs before every round and outside the clock, so removing old output costs the
  // measured work nothing.
  auto best = [&](const std::function<void()>& prepare, const std::function<void()>& work) {
    double fastest = 1e30;
    for (int round = 0; round < 3; round++) {
      prepare();
      fastest = std::min(fastest, Time(work));
    }
    return fastest;
  };
  auto remove = [&](const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  };
  auto freshFolder = [&](const std::string& path) {
    // `path` is captured by value because the returned function is called after this parameter is
    // gone; a reference would dangle.
    return [&, path] {
      remove(path);
      std::filesystem::create_directories(path);
    };
  };
  std::string tarFile = scratch + "/t.tar", tgzFile = scratch + "/t.tgz";
  // The cleanup runs only before a round, so the last round's t.tar stays for the extraction row
  // and the size line. The same holds for the media and the restored folders.
  add("tar --xattrs -cf",
      best([&] { remove(tarFile); },
           [&] { Shell("tar --xattrs -cf " + tarFile + " -C " + tree.root + " ."); }),
      nullptr);
  add("tar --xattrs -czf",
      best([&] { remove(tgzFile); },
           [&] { Shell("tar --xattrs -czf " + tgzFile + " -C " + tree.root + " ."); }),
      nullptr);
  add("tar --xattrs -xf",
      best(freshFolder(scratch + "/tar-out"),
           [&] { Shell("tar --xattrs -xf " + tarFile + " -C " + scratch + "/tar-out"); }),
      nullptr);
  // Each round replaces both the medium and the list, so after the third they still belong
  // together, and the restore and verify rows can use them.
  add("backup, uncompressed",
      best([&] { remove(plain); }, [&] { plainRecords = Backup(tree, plain, false); }),
      "tar --xattrs -cf");
  add("backup, compressed",
      best([&] { remove(packed); }, [&] { packedRecords = Backup(tree, packed, true); }),
      "tar --xattrs -czf");
  // Failures add up over all three rounds, so a record that fails every time counts three times.
  add("restore, uncompressed",
      best(freshFolder(scratch + "/out-plain"),
           [&] { failures += Each(plain, plainRecords, scratch + "/out-plain", false, true); }),
      "tar --xattrs -xf");
  add("restore, compressed",
      best(freshFolder(scratch + "/out-packed"),
           [&] { failures += Each(packed, packedRecords, scratch + "/out-packed", true, true); }),
      "tar --xattrs -xf");
  // Verifying compares against the folder the last restore round left, so these rows must follow
  // the restores and prepare nothing. No tar row is their counterpart.
  add("verify, uncompressed",
      best([] {},
           [&] { failures += Each(plain, plainRecords, scratch + "/out-plain", false, false); }),
      nullptr);
  add("verify, compressed",
      best([] {},
           [&] { failures += Each(packed, packedRecords, scratch + "/out-packed", true, false); }),
      nullptr);

  printf("\nTree: %lld nodes, %.1f MB of file data; records %zu/%zu; failures %lld\n",
         static_cast<long long>(tree.nodes), tree.bytes / 1e6, plainRecords.size(),
         packedRecords.size(), static_cast<long long>(failures));
  printf("Sizes: ours %.1f MB plain, %.1f MB compressed; tar %.1f MB, tar.gz %.1f MB\n\n",
         FileSize(plain) / 1e6, FileSize(packed) / 1e6, FileSize(scratch + "/t.tar") / 1e6,
         FileSize(scratch + "/t.tgz") / 1e6);
  printf("| %-22s | %8s | %8s | %9s | %-24s |\n", "operation", "seconds", "MB/s", "files/s",
         "speed vs tar");
  printf("|%s|%s|%s|%s|%s|\n", std::string(24, '-').c_str(), std::string(10, '-').c_str(),
         std::string(10, '-').c_str(), std::string(11, '-').c_str(), std::string(26, '-').c_str());
  for (const Result& result : results) {
    std::string ratio = "";
    for (const Result& other : results) {
      if (result.versus && std::string(other.name) == result.versus) {
        char text[64];
        // The 13 skips "tar --xattrs ", leaving for example "-cf". Any row named as a counterpart
        // must therefore begin with that text. Tar at 2.0 s beside ours at 1.6 s prints "1.25x
        // -cf".
        snprintf(text, sizeof(text), "%.2fx %s", other.seconds / result.seconds, other.name + 13);
        ratio = text;
      }
    }
    printf("| %-22s | %8.2f | %8.1f | %9.0f | %-24s |\n", result.name, result.seconds,
           result.bytes / 1e6 / result.seconds, result.files / result.seconds, ratio.c_str());
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  // The exit code reports the correctness of the restores and verifications, not their speed.
  return failures == 0 ? 0 : 1;
}
