#include "app/kit/FilePanel.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <cstdlib>
#include <filesystem>

#include "app/kit/KitTest_testutil.h"
#include "platform/AppDefs.h"
#include "platform/Entry.h"
#include "platform/Path.h"

namespace {

class FilePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/panel-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
    std::filesystem::create_directory(folder_ + "/chosen");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string folder_;
};

TEST_F(FilePanelTest, AFolderPanelSendsTheChosenFolderAsRefs) {
  std::vector<BMessage> got;
  BFilePanel panel(B_OPEN_PANEL, [&](BMessage* message) { got.push_back(*message); },
                   folder_.c_str(), B_DIRECTORY_NODE);
  panel.SetTitle("Choose a Restore Location");
  panel.SetButtonLabel(B_DEFAULT_BUTTON, "Select");
  panel.Show();
  save_test_picture(panel.Dialog(), "kit_folder_panel");
  panel.Deliver({folder_ + "/chosen"});
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(B_REFS_RECEIVED, got[0].what);
  entry_ref ref;
  ASSERT_EQ(B_OK, got[0].FindRef("refs", &ref));
  BPath path(&ref);
  EXPECT_EQ(folder_ + "/chosen", std::string(path.Path()));
  EXPECT_FALSE(panel.IsShowing());
}

TEST_F(FilePanelTest, RejectingThePanelSendsCancel) {
  std::vector<uint32> got;
  BFilePanel panel(B_OPEN_PANEL, [&](BMessage* message) { got.push_back(message->what); },
                   folder_.c_str(), B_DIRECTORY_NODE);
  panel.Show();
  panel.Dialog()->reject();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(B_CANCEL, got[0]);
}

TEST_F(FilePanelTest, ASavePanelSendsTheFolderAndTheName) {
  std::vector<BMessage> got;
  BFilePanel panel(B_SAVE_PANEL, [&](BMessage* message) { got.push_back(*message); },
                   folder_.c_str());
  panel.Deliver({folder_ + "/chosen/backup file"});
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(B_SAVE_REQUESTED, got[0].what);
  const char* name = nullptr;
  ASSERT_EQ(B_OK, got[0].FindString("name", &name));
  EXPECT_STREQ("backup file", name);
  entry_ref folder;
  ASSERT_EQ(B_OK, got[0].FindRef("directory", &folder));
  EXPECT_EQ(folder_ + "/chosen", std::string(BPath(&folder).Path()));
}

}  // namespace
