// `make install` into a temporary PREFIX puts the suite, its translations, a
// launcher, the document types and the icons in place; the desktop's type
// database then knows a real backup file by its bytes; `make uninstall`
// leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "jobs/JobTestSupport_testutil.h"

namespace fs = std::filesystem;

namespace {

// Runs a command through the shell; its exit status and what it printed.
int RunShell(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, count);
  int status = pclose(pipe);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const char* tool) {
  return RunShell(std::string("command -v ") + tool + " >/dev/null") == 0;
}

class InstallTest : public JobFixture {
 protected:
  std::string Make(const char* target) const {
    return std::string("make -C " TANDRO_SOURCE_DIR " --no-print-directory ") + target +
           " BUILD_DIR=" TANDRO_BUILD_DIR " PREFIX=" + Prefix();
  }
  std::string Prefix() const { return Temp() + "/prefix"; }
};

TEST_F(InstallTest, InstallsTheSuiteWhoseBackupFilesTheDesktopKnowsAndUninstallsIt) {
  std::string output;
  ASSERT_EQ(0, RunShell(Make("install-files"), &output)) << output;
  for (const char* program : {"Vesk", "VeskDaemon", "veskctl", "entrylister", "Tandrotape"}) {
    fs::path path = fs::path(Prefix()) / "bin" / program;
    EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_NE(fs::perms::none, fs::status(path).permissions() & fs::perms::owner_exec) << path;
  }
  for (const char* code : {"fr", "ja", "de"}) {
    EXPECT_TRUE(fs::exists(Prefix() + "/share/tandro-backup/languages/" + code + ".language"));
  }
  EXPECT_TRUE(fs::exists(Prefix() + "/share/doc/tandro-backup/query.md"));
  std::string launcher = ReadFile(Prefix() + "/share/applications/tandro-vesk.desktop");
  EXPECT_NE(std::string::npos, launcher.find("Exec=" + Prefix() + "/bin/Vesk\n")) << launcher;
  EXPECT_NE(std::string::npos, launcher.find("Icon=tandro-vesk\n"));
  EXPECT_NE(std::string::npos, launcher.find("MimeType=application/x-vnd.Tandro-backup_file;"));
  for (const char* size : {"16x16", "32x32"}) {
    EXPECT_TRUE(fs::exists(Prefix() + "/share/icons/hicolor/" + size + "/apps/tandro-vesk.png"));
    EXPECT_TRUE(fs::exists(Prefix() + "/share/icons/hicolor/" + size +
                           "/mimetypes/application-x-vnd.Tandro-backup_file.png"));
  }

  // A real backup file, under a name that says nothing of its type.
  WriteFile("a.txt", "hello");
  AddTreeCatalog("Home");
  ASSERT_EQ(Job::Outcome::kCompleted, RunBackup("Home").outcome);
  std::string backup = Temp() + "/no-extension";
  fs::copy_file(MediaPath("disk.tbk"), backup);
  if (!HaveTool("update-mime-database")) {
    EXPECT_EQ(0, RunShell(Make("uninstall"), &output)) << output;
    GTEST_SKIP() << "update-mime-database (shared-mime-info) is not installed, so the type "
                    "database cannot know a backup file";
  }
  {
    EXPECT_TRUE(fs::exists(Prefix() + "/share/mime/mime.cache"));
    if (HaveTool("gio")) {
      std::string type;
      EXPECT_EQ(0, RunShell("XDG_DATA_HOME=" + Prefix() +
                                "/share XDG_DATA_DIRS=/nonexistent "
                                "gio info -a standard::content-type " +
                                backup,
                            &type))
          << type;
      EXPECT_NE(std::string::npos, type.find("application/x-vnd.Tandro-backup_file")) << type;
    } else {
      // Without gio the database's own output says what the bytes mean.
      std::string magic = ReadFile(Prefix() + "/share/mime/magic");
      EXPECT_NE(std::string::npos, magic.find("application/x-vnd.Tandro-backup_file"));
    }
  }

  ASSERT_EQ(0, RunShell(Make("uninstall"), &output)) << output;
  EXPECT_FALSE(fs::exists(Prefix())) << Prefix() << " still holds something";
}

}  // namespace
