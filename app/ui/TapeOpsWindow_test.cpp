// The tape operations window on the real Tandrotape with a simulated drive:
// its layout and drive menu, rewind, erase and retension on a helper thread
// while the window shows what runs, a drive another program holds, no drive
// at all, and how the main window opens and forgets it.
#include "app/ui/TapeOpsWindow.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <memory>

#include "app/ui/AlertRecorder_testutil.h"
#include "app/ui/TapeOpsView.h"
#include "app/ui/UiTest_testutil.h"
#include "app/ui/VeskView.h"
#include "app/ui/VeskWindow.h"
#include "media/TapeTest_testutil.h"
#include "platform/AppDefs.h"
#include "platform/Drivers.h"
#include "platform/Message.h"
#include "platform/TapeDevice.h"

namespace {

// Each test gets its own simulated drive on top of the private user that UiTest makes. The stores
// are bound before a window can open, and a drive that is not ready ends the test in SetUp.
class TapeOpsWindowTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    BindStores();
    driver_ = std::make_unique<SimulatedTapeDriver>();
    ASSERT_TRUE(driver_->Ready());
  }
  // The reverse order of SetUp: the windows go while the drive still exists, then the drive, and
  // UiTest removes the folders last.
  void TearDown() override {
    close_all_windows();
    driver_.reset();
    UiTest::TearDown();
  }

  // The empty target stands for no main window, so nobody is told when this window closes. The
  // caller does not delete the window; TearDown closes it.
  TapeOpsWindow* Open() {
    TapeOpsWindow* window = new TapeOpsWindow(WindowTarget());
    window->Show();
    pump_events();
    return window;
  }

  // Starts an operation and checks that the window says it runs until the
  // drive is done.
  void RunOperation(TapeOpsWindow* window, uint32 what, const char* running) {
    // Dispatched directly, not posted, so that Running() and the status line can be checked on the
    // next lines without handling events first.
    window->DispatchNow(std::make_unique<BMessage>(what));
    EXPECT_TRUE(window->Running());
    EXPECT_EQ(std::string(running) + "\u2026", window->View()->StatusLine()->text().toStdString());
    EXPECT_FALSE(window->View()->EraseButton()->isEnabled());
    // The result comes back to the window as a message, so the wait has to pump events; a plain
    // sleep would leave Running() true.
    ASSERT_TRUE(pump_events_until([&]() { return !window->Running(); }));
    EXPECT_TRUE(window->View()->StatusLine()->text().isEmpty());
    EXPECT_TRUE(window->View()->EraseButton()->isEnabled());
  }

  // Writes `blocks` blocks of 65536 bytes and leaves the drive behind them.
  void WriteBlocks(uint32 blocks) {
    TapeDevice tape;
    ASSERT_EQ(B_OK, tape.Open(driver_->DevicePath().c_str(), O_RDWR));
    int32 size = 65536;
    // The block size equals the length of the string written below, so one Write makes one block
    // on the tape.
    ASSERT_EQ(B_OK, tape.Control(kTapeSetBlockSize, &size, sizeof(size)));
    std::string block(65536, 'x');
    for (uint32 i = 0; i < blocks; i++) {
      // Write takes the length by pointer and may change it, so it is set afresh for each block.
      size_t length = block.size();
      ASSERT_EQ(B_OK, tape.Write(block.data(), &length));
    }
    ASSERT_EQ(B_OK, tape.Close());
  }

  // Opening and closing must leave the tape where it is: after WriteBlocks(3) this returns 3. If
  // the request fails, the result stays -1, which no test expects. EXPECT is used because ASSERT
  // cannot stand in a function that returns a value.
  int32 DrivePosition() {
    TapeDevice tape;
    EXPECT_EQ(B_OK, tape.Open(driver_->DevicePath().c_str(), O_RDONLY));
    int32 position = -1;
    EXPECT_EQ(B_OK, tape.Control(kTapeGetPosition, &position, sizeof(position)));
    EXPECT_EQ(B_OK, tape.Close());
    return position;
  }

  std::unique_ptr<SimulatedTapeDriver> driver_;
};

TEST_F(TapeOpsWindowTest, TheWindowListsThePublishedDrive) {
  TapeOpsWindow* window = Open();
  EXPECT_EQ("Tape operations", window->Title());
  EXPECT_EQ(301, window->Widget()->width());  // frames count both edges
  TapeOpsView* view = window->View();
  EXPECT_EQ("Erase", view->EraseButton()->text().toStdString());
  EXPECT_EQ("Rewind", view->RewindButton()->text().toStdString());
  EXPECT_EQ("Retension", view->RetensionButton()->text().toStdString());
  EXPECT_EQ(QRect(40, 15, 101, 31), view->EraseButton()->geometry());
  QList<QLabel*> labels = view->findChildren<QLabel*>();
  ASSERT_GE(labels.size(), 3);
  EXPECT_EQ("Erase tape", labels[0]->text().toStdString());
  EXPECT_TRUE(labels[0]->font().bold());
  EXPECT_EQ(14, labels[0]->font().pixelSize());
  ASSERT_EQ(1, view->DriveMenu()->count());
  EXPECT_EQ(driver_->DevicePath(), view->ChosenDrive());
  save_test_picture(window->Widget(), "tape_operations_window");
}

TEST_F(TapeOpsWindowTest, RewindEraseAndRetensionRunOnTheDriveWhileTheWindowSaysSo) {
  // Three blocks put the drive at position 3, so the rewind below shows as a change to 0.
  WriteBlocks(3);
  EXPECT_EQ(3, DrivePosition());
  TapeOpsWindow* window = Open();
  // Made before the first operation, so that an alert from any of the three is recorded.
  AlertRecorder alerts;
  RunOperation(window, kTapeRewind, "Rewind tape");
  EXPECT_EQ(0, DrivePosition());
  RunOperation(window, 'Rten', "Retension tape");
  EXPECT_EQ(3u, driver_->ReadTape().size());
  RunOperation(window, 'Erse', "Erase tape");
  EXPECT_TRUE(driver_->ReadTape().empty());
  // Lets an alert still waiting in the event queue show up before the list is checked for being
  // empty.
  pump_events();
  EXPECT_TRUE(alerts.Alerts().empty());
}

// Another program that holds the drive open until it is ended.
class DriveHolder {
 public:
  // Forks a child that opens the drive and reports through a pipe with one byte, 1 for opened and
  // 0 for refused. The constructor returns only once that byte or the end of the pipe is read, so
  // Holding() is settled by then. If the pipe or the fork fails, it stays false.
  explicit DriveHolder(const std::string& device) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      TapeDevice drive;
      char opened = drive.Open(device.c_str(), O_RDONLY) == B_OK ? 1 : 0;
      if (write(ready[1], &opened, 1) != 1) _exit(1);
      // The child sleeps with the drive open until the destructor's signal. It leaves through
      // _exit on its other paths, so that it never runs the rest of the test or the parent's
      // clean-up.
      pause();
      _exit(0);
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read
    // return 0 instead of blocking for ever.
    close(ready[1]);
    char opened = 0;
    holding_ = read(ready[0], &opened, 1) == 1 && opened == 1;
    close(ready[0]);
  }
  ~DriveHolder() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Waiting for the child also makes sure that its descriptors are closed, so the drive is
      // free once the destructor returns.
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

TEST_F(TapeOpsWindowTest, ADriveAnotherProgramHoldsIsToldOnlyByErase) {
  WriteBlocks(1);
  TapeOpsWindow* window = Open();
  auto holder = std::make_unique<DriveHolder>(driver_->DevicePath());
  ASSERT_TRUE(holder->Holding());
  {
    AlertRecorder alerts;
    RunOperation(window, kTapeRewind, "Rewind tape");
    RunOperation(window, 'Rten', "Retension tape");
    pump_events();
    EXPECT_TRUE(alerts.Alerts().empty());
  }
  AlertRecorder alerts("tape_erase_busy_alert");
  RunOperation(window, 'Erse', "Erase tape");
  // Running() may turn false before the alert is up, so the alert gets its own wait.
  ASSERT_TRUE(pump_events_until([&]() { return !alerts.Alerts().empty(); }));
  EXPECT_EQ("Error", alerts.Alerts()[0].title);
  EXPECT_EQ("Error opening tape drive " + driver_->DevicePath(), alerts.Alerts()[0].text);
  EXPECT_EQ(QMessageBox::Information, alerts.Alerts()[0].icon);
  holder.reset();
  // The block written at the start is still there: the refused erase took nothing from the tape.
  EXPECT_EQ(1u, driver_->ReadTape().size());
}

TEST_F(TapeOpsWindowTest, WithoutADriveTheButtonsDoNothing) {
  // Stopped before the window opens, so that the drive menu is filled with no device present.
  driver_->Stop();
  TapeOpsWindow* window = Open();
  EXPECT_EQ(0, window->View()->DriveMenu()->count());
  AlertRecorder alerts;
  for (uint32 what : {uint32{'Erse'}, uint32{kTapeRewind}, uint32{'Rten'}}) {
    window->DispatchNow(std::make_unique<BMessage>(what));
    EXPECT_FALSE(window->Running());
  }
  pump_events();
  EXPECT_TRUE(alerts.Alerts().empty());
}

TEST_F(TapeOpsWindowTest, TheToolsTabOpensOneWindowAndAFreshOneAfterItCloses) {
  VeskWindow* main = new VeskWindow(BRect(100, 80, 550, 400));
  main->Show();
  // Page 2 holds the four buttons of ToolView::kRows, and the last of them sends 'TpOp'.
  QList<QPushButton*> tools = main->View()->widget(2)->findChildren<QPushButton*>();
  ASSERT_EQ(4, tools.size());
  EXPECT_EQ("Tape", tools[3]->text().toStdString());
  tools[3]->click();
  ASSERT_TRUE(pump_events_until([&]() { return find_window<TapeOpsWindow>() != nullptr; }));
  TapeOpsWindow* first = find_window<TapeOpsWindow>();
  // The same message as the button's, sent while the first window is open: it must not add a
  // second one, which the count below checks.
  main->PostMessage('TpOp');
  pump_events();
  int32 count = 0;
  for (int32 i = 0; i < BWindow::CountWindows(); i++)
    if (dynamic_cast<TapeOpsWindow*>(BWindow::WindowAt(i)) != nullptr) count++;
  EXPECT_EQ(1, count);
  first->PostMessage(B_QUIT_REQUESTED);
  ASSERT_TRUE(pump_events_until([&]() { return find_window<TapeOpsWindow>() == nullptr; }));
  main->PostMessage('TpOp');
  ASSERT_TRUE(pump_events_until([&]() { return find_window<TapeOpsWindow>() != nullptr; }));
}

}  // namespace
