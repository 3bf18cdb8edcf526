// copy_bench: times the volume copy through the real veskctl program beside
// `cp -a` and `rsync -aHAX` (when installed) on the same generated tree, each
// between two loop-mounted ext4 images made in the same run, in a mount
// namespace of its own. Each tool copies onto a fresh destination; each runs
// twice, in turns, and its faster run counts (both read a warm source). The
// time includes writing the destination out (syncfs). Needs root.
//
//   copy_bench [--small N] [--large N] [--large-mib N]
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

// The counts steer both MakeTree and the image size worked out in main, so a changed default needs
// no second edit. The values come from atoi, which gives 0 for text that is not a number.
struct Settings {
  int smallFiles = 4000;  // 1..16 KiB, half with xattrs
  int largeFiles = 8;
  int largeMiB = 16;
};

const long long kSparseMiB = 64;

struct Tree {
  long long bytes = 0;
  long long files = 0;
};

using bench::Die;
using bench::WriteFile;

// Gives the exit code of the command, or -1 when it did not exit by itself, for instance when a
// signal ended it. Callers test against 0.
int Shell(const std::string& command) {
  int status = system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Text picks from 15 characters; the index 0 to 14 leaves out the literal's closing null. The
// generator is passed by reference, so each call moves it on and the order of calls decides the
// contents.
std::string Bytes(std::mt19937& random, size_t size, bool text) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; i++)
    data[i] = text ? "abcdefgh ijklm\n"[random() % 15] : (char)(random() & 0xff);
  return data;
}

// The fixed seed makes equal settings give equal files. The byte count takes in what WriteFile
// wrote; links are not counted, and the sparse image counts as a file but adds no bytes.
Tree MakeTree(const std::string& root, const Settings& settings) {
  std::mt19937 random(7);
  Tree tree;
  const int kPerDir = 100;
  for (int i = 0; i < settings.smallFiles; i++) {
    std::string dir = root + "/d" + std::to_string(i / kPerDir);
    // The first file of each hundred makes the folder: files 0, 100, 200 make d0, d1, d2.
    if (i % kPerDir == 0) mkdir(dir.c_str(), 0755);
    std::string path = dir + "/f" + std::to_string(i) + ".txt";
    // The remainder is 0 to 15359, so sizes run from 1024 to 16383 bytes.
    std::string data = Bytes(random, 1024 + random() % (15 * 1024), true);
    WriteFile(path, data);
    // The lengths 10 and 18 are those of the texts without their closing null.
    if (i % 2 == 0) {
      setxattr(path.c_str(), "user.mime_type", "text/plain", 10, 0);
      setxattr(path.c_str(), "user.note", "kept with the file", 18, 0);
    }
    // The link target is a bare file name, so it still resolves inside the copied folder.
    if (i % 50 == 0) symlink(("f" + std::to_string(i) + ".txt").c_str(), (path + ".link").c_str());
    if (i % 100 == 1) link(path.c_str(), (path + ".hard").c_str());
    tree.bytes += (long long)data.size();
    tree.files++;
  }
  std::string big = root + "/big";
  mkdir(big.c_str(), 0755);
  for (int i = 0; i < settings.largeFiles; i++) {
    std::string data = Bytes(random, (size_t)settings.largeMiB << 20, i % 2 == 0);
    WriteFile(big + "/large" + std::to_string(i), data);
    tree.bytes += (long long)data.size();
    tree.files++;
  }
  // A disk image: mostly hole (rsync -aHAX, without -S, writes it out whole).
  int fd = open((big + "/disk.img").c_str(), O_WRONLY | O_CREAT, 0644);
  // Only the first four bytes are written; ftruncate then extends the file to 64 MiB, and the rest
  // stays a hole.
  if (fd < 0 || pwrite(fd, "boot", 4, 0) != 4 || ftruncate(fd, kSparseMiB << 20) != 0)
    Die("sparse");
  close(fd);
  tree.files++;
  return tree;
}

// A fresh ext4 image mounted at mountPoint.
void MountImage(const std::string& image, const std::string& mountPoint, int megabytes) {
  mkdir(mountPoint.c_str(), 0755);
  // Each step needs the one before it, and || stops at the first that fails. For the second and
  // later destination images the mkdir above finds its folder already there, which is harmless.
  if (Shell("truncate -s " + std::to_string(megabytes) + "M '" + image + "'") != 0 ||
      Shell("mkfs.ext4 -q -F -b 4096 '" + image + "'") != 0 ||
      Shell("mount -o loop '" + image + "' '" + mountPoint + "'") != 0) {
    fprintf(stderr, "cannot make and mount %s\n", image.c_str());
    exit(1);
  }
}

// With the image's name gone, the next MountImage creates a new file under the same path, so no
// tool inherits blocks from the one before.
void Unmount(const std::string& mountPoint, const std::string& image) {
  umount2(mountPoint.c_str(), MNT_DETACH);
  unlink(image.c_str());
}

double Run(const std::vector<std::string>& arguments, const std::string& configHome,
           const std::string& destination) {
  std::vector<std::string> environment = bench::EnvironmentWithout({"XDG_CONFIG_HOME="});
  environment.push_back("XDG_CONFIG_HOME=" + configHome);

  auto start = std::chrono::steady_clock::now();
  pid_t child = bench::Spawn(arguments, environment, nullptr);
  int status = 0;
  waitpid(child, &status, 0);
  // syncfs writes out the file system that holds the opened folder, here the destination image
  // alone. The clock stops after it, so a tool that leaves its data in the page cache gains
  // nothing.
  int fd = open(destination.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || syncfs(fd) != 0) Die("syncfs");
  close(fd);
  auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "failed: %s\n", arguments[0].c_str());
    exit(1);
  }
  return std::chrono::duration<double>(end - start).count();
}

bool HaveProgram(const char* name) { return Shell(std::string("command -v ") + name) == 0; }

struct Tool {
  const char* name;
  std::vector<std::string> arguments;  // the destination is appended
  double best = 1e30;
};

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--small") == 0) settings.smallFiles = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--large") == 0) settings.largeFiles = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--large-mib") == 0) settings.largeMiB = atoi(argv[i + 1]);
  }
  if (geteuid() != 0) {
    fprintf(stderr, "copy_bench: loop mounts need root\n");
    return 1;
  }
  // A new namespace starts with the propagation of the old one. Making every mount private keeps
  // the loop mounts below from spreading to the rest of the system.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    Die("mount namespace");

  char folder[] = "/tmp/copy_bench.XXXXXX";
  if (mkdtemp(folder) == nullptr) Die("mkdtemp");
  std::string temp = folder;
  std::string config = temp + "/config";
  mkdir(config.c_str(), 0700);
  // Room for one whole copy with a margin, the hole included. With the defaults: 4000 * 24 / 1024
  // = 93, plus 8 * 16 * 2 = 256, plus 64 and 256, gives 669 MiB.
  int megabytes = (int)((settings.smallFiles * 24LL) / 1024 +
                        (long long)settings.largeFiles * settings.largeMiB * 2 + kSparseMiB + 256);
  std::string source = temp + "/src";
  MountImage(temp + "/src.img", source, megabytes);
  Tree tree = MakeTree(source, settings);
  Shell("sync");

  // The order matters: the table below reads `cp -a` at index 1 and rsync at index 2.
  std::vector<Tool> tools = {
      {"veskctl copy", {VESKCTL_PATH, "copy", "--quiet", source}},
      {"cp -a", {"cp", "-a", source + "/."}},
  };
  bool haveRsync = HaveProgram("rsync");
  if (haveRsync) tools.push_back({"rsync -aHAX", {"rsync", "-aHAX", source + "/"}});

  for (int round = 0; round < 2; round++) {
    for (Tool& tool : tools) {
      std::string destination = temp + "/dst";
      MountImage(temp + "/dst.img", destination, megabytes);
      std::vector<std::string> arguments = tool.arguments;
      // The first letter of the name singles out rsync, whose destination gets a trailing slash.
      arguments.push_back(tool.name[0] == 'r' ? destination + "/" : destination);
      tool.best = std::min(tool.best, Run(arguments, config, destination));
      Unmount(destination, temp + "/dst.img");
    }
  }
  Unmount(source, temp + "/src.img");
  Shell("rm -rf '" + temp + "'");

  printf("\nTree: %lld files, %.1f MiB of data (and a %lld MiB sparse image)\n\n", tree.files,
         tree.bytes / 1048576.0, kSparseMiB);
  printf("%-16s %9s %9s %12s %14s\n", "copy", "seconds", "MB/s", "vs cp -a", "vs rsync -aHAX");
  for (const Tool& tool : tools) {
    char rsyncRatio[32] = "(no rsync)";
    // The ratio is a tool's own time over the other's, so below 1.00 is faster: 2.0 s against 2.5
    // s prints 0.80x. Index 2 exists only when rsync was found.
    if (haveRsync) snprintf(rsyncRatio, sizeof(rsyncRatio), "%.2fx", tool.best / tools[2].best);
    printf("%-16s %9.3f %9.1f %11.2fx %14s\n", tool.name, tool.best, tree.bytes / 1e6 / tool.best,
           tool.best / tools[1].best, rsyncRatio);
  }
  return 0;
}
