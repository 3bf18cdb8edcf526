// device_bench: backs up one generated tree twice in the same run, onto a
// removable-disk medium (a chain of loop-mounted ext4 images in one loop
// drive, changed as the medium asks) and onto a file medium on a
// loop-mounted ext4 image of the same kind, and prints both throughputs and
// their ratio. Needs root (loop devices, a private mount namespace).
//
// Usage: device_bench [tree MiB] [disk MiB]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "media/BackupHeader.h"
#include "media/DeviceBacker.h"
#include "media/FileBacker.h"
#include "media/LoopDiskDrive_testutil.h"
#include "media/StreamFormat.h"
#include "platform/Entry.h"
#include "platform/MountedImage_testutil.h"
#include "platform/Path.h"

namespace fs = std::filesystem;

namespace {

int64 MakeTree(const std::string& root, int64 megabytes) {
  fs::create_directories(root);
  int64 bytes = 0;
  uint32 state = 12345;
  std::string data(1 << 20, '\0');
  for (int64 i = 0; bytes < megabytes << 20; i++) {
    size_t size = i % 10 == 0 ? data.size() : 4096 + (i * 7919) % 60000;
    for (size_t j = 0; j < size; j++) {
      state = state * 1664525u + 1013904223u;
      data[j] = static_cast<char>(state >> 24);
    }
    std::string folder = root + "/d" + std::to_string(i / 100);
    fs::create_directories(folder);
    std::ofstream(folder + "/f" + std::to_string(i), std::ios::binary).write(data.data(), size);
    bytes += static_cast<int64>(size);
  }
  return bytes;
}

// The backup run's way of writing a set; returns the seconds taken.
double BackUp(Backer* medium, const std::string& root) {
  auto start = std::chrono::steady_clock::now();
  if (medium->OpenForBackup() != B_OK || medium->SetCompression(0) != B_OK ||
      medium->Seek(0, 2) < 0) {
    fprintf(stderr, "the medium cannot be opened\n");
    exit(1);
  }
  std::vector<uint8> header = MakeBackupHeaderBlock(1000, false, "Bench", "all", "*");
  bool ok = medium->Write(header.data(), header.size()) == static_cast<ssize_t>(header.size());
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    StreamUUID magic = fileMagicHeader;
    ByteSwapUUID(&magic);
    BEntry node(entry.path().c_str());
    ok = ok && medium->Write(&magic, sizeof(magic)) == static_cast<ssize_t>(sizeof(magic)) &&
         medium->BackupFile(&node) == B_OK;
  }
  ok = ok && medium->Flush() == B_OK && medium->Close() == B_OK;
  if (!ok) {
    fprintf(stderr, "the backup failed\n");
    exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int64 treeMegabytes = argc > 1 ? atoll(argv[1]) : 160;
  int diskMegabytes = argc > 2 ? atoi(argv[2]) : 96;
  if (geteuid() != 0) {
    fprintf(stderr, "device_bench needs root (loop devices)\n");
    return 1;
  }
  char folder[] = "/tmp/device_bench.XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  std::string base = folder;
  int disks = static_cast<int>(treeMegabytes / (diskMegabytes * 8 / 10)) + 2;
  int64 bytes = MakeTree(base + "/tree", treeMegabytes);
  // Both runs read the tree from the page cache.
  std::vector<char> chunk(1 << 20);
  for (const auto& entry : fs::recursive_directory_iterator(base + "/tree")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    while (in.read(chunk.data(), chunk.size())) {
    }
  }
  double deviceSeconds = 0;
  double fileSeconds = 0;
  uint32 lastDisk = 0;
  // The file medium first, then the device medium, then the file medium
  // again: the better file run counts, so that neither pays alone for the
  // page cache the first writes fill.
  {
    MountedImage image(base + "/file.img", base + "/file", static_cast<int>(treeMegabytes * 3 / 2));
    if (!image.Mounted()) {
      fprintf(stderr, "%s\n", image.Reason().c_str());
      return 1;
    }
    FileBacker file(BPath((base + "/file/backup.tbk").c_str()), true);
    fileSeconds = BackUp(&file, base + "/tree");
  }
  {
    LoopDiskDrive drive(base, disks, diskMegabytes);
    if (!drive.Ready()) {
      fprintf(stderr, "%s\n", drive.Reason().c_str());
      return 1;
    }
    DiskSwapPrompter prompter(&drive);
    DeviceBacker device(BPath(drive.Device().c_str()), true);
    device.prompter = &prompter;
    deviceSeconds = BackUp(&device, base + "/tree");
    lastDisk = device.mediaNumber;
  }
  {
    MountedImage image(base + "/file2.img", base + "/file2", static_cast<int>(treeMegabytes * 3 / 2));
    if (!image.Mounted()) {
      fprintf(stderr, "%s\n", image.Reason().c_str());
      return 1;
    }
    FileBacker file(BPath((base + "/file2/backup.tbk").c_str()), true);
    fileSeconds = std::min(fileSeconds, BackUp(&file, base + "/tree"));
  }
  fs::remove_all(base);
  double mb = static_cast<double>(bytes) / (1 << 20);
  printf("tree: %.1f MiB\n", mb);
  printf("device medium (%u disks of %d MiB): %.2f s, %.1f MiB/s\n", lastDisk + 1,
         diskMegabytes, deviceSeconds, mb / deviceSeconds);
  printf("file medium (one ext4 image):      %.2f s, %.1f MiB/s\n", fileSeconds,
         mb / fileSeconds);
  printf("device / file throughput: %.2f\n", fileSeconds / deviceSeconds);
  return 0;
}
