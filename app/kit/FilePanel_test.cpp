/*
 * Exercises a file panel through its message hook and its Qt dialog: which message a choice or a
 * rejection sends, which folder the dialog opens in and how wide its columns become. The fixture
 * gives each test a new temporary folder holding one subfolder. Choices are made by calling
 * Deliver with paths, or by rejecting the dialog, so nobody has to click. The remembered last
 * folder is shared between panels, so the test that depends on it clears it first and last.
 */
#include "app/kit/FilePanel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/kit/KitTest_testutil.h"
#include "platform/AppDefs.h"
#include "platform/Entry.h"
#include "platform/Path.h"

namespace {

class FilePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/panel-XXXXXX";
    // mkdtemp writes the final name over the X's in place, so the pattern must be a writable array
    // and not a string literal.
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
    std::filesystem::create_directory(folder_ + "/chosen");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string folder_;
};

TEST_F(FilePanelTest, AFolderPanelSendsTheChosenFolderAsRefs) {
  // The hook stores copies, so the test needn't know how long the panel keeps its message.
  std::vector<BMessage> got;
  BFilePanel panel(
      B_OPEN_PANEL, [&](BMessage* message) { got.push_back(*message); }, folder_.c_str(),
      B_DIRECTORY_NODE);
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
  BFilePanel panel(
      B_OPEN_PANEL, [&](BMessage* message) { got.push_back(message->what); }, folder_.c_str(),
      B_DIRECTORY_NODE);
  panel.Show();
  panel.Dialog()->reject();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(B_CANCEL, got[0]);
}

TEST_F(FilePanelTest, ASavePanelSendsTheFolderAndTheName) {
  std::vector<BMessage> got;
  BFilePanel panel(
      B_SAVE_PANEL, [&](BMessage* message) { got.push_back(*message); }, folder_.c_str());
  // The file itself need not exist. The path is expected to split at its last slash: "backup file"
  // arrives as the name, folder_/chosen as the directory.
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

TEST_F(FilePanelTest, WithoutAStartFolderAPanelOpensAtHomeThenWhereTheLastChoiceWasMade) {
  // Earlier tests in this process may have left a last folder, and the first panel would then not
  // open at home.
  BFilePanel::ForgetLastDirectory();
  const char* home = getenv("HOME");
  ASSERT_NE(nullptr, home);
  {
    BFilePanel panel(B_SAVE_PANEL, [](BMessage*) {});
    EXPECT_EQ(QDir(home).absolutePath(), panel.Dialog()->directory().absolutePath());
    // A save choice names a file, so the folder remembered is its parent, folder_/chosen.
    panel.Deliver({folder_ + "/chosen/backup file"});
  }
  BFilePanel next(
      B_OPEN_PANEL, [](BMessage*) {}, nullptr, B_DIRECTORY_NODE);
  EXPECT_EQ(QString::fromStdString(folder_ + "/chosen"), next.Dialog()->directory().absolutePath());
  // A start folder still wins, and a last folder that is gone gives home.
  BFilePanel started(
      B_OPEN_PANEL, [](BMessage*) {}, folder_.c_str());
  EXPECT_EQ(QString::fromStdString(folder_), started.Dialog()->directory().absolutePath());
  std::filesystem::remove_all(folder_ + "/chosen");
  EXPECT_EQ(QDir(home).absolutePath().toStdString(), BFilePanel::DefaultDirectory());
  BFilePanel::ForgetLastDirectory();
}

TEST_F(FilePanelTest, TheDetailColumnsAreWideEnoughForWhatTheyHold) {
  std::string longName(90, 'n');
  std::ofstream(folder_ + "/" + longName + ".tbk") << "x";
  BFilePanel panel(
      B_OPEN_PANEL, [](BMessage*) {}, folder_.c_str());
  panel.Show();
  // "treeView" is the object name Qt gives the detail list inside its own, non-native file dialog.
  QTreeView* details = panel.Dialog()->findChild<QTreeView*>("treeView");
  ASSERT_NE(nullptr, details);
  QString name = QString::fromStdString(longName + ".tbk");
  int needed = details->fontMetrics().horizontalAdvance(name);
  // Qt's file model reads the folder in the background, so the width is awaited while events run.
  ASSERT_TRUE(pump_events_until([&]() { return details->columnWidth(0) >= needed; }))
      << details->columnWidth(0) << " < " << needed;
  for (int column = 1; column < details->model()->columnCount(details->rootIndex()); column++) {
    QString title = details->model()->headerData(column, Qt::Horizontal).toString();
    EXPECT_GE(details->columnWidth(column), details->fontMetrics().horizontalAdvance(title))
        << title.toStdString();
  }
  save_test_picture(panel.Dialog(), "kit_open_panel_details");
}

}  // namespace
