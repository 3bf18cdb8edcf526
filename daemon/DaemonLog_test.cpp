/*
 * Pins down the bytes and attributes that DaemonLog leaves on disk: the record's form, the file
 * type set on first use, the cut of long messages and the silence when there is nowhere to write.
 * The fixture gives each test a temporary folder and a fixed clock in UTC, but leaves SetFolder to
 * the test, so that logging without a folder can be tried as well.
 */
#include "daemon/DaemonLog.h"

#include "platform/File.h"
#include "platform/NodeInfo.h"
#include "platform/StorageDefs.h"
#include "platform/TypeConstants.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// 365 days after the epoch is 1 January 1971; 3723 seconds more are 1 hour, 2 minutes and 3
// seconds.
time_t FixedClock() { return 86400 * 365 + 3723; }  // Fri Jan  1 01:02:03 1971 UTC

class DaemonLogTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/daemonlog-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // Records are stamped in local time by ctime_r, so the zone must be fixed for the expected
    // text to hold on every machine.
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

TEST_F(DaemonLogTest, NewLogGetsTheTypeTextPlainOnce) {
  log_.SetFolder(folder_);
  log_.LogMessage("Server Started.");
  std::string path = folder_ + "/Vesk Daemon.log";
  // "text/plain", its NUL, then the type trailer that keeps 'CSTR'.
  char value[64];
  ssize_t size = getxattr(path.c_str(), "user.BEOS:TYPE", value, sizeof(value));
  // The 10 characters of the type and its NUL make 11; the stored value may be longer because of
  // the trailer.
  ASSERT_GE(size, 11);
  EXPECT_EQ(std::string(value, 11), std::string("text/plain", 11));
  BFile file(path.c_str(), B_READ_ONLY);
  attr_info info;
  ASSERT_EQ(file.GetAttrInfo("BEOS:TYPE", &info), B_OK);
  EXPECT_EQ(info.type, (type_code)B_STRING_TYPE);
  EXPECT_EQ(info.size, 11);

  // A type that is there already is left alone.
  ASSERT_EQ(file.WriteAttr("BEOS:TYPE", B_STRING_TYPE, 0, "text/x-log", 11), 11);
  log_.LogMessage("Server Stopped.");
  char type[B_MIME_TYPE_LENGTH];
  BNodeInfo nodeInfo(&file);
  ASSERT_EQ(nodeInfo.GetType(type), B_OK);
  EXPECT_STREQ(type, "text/x-log");
}

TEST_F(DaemonLogTest, LongMessageIsCutToOneRecord) {
  log_.SetFolder(folder_);
  log_.LogMessage(std::string(5000, 'x').c_str());
  // snprintf keeps the last byte of the buffer for its terminator, which is not written to the
  // file: 2048 - 1 = 2047 bytes. The record's closing newlines are cut off with the rest of the
  // message.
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
