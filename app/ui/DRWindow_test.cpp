/*
 * Tests the dialog from device discovery to the start of a duplication, and the window of a
 * running one. The fixture points discovery at a temporary folder and replaces the starter with
 * one that only records paths, so OK copies no disk. Messages are posted and handled later, so the
 * tests pump events until the expected state appears before they check results.
 */
#include "app/ui/DRWindow.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "app/ui/DRView.h"
#include "app/ui/JobMakers.h"
#include "app/ui/MarkMenu.h"
#include "app/ui/RunDRWindow.h"
#include "app/ui/UiTest_testutil.h"
#include "app/ui/VeskView.h"
#include "app/ui/VeskWindow.h"
#include "platform/AppDefs.h"
#include "platform/OS.h"

namespace fs = std::filesystem;

namespace {

// A duplication that reads half the disk, then waits for Cancel.
class HalfwayDuplication : public Job {
 public:
  explicit HalfwayDuplication(JobHost* host) : Job(host) {}
  // Called here, while the object that the worker received as its data is still whole.
  ~HalfwayDuplication() override { QuitRequested(); }
  void Start() override { StartWorker(thread_func, "duplicate", this); }

 private:
  static int32 thread_func(void* data) {
    HalfwayDuplication* job = static_cast<HalfwayDuplication*>(data);
    job->Host()->SetLine(JobLine::kOperation, "Reading source disk");
    job->Host()->SetProgress(25);
    while (!job->Host()->Canceled()) snooze(1000);
    return 0;
  }
};

class DRWindowTest : public UiTest {
 protected:
  // The device root must be set before a dialog is opened, since DRView searches for devices in
  // its constructor.
  void SetUp() override {
    UiTest::SetUp();
    BindStores();
    // mkdtemp writes the final name into this array, so it cannot be a constant string.
    char folder[] = "/tmp/drwindow_test.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    devices_ = folder;
    setenv("TANDRO_DEV_ROOT", devices_.c_str(), 1);
    DRWindow::SetDuplicationStarter(
        [this](const std::string& device) { started_.push_back(device); });
  }
  void TearDown() override {
    // The starter captures this fixture and must not outlive it. Null also brings back the normal
    // path, in which OK opens a RunDRWindow.
    DRWindow::SetDuplicationStarter(nullptr);
    RunDRWindow::SetJobMaker(nullptr);
    close_all_windows();
    unsetenv("TANDRO_DEV_ROOT");
    fs::remove_all(devices_);
    UiTest::TearDown();
  }

  // Makes a plain file stand for a device: "floppy" becomes disk/floppy/raw below the temporary
  // root, the layout that discovery finds.
  void AddRawDevice(const std::string& folder) {
    fs::create_directories(devices_ + "/disk/" + folder);
    std::ofstream(devices_ + "/disk/" + folder + "/raw") << "disk";
  }

  DRWindow* Open() {
    DRWindow* window = new DRWindow(BRect(120, 80, 340, 180));
    window->Show();
    pump_events();
    return window;
  }

  std::string devices_;
  std::vector<std::string> started_;
};

TEST_F(DRWindowTest, TheDialogListsTheRawDevicesAndStartsTheMarkedOne) {
  AddRawDevice("floppy");
  DRWindow* window = Open();
  EXPECT_EQ("Duplicate", window->Title());
  MarkMenu* devices = window->View()->Devices();
  ASSERT_NE(devices, nullptr);
  ASSERT_EQ(devices->CountItems(), 1);
  // Label, marked item and started device must all be this one full path.
  std::string floppy = devices_ + "/disk/floppy/raw";
  EXPECT_EQ(devices->MarkedLabel().toStdString(), floppy);
  EXPECT_TRUE(window->View()->OKButton()->isDefault());
  save_test_picture(window->Widget(), "dr_window");
  window->PostMessage('  OK');
  // The window closes after the starter was called, so once it is gone the record in started_ is
  // complete.
  ASSERT_TRUE(pump_events_until([&]() { return window_is_gone(window); }));
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0], floppy);
}

// Covers both ways to close without a start: OK with an empty device list, and Cancel with a
// device marked.
TEST_F(DRWindowTest, WithoutDevicesOrWithCancelNothingStarts) {
  DRWindow* empty = Open();
  EXPECT_EQ(empty->View()->Devices(), nullptr);
  empty->PostMessage('  OK');
  ASSERT_TRUE(pump_events_until([&]() { return window_is_gone(empty); }));
  // Added only after the first dialog is gone; the second one searches again and finds it.
  AddRawDevice("floppy");
  DRWindow* window = Open();
  window->PostMessage('Cncl');
  ASSERT_TRUE(pump_events_until([&]() { return window_is_gone(window); }));
  EXPECT_TRUE(started_.empty());
}

TEST_F(DRWindowTest, TheImmediateTabsDuplicateButtonOpensTheDialog) {
  VeskWindow* main = new VeskWindow(BRect(100, 80, 550, 400));
  main->Show();
  // The tab at index 0 holds the four row buttons, and the last of them opens the dialog.
  QList<QPushButton*> buttons = main->View()->widget(0)->findChildren<QPushButton*>();
  ASSERT_EQ(4, buttons.size());
  EXPECT_EQ("Duplicate", buttons[3]->text().toStdString());
  ASSERT_TRUE(buttons[3]->isEnabled());
  buttons[3]->click();
  DRWindow* dialog = nullptr;
  // The assignment inside the condition is intended: it keeps the window found and is null, so
  // false, until one exists.
  ASSERT_TRUE(pump_events_until([&]() { return (dialog = find_window<DRWindow>()); }));
  EXPECT_EQ(BRect(120, 80, 340, 180), dialog->Frame());
}

TEST_F(DRWindowTest, TheRunningDuplicationShowsItsBar) {
  std::string device;
  // The maker stores the path in a local variable, and TearDown removes the maker after the test.
  RunDRWindow::SetJobMaker([&](JobHost* host, const std::string& path) -> std::unique_ptr<Job> {
    device = path;
    return std::make_unique<HalfwayDuplication>(host);
  });
  RunDRWindow* window = new RunDRWindow(BRect(120, 80, 340, 170), "/dev/disk/floppy/raw");
  window->Show();
  // No events are pumped before this check, so the job must already have been made by the time
  // Show returns.
  EXPECT_EQ(device, "/dev/disk/floppy/raw");
  EXPECT_EQ("Duplication Running", window->Title());
  QProgressBar* bar = window->View()->StatusBar();
  ASSERT_NE(bar, nullptr);
  // The worker reports from its own thread, so the bar reaches 25 only after some events have been
  // handled.
  ASSERT_TRUE(pump_events_until([&]() { return bar->value() == 25; }));
  EXPECT_EQ(bar->format().toStdString(), "Reading source disk");
  // With both edges counted, x from 10 to 210 is 201 pixels and y from 10 to 30 is 21.
  EXPECT_EQ(QRect(10, 10, 201, 21), bar->geometry());
  save_test_picture(window->Widget(), "run_dr_window");
  window->PostMessage('Cncl');
  ASSERT_TRUE(pump_events_until([&]() { return window_is_gone(window); }));
}

}  // namespace
