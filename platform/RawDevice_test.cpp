/*
 * Exercises the device query on sparse image files, on nodes it must refuse and, when run as root,
 * on real loop devices. Helpers create files of a given size and run losetup, whose first output
 * line names the device to query. The loop device test skips itself where it lacks root or losetup
 * fails.
 */
#include "platform/RawDevice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/TestDirectory_testutil.h"

namespace {

// Runs a program (no shell) and returns its first output line, or "" when
// it fails.
std::string RunForLine(const std::vector<std::string>& arguments) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "";
  pid_t child = fork();
  // The child points stdout at the pipe and stderr at /dev/null, then becomes the program. The
  // argv pointers borrow from arguments, which stays alive until execvp replaces the process.
  if (child == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails; _exit ends the child without running the test program's exit
    // handlers, and 127 makes the parent return "".
    _exit(127);
  }
  // The parent must drop its own write end, or read() would never see end of file.
  close(pipeFds[1]);
  std::string output;
  char buffer[256];
  ssize_t count;
  while ((count = read(pipeFds[0], buffer, sizeof(buffer))) > 0) output.append(buffer, count);
  close(pipeFds[0]);
  int status = 0;
  // Waits only after the output is drained, since a child blocked on a full pipe would never exit.
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  return output.substr(0, output.find('\n'));
}

// ftruncate extends the emptied file without writing data, so even the 5 GiB case (5368709120
// bytes, above 4294967296) takes hardly any disk space where sparse files are supported.
bool MakeSizedFile(const std::string& path, off_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool sized = ftruncate(fd, size) == 0;
  close(fd);
  return sized;
}

TEST(RawDeviceTest, ImageFileGivesItsSizeIn512ByteSectors) {
  TestDirectory folder;
  const off_t sizes[] = {0, 1474560, 5LL * 1024 * 1024 * 1024};  // past 2^32: sparse
  for (off_t size : sizes) {
    SCOPED_TRACE(size);
    std::string path = folder.Child("image");
    ASSERT_TRUE(MakeSizedFile(path, size));
    raw_device_info info;
    ASSERT_EQ(get_raw_device_info(path.c_str(), &info), B_OK);
    EXPECT_EQ(info.size, static_cast<int64>(size));
    EXPECT_EQ(info.bytes_per_sector, 512u);
    EXPECT_TRUE(info.is_image);
  }
}

TEST(RawDeviceTest, OtherNodesAreRefused) {
  TestDirectory folder;
  std::string fifo = folder.Child("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  raw_device_info info;
  EXPECT_EQ(get_raw_device_info(folder.Path().c_str(), &info), B_UNSUPPORTED);
  // No writer ever opens the FIFO, so a blocking read-only open would hang here.
  EXPECT_EQ(get_raw_device_info(fifo.c_str(), &info), B_UNSUPPORTED);
  EXPECT_EQ(get_raw_device_info(folder.Child("missing").c_str(), &info), B_ENTRY_NOT_FOUND);
  EXPECT_EQ(get_raw_device_info(static_cast<const char*>(nullptr), &info), B_BAD_VALUE);
  EXPECT_EQ(get_raw_device_info(-1, &info), B_BAD_VALUE);
}

TEST(RawDeviceTest, BlockDeviceAnswersItsSizeAndSectorSize) {
  if (geteuid() != 0) GTEST_SKIP() << "attaching a loop device needs root";
  TestDirectory folder;
  std::string image = folder.Child("disk.img");
  ASSERT_TRUE(MakeSizedFile(image, 3 * 1024 * 1024));
  for (const char* sectorSize : {"512", "4096"}) {
    SCOPED_TRACE(sectorSize);
    std::string loop =
        RunForLine({"losetup", "--find", "--show", "--sector-size", sectorSize, image});
    if (loop.empty()) GTEST_SKIP() << "losetup could not attach a loop device here";
    raw_device_info info;
    status_t status = get_raw_device_info(loop.c_str(), &info);
    // Detaches before the assertions, because a failing ASSERT_EQ returns at once and would leave
    // the loop device attached.
    RunForLine({"losetup", "--detach", loop});
    ASSERT_EQ(status, B_OK);
    EXPECT_EQ(info.size, 3 * 1024 * 1024);
    EXPECT_EQ(info.bytes_per_sector, static_cast<uint32>(std::stoul(sectorSize)));
    EXPECT_FALSE(info.is_image);
  }
}

}  // namespace
