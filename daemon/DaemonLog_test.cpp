#include "daemon/DaemonLog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

time_t FixedClock() { return 86400 * 365 + 3723; }  // Fri Jan  1 01:02:03 1971 UTC

class DaemonLogTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/daemonlog-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    setenv("TZ", "UTC0", 1);
    tzset();
    log_.SetClock(FixedClock);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Contents() const {
    std::ifstream in(folder_ + "/Vesk Daemon.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string folder_;
  DaemonLog log_;
};

TEST_F(DaemonLogTest, RecordsAreAppendedInTheirExactForm) {
  log_.SetFolder(folder_);
  EXPECT_EQ(log_.Path(), folder_ + "/Vesk Daemon.log");
  log_.LogMessage("Server Started.");
  log_.LogMessage("Server Stopped.");
  const std::string record1 =
      "---------- Log Message Fri Jan  1 01:02:03 1971 ----------\n\n"
      "Server Started.\n\n";
  const std::string record2 =
      "---------- Log Message Fri Jan  1 01:02:03 1971 ----------\n\n"
      "Server Stopped.\n\n";
  EXPECT_EQ(Contents(), record1 + record2);
}

TEST_F(DaemonLogTest, LongMessageIsCutToOneRecord) {
  log_.SetFolder(folder_);
  log_.LogMessage(std::string(5000, 'x').c_str());
  EXPECT_EQ(Contents().size(), DaemonLog::kRecordSize - 1);
}

TEST_F(DaemonLogTest, WithoutFolderOrWhenUnwritableNothingHappens) {
  log_.LogMessage("lost");  // no folder yet
  log_.SetFolder("");
  log_.LogMessage("lost");
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/Vesk Daemon.log"));

  log_.SetFolder(folder_ + "/missing folder");
  log_.LogMessage("lost");
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/missing folder"));
}

}  // namespace
