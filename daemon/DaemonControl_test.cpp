/*
 * Checks that emptying the daemon's log cuts the file to zero bytes and keeps its type attribute,
 * and that a folder without a log gives an error and gains no file. Each test logs through a
 * DaemonLog into a temporary folder of its own, while EmptyDaemonLog is handed just the folder and
 * has to find the same file there.
 */
#include "daemon/DaemonControl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "daemon/DaemonLog.h"
#include "platform/File.h"
#include "platform/NodeInfo.h"
#include "platform/StorageDefs.h"

namespace {

class EmptyDaemonLogTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/emptylog-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    log_.SetFolder(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string folder_;
  DaemonLog log_;
};

TEST_F(EmptyDaemonLogTest, LogIsCutToNothingAndKeepsItsType) {
  log_.LogMessage("Server Started.");
  ASSERT_GT(std::filesystem::file_size(log_.Path()), 0u);
  EXPECT_EQ(EmptyDaemonLog(BPath(folder_.c_str())), B_OK);
  EXPECT_EQ(std::filesystem::file_size(log_.Path()), 0u);
  BFile file(log_.Path().c_str(), B_READ_ONLY);
  BNodeInfo info(&file);
  char type[B_MIME_TYPE_LENGTH] = "";
  ASSERT_EQ(info.GetType(type), B_OK);
  EXPECT_STREQ(type, "text/plain");

  // Logging goes on at the start of the emptied file.
  log_.LogMessage("Server Stopped.");
  std::ifstream in(log_.Path());
  std::string first;
  std::getline(in, first);
  // With position 0, rfind matches at the very start or not at all, so a record written after
  // leftover bytes would fail here.
  EXPECT_EQ(first.rfind("---------- Log Message ", 0), 0u);
}

TEST_F(EmptyDaemonLogTest, MissingLogStaysMissing) {
  EXPECT_NE(EmptyDaemonLog(BPath(folder_.c_str())), B_OK);
  EXPECT_FALSE(std::filesystem::exists(log_.Path()));
}

}  // namespace
