// veskctl on tapes, end to end: the real veskctl and Tandrotape programs with
// a simulated drive of small tapes. Tape changes are answered on a terminal
// (a pseudo-terminal of the test) by loading the tape asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/TapeTest_testutil.h"
#include "platform/TapeDevice.h"
#include "veskctl/VeskctlTest_testutil.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64 kBlock = 65536;

// Each test gets its own simulated drive and a temporary folder with a settings folder and a
// source tree. Commands run either without a terminal, or on a pseudo-terminal where the fixture
// plays the user who changes tapes.
class VeskctlTapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_ = std::make_unique<SimulatedTapeDriver>(6 * kBlock, kBlock);
    ASSERT_TRUE(driver_->Ready());
    temp_ = folder_.Path();
    config_ = temp_ + "/config";
    tree_ = temp_ + "/tree";
    fs::create_directories(config_);
    fs::create_directories(tree_);
  }

  // Without a terminal: stdin is /dev/null.
  Result Veskctl(const std::vector<std::string>& arguments) {
    // The captured output goes to files beside config_, in temp_, so it stays out of both the
    // settings and the tree that is backed up.
    return RunProgram(program_, arguments, config_);
  }

  // On a terminal whose user loads every tape asked for and says whether
  // another tape follows (while its image exists). `asked` gets the tapes
  // asked for, as shown (from 1).
  Result VeskctlOnTerminal(const std::vector<std::string>& arguments, std::vector<int>* asked) {
    // The array is built before the fork and only borrows the texts of program_ and arguments,
    // which outlive the exec.
    std::vector<char*> argv = ArgumentVector(program_, arguments);
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
      setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
      execv(program_.c_str(), argv.data());
      _exit(127);
    }
    Result result;
    std::string seen;
    size_t handled = 0;
    int lastLoaded = 0;
    for (;;) {
      struct pollfd wanted = {master, POLLIN, 0};
      // A minute of silence ends the conversation. So does a failing read, which is how Linux
      // reports on the master side that the child has closed its terminal.
      if (poll(&wanted, 1, 60000) <= 0) break;
      char chunk[4096];
      ssize_t got = read(master, chunk, sizeof(chunk));
      if (got <= 0) break;
      seen.append(chunk, static_cast<size_t>(got));
      for (;;) {
        // Everything before handled has been answered. A phrase that is not found gives npos, the
        // largest value, so min picks the earlier question of those present, and npos only when
        // there is neither.
        size_t mount = seen.find("tape containing segment ", handled);
        size_t more = seen.find("anymore segments", handled);
        size_t next = std::min(mount, more);
        if (next == std::string::npos) break;
        // The question is asked once its choices are shown.
        size_t choices = seen.find("]", next);
        // A question may arrive split over several reads. Leaving handled where it is makes the
        // next chunk search it again, now with more text.
        if (choices == std::string::npos) break;
        std::string reply;
        if (next == mount) {
          // The searched phrase is 24 characters long, so the number starts right behind it, and
          // stoi stops at the first character that is no digit. Shown numbers count from 1 and
          // images from 0: segment 3 loads ImageOf(2).
          int shown = std::stoi(seen.substr(mount + 24));
          asked->push_back(shown);
          lastLoaded = shown;
          EXPECT_EQ(B_OK, driver_->Load(SimulatedTapeDriver::ImageOf(shown - 1)));
          reply = "OK\n";
        } else {
          // lastLoaded counts from 1, so as an image index it already means the following tape:
          // after tape 2 this looks for ImageOf(2), the third one. Yes is answered only while that
          // image exists.
          bool exists =
              fs::exists(driver_->TapeFolder() + "/" + SimulatedTapeDriver::ImageOf(lastLoaded));
          reply = exists ? "Yes\n" : "No\n";
        }
        EXPECT_EQ(static_cast<ssize_t>(reply.size()), write(master, reply.data(), reply.size()));
        // Moving past the closing bracket keeps the same question from being answered twice.
        handled = choices + 1;
      }
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The terminal carries both output streams mixed, so the whole conversation lands in err and
    // out stays empty.
    result.err = seen;
    return result;
  }

  // Five files of 200000 bytes make 1000000 bytes, against 6 * 65536 = 393216 for a tape: more
  // than two tapes hold, so a backup needs a third. Changing either size changes the tape numbers
  // the tests expect.
  void MakeTree() {
    for (int i = 0; i < 5; i++) {
      std::string path = tree_ + "/data/f" + std::to_string(i) + ".bin";
      fs::create_directories(tree_ + "/data");
      std::ofstream(path, std::ios::binary) << Noise(200000, i);
      // Four bytes are stored, without a terminating zero. The temporary folder must be on a file
      // system that supports user attributes.
      ASSERT_EQ(0, setxattr(path.c_str(), "user.note", "kept", 4, 0));
    }
    std::ofstream(tree_ + "/small.txt") << "small";
  }

  // The catalog names the selector and the media item, so both are added first. Compression is off
  // to keep the amount written to tape predictable from the file sizes.
  void AddTapeCatalog() {
    ASSERT_EQ(0, Veskctl({"selector", "add", "tree", "name == *", "--filter-dir", tree_}).status);
    Result media = Veskctl({"media", "add", "tape", "--tape", driver_->DevicePath()});
    ASSERT_EQ(0, media.status) << media.err;
    ASSERT_EQ(0, Veskctl({"catalog", "add", "T", "--selector", "tree", "--media", "tape",
                          "--volume", "/", "--no-compression", "--verify"})
                     .status);
  }

  // The attribute comes back without a terminator; the zero-filled buffer supplies it for the
  // string comparison. Modification times are compared in whole seconds.
  void ExpectSame(const std::string& restored, const std::string& original) {
    EXPECT_TRUE(ReadFile(restored) == ReadFile(original)) << restored;
    char note[16] = {};
    EXPECT_EQ(4, getxattr(restored.c_str(), "user.note", note, sizeof(note))) << restored;
    EXPECT_STREQ("kept", note);
    struct stat restoredInfo = {}, originalInfo = {};
    ASSERT_EQ(0, stat(restored.c_str(), &restoredInfo));
    ASSERT_EQ(0, stat(original.c_str(), &originalInfo));
    EXPECT_EQ(originalInfo.st_mtime, restoredInfo.st_mtime) << restored;
    EXPECT_EQ(originalInfo.st_mode, restoredInfo.st_mode) << restored;
  }

  std::unique_ptr<SimulatedTapeDriver> driver_;
  TestDirectory folder_;
  std::string temp_;
  std::string config_;
  std::string tree_;
  std::string program_ = TANDRO_BUILD_DIR "/veskctl/veskctl";
};

TEST_F(VeskctlTapeTest, BackupOverThreeTapesThenRestoreAndRebuildFromThem) {
  MakeTree();
  AddTapeCatalog();
  std::vector<int> asked;
  Result backup = VeskctlOnTerminal({"backup", "T", "--quiet"}, &asked);
  ASSERT_EQ(0, backup.status) << backup.err;
  // The catalog is set to verify, so requests may follow the first three; only those are pinned,
  // and they must come in order.
  ASSERT_GE(asked.size(), 3u);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), std::vector<int>(asked.begin(), asked.begin() + 3));
  std::vector<std::string> events = Lines(Veskctl({"events", "T"}).out);
  ASSERT_EQ(1u, events.size());
  std::vector<std::string> files = Lines(Veskctl({"files", "T", events[0]}).out);

  // Everything, then one chosen file, byte for byte with the attribute.
  asked.clear();
  Result all = VeskctlOnTerminal({"restore", "T", events[0], temp_ + "/all", "--quiet"}, &asked);
  ASSERT_EQ(0, all.status) << all.err;
  for (int i = 0; i < 5; i++) {
    std::string relative = "/data/f" + std::to_string(i) + ".bin";
    ExpectSame(temp_ + "/all" + tree_ + relative, tree_ + relative);
  }
  asked.clear();
  Result one = VeskctlOnTerminal(
      {"restore", "T", events[0], temp_ + "/one", "--quiet", tree_ + "/data/f3.bin"}, &asked);
  ASSERT_EQ(0, one.status) << one.err;
  ExpectSame(temp_ + "/one" + tree_ + "/data/f3.bin", tree_ + "/data/f3.bin");
  // A file that was not chosen must not appear, which shows that the path narrowed the restore.
  EXPECT_FALSE(fs::exists(temp_ + "/one" + tree_ + "/data/f0.bin"));

  // The settings folder is lost; with the tape drive named again as a media
  // item, the rebuild asks for every tape and finds the same event and file
  // list.
  fs::remove_all(config_ + "/Tandro Backup Settings");
  ASSERT_EQ(0, Veskctl({"media", "add", "tape", "--tape", driver_->DevicePath()}).status);
  asked.clear();
  // Only the media item was added back, neither selector nor catalog, so whatever is listed for T
  // below was read from the tapes.
  Result rebuild = VeskctlOnTerminal({"rebuild", "tape", "--quiet"}, &asked);
  ASSERT_EQ(0, rebuild.status) << rebuild.err;
  EXPECT_EQ((std::vector<int>{1, 2, 3}), asked);
  EXPECT_EQ(events, Lines(Veskctl({"events", "T"}).out));
  EXPECT_EQ(files, Lines(Veskctl({"files", "T", events[0]}).out));
}

TEST_F(VeskctlTapeTest, TapeCommandsListRewindRetensionLoadAndErase) {
  Result list = Veskctl({"tape", "list"});
  ASSERT_EQ(0, list.status) << list.err;
  EXPECT_EQ(std::vector<std::string>{driver_->DevicePath()}, Lines(list.out));

  // A tape with data on it.
  {
    // The inner scope and the explicit Close release the drive before veskctl has to open it.
    TapeDevice tape;
    ASSERT_EQ(B_OK, tape.Open(driver_->DevicePath().c_str(), O_RDWR));
    int32 size = 65536;
    ASSERT_EQ(B_OK, tape.Control(10002, &size, sizeof(size)));
    std::string block(65536, 'x');
    size_t length = block.size();
    ASSERT_EQ(B_OK, tape.Write(block.data(), &length));
    ASSERT_EQ(B_OK, tape.Close());
  }
  EXPECT_EQ(0, Veskctl({"tape", "rewind"}).status);
  EXPECT_EQ(0, Veskctl({"tape", "retension", driver_->DevicePath()}).status);
  // With neither a terminal nor --yes the erase must be refused before the drive is touched; the
  // one block still on the tape proves it.
  Result refused = Veskctl({"tape", "erase"});
  EXPECT_EQ(1, refused.status);
  EXPECT_NE(std::string::npos, refused.err.find("--yes")) << refused.err;
  EXPECT_EQ(1u, driver_->ReadTape().size());

  // A drive another program holds cannot be opened.
  {
    TapeDevice holder;
    ASSERT_EQ(B_OK, holder.Open(driver_->DevicePath().c_str(), O_RDONLY));
    Result busy = Veskctl({"tape", "erase", "--yes"});
    EXPECT_EQ(1, busy.status);
    EXPECT_NE(std::string::npos, busy.err.find("Error opening tape drive " + driver_->DevicePath()))
        << busy.err;
  }
  // The failed open must leave the block in place. The holder is gone by now, so the same command
  // succeeds next.
  EXPECT_EQ(1u, driver_->ReadTape().size());
  Result erased = Veskctl({"tape", "erase", "--yes"});
  EXPECT_EQ(0, erased.status) << erased.err;
  EXPECT_TRUE(driver_->ReadTape().empty());

  Result load = Veskctl({"tape", "load", "second.img"});
  EXPECT_EQ(0, load.status) << load.err;
  EXPECT_TRUE(fs::exists(driver_->TapeFolder() + "/second.img"));
}

TEST_F(VeskctlTapeTest, AWriteProtectedTapeOrABusyDriveFailsTheBackup) {
  MakeTree();
  AddTapeCatalog();
  // The second argument makes the tape write-protected. Without a terminal, --answer stands in for
  // the user at the tape request.
  ASSERT_EQ(B_OK, driver_->Load(SimulatedTapeDriver::ImageOf(0), true));
  Result protectedRun = Veskctl({"backup", "T", "--answer", "OK", "--quiet"});
  EXPECT_EQ(1, protectedRun.status) << protectedRun.err;
  EXPECT_TRUE(Lines(Veskctl({"events", "T"}).out).empty());

  // The same image is loaded again without protection, so the second failure can only come from
  // the holder, which keeps the drive open until the test ends.
  ASSERT_EQ(B_OK, driver_->Load(SimulatedTapeDriver::ImageOf(0), false));
  TapeDevice holder;
  ASSERT_EQ(B_OK, holder.Open(driver_->DevicePath().c_str(), O_RDONLY));
  Result busy = Veskctl({"backup", "T", "--answer", "OK", "--quiet"});
  EXPECT_EQ(1, busy.status) << busy.err;
  EXPECT_TRUE(Lines(Veskctl({"events", "T"}).out).empty());
}

}  // namespace
