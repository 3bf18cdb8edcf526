/*
 * Checks the private environment the tests run in and the scan for changed entries. The fixture
 * makes a home folder of its own below /tmp for each test, and Write fills it with files of chosen
 * times, so the scan is tried without the real home. The first test looks at the process
 * environment instead, which is set up before any test runs.
 */
#include "platform/PrivateHome_testutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class PrivateHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array; afterwards
    // it holds the folder's name.
    char pattern[] = "/tmp/private-home-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    home_ = pattern;
  }
  void TearDown() override { fs::remove_all(home_); }
  // A file below the home, dated at mtime.
  void Write(const std::string& relative, time_t mtime) {
    fs::path path = fs::path(home_) / relative;
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement. Were it still open, its later
    // flush would replace the time that utime sets below.
    std::ofstream(path) << "x";
    struct utimbuf times = {mtime, mtime};
    ASSERT_EQ(0, utime(path.c_str(), &times));
  }
  std::string home_;
};

TEST_F(PrivateHomeTest, TheProgramRunsWithHomeAndTheXdgFoldersOfItsOwn) {
  std::string real = RealHomeFolder();
  ASSERT_FALSE(real.empty());
  for (const char* variable :
       {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const char* value = getenv(variable);
    ASSERT_NE(nullptr, value) << variable;
    // A search backwards from position 0 can match only at the very start, so 0 means that the
    // value begins with this prefix.
    EXPECT_EQ(0, std::string(value).rfind("/tmp/tandro-test-home-", 0)) << variable << "=" << value;
    EXPECT_TRUE(fs::is_directory(value)) << value;
  }
}

TEST_F(PrivateHomeTest, EntriesOfTheSystemChangedSinceTheStartAreNamed) {
  time_t start = time(nullptr);
  time_t before = start - 3600;
  Write(".local/share/mime/packages/application-x-vnd.Tandro-backup_file.xml", start + 1);
  Write(".local/share/mime/packages/application-x-other.xml", start + 1);
  Write(".local/share/icons/hicolor/32x32/mimetypes/application-x-vnd.Tandro-database.png",
        start + 1);
  // Carries the same name as the 32x32 icon, so only its older time can keep it out of the result.
  Write(".local/share/icons/hicolor/16x16/mimetypes/application-x-vnd.Tandro-database.png", before);
  // The file's own name has no marker; it is found because the folder above it has one.
  Write(".config/Tandro Backup Settings/catalogs.db", start + 1);
  Write(".local/share/applications/Vesk.desktop", start + 1);
  Write(".config/other/settings", start + 1);
  std::vector<std::string> changed = TandroEntriesChangedSince(home_, start);
  auto named = [&](const std::string& relative) {
    return std::find(changed.begin(), changed.end(), home_ + "/" + relative) != changed.end();
  };
  EXPECT_TRUE(named(".local/share/mime/packages/application-x-vnd.Tandro-backup_file.xml"));
  EXPECT_TRUE(
      named(".local/share/icons/hicolor/32x32/mimetypes/application-x-vnd.Tandro-database.png"));
  EXPECT_TRUE(named(".config/Tandro Backup Settings/catalogs.db"));
  EXPECT_TRUE(named(".local/share/applications/Vesk.desktop"));
  EXPECT_FALSE(
      named(".local/share/icons/hicolor/16x16/mimetypes/application-x-vnd.Tandro-database.png"));
  EXPECT_FALSE(named(".local/share/mime/packages/application-x-other.xml"));
  EXPECT_FALSE(named(".config/other/settings"));
}

TEST_F(PrivateHomeTest, AHomeWithoutTheSystemsEntriesHasNothingChanged) {
  // A cut-off of 0 excludes no file written today, so the empty result comes from the missing
  // folders and not from the times.
  EXPECT_TRUE(TandroEntriesChangedSince(home_, 0).empty());
  EXPECT_TRUE(TandroEntriesChangedSince(home_ + "/missing", 0).empty());
}

}  // namespace
