// tape_bench: backs up one generated tree onto a simulated tape (the real
// Tandrotape, its blocks stored in an image file) and onto a file medium in
// the same run, and prints both throughputs, so that the tape path's own
// cost (the socket requests, the one-block buffer) shows beside the file's.
//
// Usage: tape_bench [small files] [large files] [large file MiB]
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "media/BackupHeader.h"
#include "media/FileBacker.h"
#include "media/StreamFormat.h"
#include "media/TapeBacker.h"
#include "platform/Directory.h"
#include "platform/Entry.h"
#include "platform/Path.h"

namespace fs = std::filesystem;

namespace {

struct Tree {
  int64 bytes = 0;
  int64 files = 0;
};

// Compressible data is runs of 64 equal letters, repeating after 26 * 64 = 1664 bytes; otherwise
// each byte is the top byte of the generator's state. The seed advances once per byte in both
// cases, so later file sizes do not depend on which kind was written.
void Fill(std::string* data, size_t length, bool compressible, uint32* seed) {
  data->resize(length);
  for (size_t i = 0; i < length; i++) {
    *seed = *seed * 1103515245u + 12345u;
    (*data)[i] =
        compressible ? static_cast<char>('a' + (i / 64) % 26) : static_cast<char>(*seed >> 24);
  }
}

Tree MakeTree(const std::string& root, int smallFiles, int largeFiles, int largeMiB) {
  Tree tree;
  // A constant start makes the tree the same on every run with the same arguments.
  uint32 seed = 7;
  std::string data;
  for (int i = 0; i < smallFiles; i++) {
    // Each folder holds 100 files, so file 250 becomes e2/f250.
    std::string folder = root + "/e" + std::to_string(i / 100);
    fs::create_directories(folder);
    // Sizes run from 512 to 8703 bytes and come from the seed as it was before this fill; the
    // first file gets 512, as 7 >> 8 is 0. Files 0, 3, 6 and so on are incompressible.
    Fill(&data, 512 + (seed >> 8) % 8192, i % 3 != 0, &seed);
    FILE* file = fopen((folder + "/f" + std::to_string(i)).c_str(), "wb");
    if (file == nullptr || fwrite(data.data(), 1, data.size(), file) != data.size()) exit(1);
    fclose(file);
    tree.bytes += static_cast<int64>(data.size());
    tree.files++;
  }
  fs::create_directories(root + "/large");
  for (int i = 0; i < largeFiles; i++) {
    // The shift turns MiB into bytes, 32 giving 33554432. The whole file is built in memory before
    // it is written.
    Fill(&data, static_cast<size_t>(largeMiB) << 20, false, &seed);
    FILE* file = fopen((root + "/large/l" + std::to_string(i)).c_str(), "wb");
    if (file == nullptr || fwrite(data.data(), 1, data.size(), file) != data.size()) exit(1);
    fclose(file);
    tree.bytes += static_cast<int64>(data.size());
    tree.files++;
  }
  return tree;
}

// Visits a folder before what lies in it, depth first. The starting directory itself is not passed
// to visit.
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

// A whole run as the backup job makes it: header, then every node with its
// fileMagicHeader. The count of records written, or -1 when the medium
// failed.
int64 Backup(Backer* medium, const std::string& root) {
  if (medium->OpenForBackup() != B_OK || medium->SetCompression(0) != B_OK) return -1;
  // Positions at the end of the medium before the header is written, so the run is appended to
  // whatever is already there.
  if (medium->Seek(0, SEEK_END) < 0) return -1;
  std::vector<uint8> header = MakeBackupHeaderBlock(0, false, "bench", "all files", "name == *");
  if (medium->Write(header.data(), header.size()) != static_cast<ssize_t>(header.size())) return -1;
  StreamUUID magic = fileMagicHeader;
  // Swaps a local copy once, and those same bytes then precede every node.
  ByteSwapUUID(&magic);
  int64 records = 0;
  bool failed = false;
  BDirectory top(root.c_str());
  Walk(&top, [&](BEntry* entry) {
    // Walk has no way to stop early, so after a failure the remaining entries are passed over
    // without touching the medium.
    if (failed) return;
    if (medium->Write(&magic, sizeof(magic)) != sizeof(magic) || medium->BackupFile(entry) != B_OK)
      failed = true;
    else
      records++;
  });
  // Flush and Close fall within the timed run, so data still buffered after the last node is paid
  // for in the result.
  if (medium->Flush() != B_OK || medium->Close() != B_OK) failed = true;
  return failed ? -1 : records;
}

double Seconds(const std::function<int64()>& run, int64* result) {
  auto start = std::chrono::steady_clock::now();
  *result = run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int smallFiles = argc > 1 ? atoi(argv[1]) : 5000;
  int largeFiles = argc > 2 ? atoi(argv[2]) : 4;
  int largeMiB = argc > 3 ? atoi(argv[3]) : 32;
  char scratchName[] = "/tmp/tape_bench.XXXXXX";
  if (mkdtemp(scratchName) == nullptr) return 1;
  std::string scratch = scratchName;
  std::string devices = scratch + "/devs";
  std::string tapes = scratch + "/tapes";
  fs::create_directories(devices);
  fs::create_directories(tapes);
  printf("Generating %d small files and %d files of %d MiB...\n", smallFiles, largeFiles, largeMiB);
  Tree tree = MakeTree(scratch + "/tree", smallFiles, largeFiles, largeMiB);

  // Set before the fork, so that the driver process inherits it.
  setenv("TANDRO_DEV_ROOT", devices.c_str(), 1);
  pid_t driver = fork();
  if (driver == 0) {
    // Has the kernel end the driver if this program dies before it reaches the kill below. The
    // setting survives the exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    execl(TANDROTAPE_PATH, TANDROTAPE_PATH, "--simulate", tapes.c_str(), "--quiet",
          static_cast<char*>(nullptr));
    // Reached only when the exec failed. _exit leaves out the exit handlers and the flushing of
    // stdio buffers copied from the parent, which could print pending output twice.
    _exit(127);
  }
  std::string device = devices + "/tape/scsi/0/0/0";
  // Waits up to 100 * 50 ms = 5 seconds for the driver to publish its device, and goes on after
  // that either way.
  for (int i = 0; i < 100 && !fs::exists(device); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

  TapeBacker tape(BPath(device.c_str()), true);
  FileBacker file(BPath((scratch + "/backup").c_str()), true);
  int64 tapeRecords = 0, fileRecords = 0;
  double tapeSeconds = Seconds([&] { return Backup(&tape, scratch + "/tree"); }, &tapeRecords);
  double fileSeconds = Seconds([&] { return Backup(&file, scratch + "/tree"); }, &fileRecords);
  kill(driver, SIGTERM);
  // Waiting until the driver has ended keeps it from using the tape folder while the scratch tree
  // is removed.
  waitpid(driver, nullptr, 0);

  printf("\nTree: %lld files, %.1f MB of file data\n\n", static_cast<long long>(tree.files),
         tree.bytes / 1e6);
  printf("| %-22s | %8s | %8s | %9s | %7s |\n", "backup onto", "seconds", "MB/s", "files/s",
         "records");
  printf("|%s|%s|%s|%s|%s|\n", std::string(24, '-').c_str(), std::string(10, '-').c_str(),
         std::string(10, '-').c_str(), std::string(11, '-').c_str(), std::string(9, '-').c_str());
  struct {
    const char* name;
    double seconds;
    int64 records;
  } rows[] = {{"simulated tape", tapeSeconds, tapeRecords},
              {"file medium", fileSeconds, fileRecords}};
  for (const auto& row : rows) {
    // Both rows divide the same tree totals by their own time, with MB meaning 1000000 bytes.
    // Files/s leaves out folders, unlike the record count, which is -1 for a failed run.
    printf("| %-22s | %8.2f | %8.1f | %9.0f | %7lld |\n", row.name, row.seconds,
           tree.bytes / 1e6 / row.seconds, tree.files / row.seconds,
           static_cast<long long>(row.records));
  }
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, so cleanup does not affect
  // the exit status.
  fs::remove_all(scratch, ignored);
  return tapeRecords < 0 || fileRecords < 0 ? 1 : 0;
}
