// device_bench: backs up one generated tree onto a removable-disk medium (a
// chain of loop-mounted ext4 images in one loop drive, changed as the
// medium asks) and onto a file medium on a loop-mounted ext4 image of the
// same kind, round after round, and prints both throughputs, their ratio
// and where the device medium's time went. Both media end a run with their
// data written through to the disk (the file medium syncs its file; the
// device medium unmounts each full disk and syncs the last one).
//
// The time the harness spends changing disks (unmount, attaching the next
// image to the loop device, mount) stands for the person at the drive: it
// is measured apart, inside the prompter, and the throughput is printed with
// and without it. The medium's own throughput is the one without.
// Needs root (loop devices, a private mount namespace).
//
// Usage: device_bench [tree MiB] [disk MiB] [rounds]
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

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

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

// The person at the drive: the time spent answering is theirs.
class TimedPrompter : public MediumPrompter {
 public:
  explicit TimedPrompter(MediumPrompter* person) : person_(person) {}
  int32 AskMedium(MediumQuestion question, uint32 piece, const char* device) override {
    auto start = Clock::now();
    int32 answer = person_->AskMedium(question, piece, device);
    seconds += SecondsSince(start);
    return answer;
  }
  double seconds = 0;

 private:
  MediumPrompter* person_;
};

// The device medium, with the time it spends letting go of each full disk
// (its writeback and unmount) and in its last flush measured.
class TimedDeviceBacker : public DeviceBacker {
 public:
  using DeviceBacker::DeviceBacker;
  status_t Unmount() override {
    auto start = Clock::now();
    status_t status = DeviceBacker::Unmount();
    unmountSeconds += SecondsSince(start);
    return status;
  }
  status_t Flush() override {
    auto start = Clock::now();
    status_t status = DeviceBacker::Flush();
    flushSeconds += SecondsSince(start);
    return status;
  }
  double unmountSeconds = 0;
  double flushSeconds = 0;
};

class TimedFileBacker : public FileBacker {
 public:
  using FileBacker::FileBacker;
  status_t Flush() override {
    auto start = Clock::now();
    status_t status = FileBacker::Flush();
    flushSeconds += SecondsSince(start);
    return status;
  }
  double flushSeconds = 0;
};

// The backup run's way of writing a set; returns the seconds taken.
double BackUp(Backer* medium, const std::string& root) {
  // What earlier rounds left unwritten is not this run's to write.
  sync();
  auto start = Clock::now();
  if (medium->OpenForBackup() != B_OK || medium->SetCompression(0) != B_OK ||
      medium->Seek(0, 2) < 0) {
    fprintf(stderr, "the medium cannot be opened\n");
    exit(1);
  }
  std::vector<uint8> header = MakeBackupHeaderBlock(1000, false, "Bench", "all", "*");
  bool ok = medium->Write(header.data(), header.size()) == static_cast<ssize_t>(header.size());
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // As the run does: where each record begins is asked before and after.
    ok = ok && medium->Position() >= 0;
    StreamUUID magic = fileMagicHeader;
    ByteSwapUUID(&magic);
    BEntry node(entry.path().c_str());
    ok = ok && medium->Write(&magic, sizeof(magic)) == static_cast<ssize_t>(sizeof(magic)) &&
         medium->BackupFile(&node) == B_OK && medium->Position() >= 0;
  }
  ok = ok && medium->Flush() == B_OK && medium->Close() == B_OK;
  if (!ok) {
    fprintf(stderr, "the backup failed\n");
    exit(1);
  }
  return SecondsSince(start);
}

struct Round {
  double file = 0;         // the file medium's whole run
  double fileSync = 0;     // of which its last flush and sync
  double device = 0;       // the device medium's whole run, disk changes included
  double person = 0;       // of which inside the prompter (the disk changes)
  double unmount = 0;      // of which letting go of full disks (writeback, unmount)
  double deviceFlush = 0;  // of which its last flush and sync
  uint32 disks = 0;
  double Medium() const { return device - person; }
  double Writing() const { return device - person - unmount - deviceFlush; }
};

bool RunFile(const std::string& base, int64 treeMegabytes, Round* round) {
  std::string image = base + "/file.img";
  {
    MountedImage mounted(image, base + "/file", static_cast<int>(treeMegabytes * 3 / 2));
    if (!mounted.Mounted()) {
      fprintf(stderr, "%s\n", mounted.Reason().c_str());
      return false;
    }
    TimedFileBacker file(BPath((base + "/file/backup.tbk").c_str()), true);
    round->file = BackUp(&file, base + "/tree");
    round->fileSync = file.flushSeconds;
  }
  fs::remove(image);
  return true;
}

bool RunDevice(const std::string& base, int disks, int diskMegabytes, Round* round) {
  {
    LoopDiskDrive drive(base, disks, diskMegabytes);
    if (!drive.Ready()) {
      fprintf(stderr, "%s\n", drive.Reason().c_str());
      return false;
    }
    DiskSwapPrompter person(&drive);
    TimedPrompter prompter(&person);
    TimedDeviceBacker device(BPath(drive.Device().c_str()), true);
    device.prompter = &prompter;
    round->device = BackUp(&device, base + "/tree");
    round->person = prompter.seconds;
    round->unmount = device.unmountSeconds;
    round->deviceFlush = device.flushSeconds;
    round->disks = device.mediaNumber + 1;
  }
  for (int disk = 0; disk < disks; disk++)
    fs::remove(base + "/disk" + std::to_string(disk) + ".img");
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <typename Field>
double MedianOf(const std::vector<Round>& rounds, Field field) {
  std::vector<double> values;
  for (const Round& round : rounds) values.push_back(field(round));
  return Median(values);
}

}  // namespace

int main(int argc, char** argv) {
  int64 treeMegabytes = argc > 1 ? atoll(argv[1]) : 1126;
  int diskMegabytes = argc > 2 ? atoi(argv[2]) : 400;
  int roundCount = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
  if (geteuid() != 0) {
    fprintf(stderr, "device_bench needs root (loop devices)\n");
    return 1;
  }
  // The images and the tree live in $TMPDIR (default /tmp): on a tmpfs the
  // writeback costs the loop devices' work alone, not a shared disk's.
  const char* temporary = getenv("TMPDIR");
  std::string pattern =
      std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
      "/device_bench.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  std::string base = pattern;
  int disks = static_cast<int>(treeMegabytes / (diskMegabytes * 8 / 10)) + 2;
  int64 bytes = MakeTree(base + "/tree", treeMegabytes);
  // Every run reads the tree from the page cache.
  std::vector<char> chunk(1 << 20);
  for (const auto& entry : fs::recursive_directory_iterator(base + "/tree")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    while (in.read(chunk.data(), chunk.size())) {
    }
  }
  double mb = static_cast<double>(bytes) / (1 << 20);
  printf("tree: %.1f MiB; disks of %d MiB; %d rounds (file medium, then device medium); in %s\n",
         mb, diskMegabytes, roundCount, base.c_str());
  std::vector<Round> rounds;
  for (int index = 0; index < roundCount; index++) {
    Round round;
    if (!RunFile(base, treeMegabytes, &round) || !RunDevice(base, disks, diskMegabytes, &round)) {
      fs::remove_all(base);
      return 1;
    }
    printf(
        "round %d: file %.2f s (sync %.2f); device %.2f s on %u disks: writing %.2f, "
        "unmounting full disks %.2f, last flush %.2f, disk changes (person) %.2f\n",
        index + 1, round.file, round.fileSync, round.device, round.disks, round.Writing(),
        round.unmount, round.deviceFlush, round.person);
    rounds.push_back(round);
  }
  fs::remove_all(base);

  double file = MedianOf(rounds, [](const Round& r) { return r.file; });
  double device = MedianOf(rounds, [](const Round& r) { return r.device; });
  double medium = MedianOf(rounds, [](const Round& r) { return r.Medium(); });
  printf("\nmedians of %d rounds, tree %.1f MiB, %u disks of %d MiB:\n", roundCount, mb,
         rounds.back().disks, diskMegabytes);
  printf("file medium (one ext4 image):               %6.2f s, %7.1f MiB/s (sync %.2f s)\n", file,
         mb / file, MedianOf(rounds, [](const Round& r) { return r.fileSync; }));
  printf("device medium, without the disk changes:    %6.2f s, %7.1f MiB/s\n", medium, mb / medium);
  printf("  writing %.2f s, unmounting full disks %.2f s, last flush %.2f s\n",
         MedianOf(rounds, [](const Round& r) { return r.Writing(); }),
         MedianOf(rounds, [](const Round& r) { return r.unmount; }),
         MedianOf(rounds, [](const Round& r) { return r.deviceFlush; }));
  printf("device medium, with the disk changes:       %6.2f s, %7.1f MiB/s (changes %.2f s)\n",
         device, mb / device, MedianOf(rounds, [](const Round& r) { return r.person; }));
  printf("device / file throughput, the medium alone: %.2f   (the 0.9x goal applies here)\n",
         MedianOf(rounds, [](const Round& r) { return r.file / r.Medium(); }));
  printf("device / file throughput, with the changes: %.2f\n",
         MedianOf(rounds, [](const Round& r) { return r.file / r.device; }));
  return 0;
}
