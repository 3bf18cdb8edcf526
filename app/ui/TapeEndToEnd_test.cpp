// Tapes through Vesk's windows: a backup job over three small simulated
// tapes in its RunBackupWindow, whose tape alerts are answered by loading the
// tape asked for, then a rebuild from the Tools tab that asks for every tape
// and recovers the same event and file list. The real Tandrotape serves the
// drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "app/kit/KitTest_testutil.h"
#include "app/ui/EditorTest_testutil.h"
#include "app/ui/RebuildWindow.h"
#include "app/ui/RunBackupWindow.h"
#include "app/ui/VeskApplication.h"
#include "app/ui/VeskWindow.h"
#include "jobs/BackupJobMessage.h"
#include "jobs/JobTestSupport_testutil.h"
#include "media/TapeTest_testutil.h"
#include "platform/Message.h"
#include "platform/RuntimeDirectory_testutil.h"
#include "store/GMedia.h"

namespace fs = std::filesystem;

namespace {

// Looks through the open windows for one of type W. The test waits first for a window to show and
// then for it to go; without the first wait, the second would succeed before the window had
// opened.
template <typename W>
bool Showing() {
  for (int32 i = 0; i < BWindow::CountWindows(); i++) {
    if (dynamic_cast<W*>(BWindow::WindowAt(i)) != nullptr) return true;
  }
  return false;
}

// Runs the job fixture inside its own runtime directory with a simulated drive. Answer plays the
// user: it loads the tape an alert names and records the number in asked_, which the test compares
// with the expected order.
class TapeEndToEndTest : public JobFixture {
 protected:
  void SetUp() override {
    runtime_ = std::make_unique<ScopedRuntimeDirectory>();
    JobFixture::SetUp();
    driver_ = std::make_unique<SimulatedTapeDriver>(6 * 65536, 65536);
    ASSERT_TRUE(driver_->Ready());
  }
  void TearDown() override {
    // Windows are closed before the driver and the directories go. Events are pumped after each
    // Quit so that the closing can take effect before the count is read again.
    while (BWindow::CountWindows() > 0) {
      BWindow::WindowAt(0)->Quit();
      pump_events();
    }
    driver_.reset();
    JobFixture::TearDown();
    runtime_.reset();
  }

  // The user's side of the tape alerts.
  std::string Answer(const std::string& text) {
    size_t at = text.find("tape containing segment ");
    if (at != std::string::npos) {
      // 24 is the length of the searched phrase, so the number begins right behind it, and stoi
      // stops at the first character that is not a digit. Segments are shown from 1 and images are
      // numbered from 0, so segment 3 loads image 2.
      int shown = std::stoi(text.substr(at + 24));
      asked_.push_back(shown);
      loaded_ = shown;
      EXPECT_EQ(B_OK, driver_->Load(SimulatedTapeDriver::ImageOf(shown - 1)));
      return "OK";
    }
    // loaded_ counts from 1, so used as an image index it names the following tape. After segment
    // 2 it asks for image 2, the third tape; the answer is "No" once no such image exists.
    if (text.find("anymore segments") != std::string::npos)
      return fs::exists(driver_->TapeFolder() + "/" + SimulatedTapeDriver::ImageOf(loaded_)) ? "Yes"
                                                                                             : "No";
    return "OK";
  }

  std::unique_ptr<ScopedRuntimeDirectory> runtime_;
  std::unique_ptr<SimulatedTapeDriver> driver_;
  std::vector<int> asked_;
  int loaded_ = 0;
};

TEST_F(TapeEndToEndTest, ABackupWindowSpansThreeTapesAndTheRebuildWindowReadsThemAll) {
  // Five files of 200000 bytes make 1000000, more than two times the driver's 6 × 65536 = 393216
  // (786432) and less than three times (1179648), hence the three tapes expected below.
  for (int i = 0; i < 5; i++) WriteFile("f" + std::to_string(i) + ".bin", Noise(200000, i));
  AddTapeMedia("tape", driver_->DevicePath());
  AddTreeCatalog("T", false, true, "tape");

  VeskApplication app;
  ASSERT_EQ(VeskApplication::Startup::kReady, app.StartupStatus());
  ASSERT_EQ(B_OK, app.StartServing());
  ASSERT_TRUE(pump_events_until([&]() { return app.MainWindow() != nullptr; }));
  AlertAnswerer answerer;
  answerer.choose = [this](const std::string& text) { return Answer(text); };

  // As the application does with the job message, which the run takes over.
  BMessage* job = new BMessage(kBackupJobMessage);
  ASSERT_EQ(B_OK, job->AddString(kBackupJobCatalogField, "T"));
  ::RunBackup(job);
  ASSERT_TRUE(pump_events_until([&]() { return Showing<RunBackupWindow>(); }));
  ASSERT_TRUE(pump_events_until([&]() { return !Showing<RunBackupWindow>(); }));
  // Guards the begin() + 3 below, which would run past the end of a shorter list. Requests after
  // the third are allowed and not compared.
  ASSERT_GE(asked_.size(), 3u);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), std::vector<int>(asked_.begin(), asked_.begin() + 3));
  for (const std::string& text : answerer.texts)
    EXPECT_NE(std::string::npos, text.find("tape containing segment")) << text;
  std::unique_ptr<GMedia> media = LoadMedia("tape");
  // The third tape has number 2, in line with images counted from 0.
  EXPECT_EQ(2u, media->mediaNumber);
  EXPECT_GT(media->lastBlock, 0u);
  std::vector<std::string> events = Events("T");
  ASSERT_EQ(1u, events.size());
  std::map<std::string, GFileEntry> list = FileList(events[0]);
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(1u, list.count(Tree() + "/f" + std::to_string(i) + ".bin")) << i;

  for (const auto& entry : fs::directory_iterator(SettingsFolder())) {
    std::string leaf = entry.path().filename().string();
    // Removes the databases except the media list, which the rebuild needs to find "tape"; events
    // and file lists must then come back from the tapes. The size test keeps size() - 3 from
    // wrapping around on short names.
    if (leaf != "media.db" && leaf.size() > 3 && leaf.substr(leaf.size() - 3) == ".db")
      fs::remove(entry.path());
  }
  // Forgets the backup's requests, so that the comparison after the rebuild sees only its own.
  asked_.clear();
  answerer.texts.clear();
  BMessage chosen('Meda');
  ASSERT_EQ(B_OK, chosen.AddString("media", "tape"));
  app.MainWindow()->PostMessage(&chosen);
  ASSERT_TRUE(pump_events_until([&]() { return Showing<RebuildWindow>(); }));
  ASSERT_TRUE(pump_events_until([&]() { return !Showing<RebuildWindow>(); }));
  // Stricter than after the backup: exactly three requests, in order.
  EXPECT_EQ((std::vector<int>{1, 2, 3}), asked_);
  EXPECT_EQ(events, Events("T"));
  std::map<std::string, GFileEntry> rebuilt = FileList(events[0]);
  // Checked before the loop because rebuilt[path] inserts a default entry for a path that is
  // absent, which would change the size.
  ASSERT_EQ(list.size(), rebuilt.size());
  for (const auto& [path, entry] : list) {
    EXPECT_EQ(entry.mediaNumber, rebuilt[path].mediaNumber) << path;
    EXPECT_EQ(entry.offset, rebuilt[path].offset) << path;
  }
}

}  // namespace
