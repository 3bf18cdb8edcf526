/*
 * Drives job windows with a scripted worker thread and checks their lines, progress, pause,
 * alerts, closing and stored frames. Each test opens a window whose job maker builds a
 * ScriptedJob, then pumps GUI events until a condition holds, because worker news and window
 * messages arrive asynchronously. The worker reports through atomics in a Seen, which the tests
 * read while it runs. Tests wait for their windows to be gone before returning, since the jobs
 * point into the fixture or into test locals.
 */
#include "app/ui/JobWindow.h"

#include <gtest/gtest.h>

#include <QProgressBar>
#include <algorithm>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <atomic>
#include <thread>

#include "app/ui/RebuildWindow.h"
#include "app/ui/RunBackupWindow.h"
#include "app/ui/RunRestoreWindow.h"
#include "app/ui/UiTest_testutil.h"
#include "app/ui/VeskWindow.h"
#include "jobs/BackupJobMessage.h"
#include "platform/AppDefs.h"
#include "platform/OS.h"
#include "settings/GPreferences.h"

namespace {

// A job whose worker goes through items like the real ones: it shows each
// name, waits while paused, stops on cancel, and may ask an alert first.
class ScriptedJob : public Job {
 public:
  struct Script {
    int32 items = 1000000;   // items before the worker finishes by itself
    bool askFirst = false;   // ask an alert before the first item
    bool spinLines = false;  // no pause between line updates
    int64 expected = 0;      // items the job says it expects (0: none)
  };
  // Written by the worker and read by the test thread, hence the atomics. It lives outside the
  // job, so the results can still be read after the window has destroyed the job.
  struct Seen {
    std::atomic<int32> items{0};
    // Starts at -5 so that an answer of 0 can be told from no answer at all.
    std::atomic<int32> alertAnswer{-5};
    std::atomic<bool> pausedSeen{false};
    std::atomic<bool> ended{false};
  };

  ScriptedJob(JobHost* host, Script script, Seen* seen) : Job(host), script_(script), seen_(seen) {}
  // The worker uses this object's members, so it must be joined before they are destroyed. A
  // second call after an earlier QuitRequested finds nothing to join.
  ~ScriptedJob() override { QuitRequested(); }

  void Start() override {
    Host()->SetLine(JobLine::kFullIncremental, "Full");
    if (script_.expected > 0) Host()->SetExpected(script_.expected, 0);
    worker_ = std::thread([this]() { Work(); });
  }
  // Sets the cancel flag before joining; with the default million items the join would otherwise
  // wait for the whole run.
  void QuitRequested() override {
    Host()->Cancel();
    if (worker_.joinable()) worker_.join();
  }

 private:
  void Work() {
    if (script_.askFirst) {
      seen_->alertAnswer =
          Host()->Alert("Error", "Volume Data is missing.", {"OK"}, AlertIcon::kStop);
    }
    for (int32 i = 0; i < script_.items && !Host()->Canceled(); i++) {
      // The cancel flag is tested here too, so a paused worker can still be stopped.
      while (Host()->Paused() && !Host()->Canceled()) {
        seen_->pausedSeen = true;
        snooze(1000);
      }
      std::string name = "/boot/home/folder/with/a/rather/long/name/file " + std::to_string(i);
      Host()->SetLine(JobLine::kNames, name.c_str());
      // Every item counts as 100 bytes, which the tooltip check in the progress test relies on.
      Host()->ItemDone(100);
      seen_->items++;
      if (!script_.spinLines) snooze(500);
    }
    seen_->ended = true;
    // Only a worker that ran out of items asks the window to close; a canceled one was stopped
    // from outside.
    if (!Host()->Canceled()) Host()->PostMessage(B_QUIT_REQUESTED);
  }

  Script script_;
  Seen* seen_;
  std::thread worker_;
};

// Supplies a main window that receives the opened and closed reports. TearDown clears the static
// job makers and the static main window target so that nothing carries over into the next test.
class JobWindowTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    BindStores();
    main_ = new VeskWindow(BRect(100, 80, 550, 400));
    JobWindow::SetMainWindow(main_->Target());
  }
  void TearDown() override {
    RunBackupWindow::SetJobMaker(nullptr);
    RebuildWindow::SetJobMaker(nullptr);
    JobWindow::SetMainWindow(WindowTarget());
    UiTest::TearDown();
  }

  // The job maker is installed before the window is built, and it captures the fixture, so the
  // window must not outlive the test. The message names a catalog; the test without a job leaves
  // that field out.
  RunBackupWindow* OpenBackup(ScriptedJob::Script script) {
    RunBackupWindow::SetJobMaker(
        [this, script](JobHost* host, std::unique_ptr<BMessage> message, bool remote) {
          lastRemote_ = remote;
          return std::make_unique<ScriptedJob>(host, script, &seen_);
        });
    BMessage* message = new BMessage(kBackupJobMessage);
    message->AddString(kBackupJobCatalogField, "Home");
    RunBackupWindow* window = new RunBackupWindow(BRect(80, 60, 380, 180), message);
    window->Show();
    return window;
  }

  VeskWindow* main_;
  ScriptedJob::Seen seen_;
  // Starts true, so a later false shows that the job maker ran and was passed false.
  bool lastRemote_ = true;
};

TEST_F(JobWindowTest, TheWindowShowsTheWorkersLinesAndCountsAsARunningJob) {
  RunBackupWindow* window = OpenBackup({});
  // The running count changes only when the main window handles the posted report, so it is waited
  // for and not read at once.
  ASSERT_TRUE(pump_events_until([&]() { return seen_.items > 3 && main_->RunningJobs() == 1; }));
  ASSERT_TRUE(pump_events_until(
      [&]() { return window->View()->LineText(JobLine::kNames).contains("file"); }));
  EXPECT_EQ("Full", window->View()->LineText(JobLine::kFullIncremental).toStdString());
  EXPECT_EQ("Currently backing up:", window->View()->LineText(JobLine::kOperation).toStdString());
  EXPECT_EQ("Backup Running", window->Title());
  EXPECT_FALSE(lastRemote_);
  // The long name is cut in the middle to the line's width.
  QString shown = window->View()->LineText(JobLine::kNames);
  EXPECT_TRUE(shown.startsWith("/boot")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  save_test_picture(window->Widget(), "run_backup_window");

  // While a job runs the main window refuses to close, silently.
  main_->Widget()->close();
  EXPECT_FALSE(main_->IsQuitting());

  window->PostMessage('Cncl');
  ASSERT_TRUE(pump_events_until([&]() { return window_is_gone(window); }));
  EXPECT_TRUE(seen_.ended);
  ASSERT_TRUE(pump_events_until([&]() { return main_->RunningJobs() == 0; }));
  // The same close that was refused above succeeds once the count is back to 0.
  main_->Widget()->close();
  EXPECT_TRUE(main_->IsQuitting());
}

TEST_F(JobWindowTest, TheProgressBarShowsTheShareOfWhatThePreviousRunDid) {
  ScriptedJob::Script script;
  script.expected = 400;
  RunBackupWindow* window = OpenBackup(script);
  QProgressBar* bar = window->View()->ProgressBar();
  // With 400 items expected, 250 of 1000 is reached at 100 items: 100 * 1000 / 400 = 250.
  ASSERT_TRUE(pump_events_until([&]() { return bar->value() >= 250; }));
  window->PostMessage('Paus');
  // Once the worker has been seen waiting, the item count stands still and can be compared with
  // the bar.
  ASSERT_TRUE(pump_events_until([&]() { return seen_.pausedSeen.load(); }));
  // Delivers progress messages still queued from before the pause.
  pump_events();
  EXPECT_EQ(bar->maximum(), 1000);
  // The bar stands at the share of items done, the tooltip gives the counts.
  EXPECT_EQ(bar->value(), std::min(990, seen_.items.load() * 1000 / 400));
  EXPECT_EQ(bar->toolTip().toStdString(), std::to_string(seen_.items.load()) + " files, " +
                                              std::to_string(seen_.items.load() * 100) + " bytes");
  save_test_picture(window->Widget(), "run_backup_window_progress");
  window->PostMessage('Cncl');
  ASSERT_TRUE(pump_events_until([&]() { return window_is_gone(window); }));

  // Without a previous run the bar only moves.
  int32 before = seen_.items.load();
  RunBackupWindow* first = OpenBackup({});
  ASSERT_TRUE(pump_events_until([&]() { return seen_.items > before + 3; }));
  // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a share.
  EXPECT_TRUE(pump_events_until([&]() { return first->View()->ProgressBar()->maximum() == 0; }));
  EXPECT_EQ(first->View()->ProgressBar()->value(), first->View()->ProgressBar()->minimum());
  first->PostMessage('Cncl');
  ASSERT_TRUE(pump_events_until([&]() { return window_is_gone(first); }));
}

TEST_F(JobWindowTest, PauseHoldsTheWorkerAndRelabelsTheButton) {
  RunBackupWindow* window = OpenBackup({});
  ASSERT_TRUE(pump_events_until([&]() { return seen_.items > 0; }));
  window->View()->PauseButton()->click();
  ASSERT_TRUE(pump_events_until([&]() { return seen_.pausedSeen.load(); }));
  EXPECT_EQ("Resume", window->View()->PauseButton()->text().toStdString());
  EXPECT_TRUE(window->Host()->Paused());
  // Taken after the worker was seen in its pause loop; the comparison below allows for one more
  // item.
  int32 held = seen_.items;
  pump_events();
  EXPECT_LE(seen_.items - held, 1);  // at most the item in hand
  window->View()->PauseButton()->click();
  ASSERT_TRUE(pump_events_until([&]() { return !window->Host()->Paused(); }));
  EXPECT_EQ("Pause", window->View()->PauseButton()->text().toStdString());
  // The count must pass the held value by more than the one item tolerated above, which shows that
  // the worker really resumed.
  ASSERT_TRUE(pump_events_until([&]() { return seen_.items > held + 2; }));
  window->View()->CancelButton()->click();
  ASSERT_TRUE(pump_events_until([&]() { return window_is_gone(window); }));
}

TEST_F(JobWindowTest, ClosingWhileTheWorkerWaitsInAnAlertWithdrawsTheAlert) {
  // The alert comes before the first item, so the worker is blocked in it when the window is
  // closed.
  RunBackupWindow* window = OpenBackup({.items = 10, .askFirst = true});
  ASSERT_TRUE(pump_events_until([&]() { return find_alert_box("is missing") != nullptr; }));
  save_test_picture(find_alert_box("is missing"), "run_backup_alert");
  // The close box: the window goes away although its worker waits for an answer.
  window->Widget()->close();
  ASSERT_TRUE(pump_events_until([&]() { return window_is_gone(window); }));
  // The withdrawn alert returned 0 to the worker, replacing the initial -5, and the worker then
  // ran to its end.
  EXPECT_EQ(0, seen_.alertAnswer.load());
  EXPECT_TRUE(seen_.ended);
  EXPECT_TRUE(pump_events_until([&]() { return find_alert_box("is missing") == nullptr; }));
}

TEST_F(JobWindowTest, ClosingWhileTheWorkerFloodsItsLinesNeverDeadlocks) {
  for (int round = 0; round < 5; round++) {
    // Without the reset, the count left by the previous round would already satisfy the wait for
    // more than 100 items.
    seen_.items = 0;
    // With spinLines the worker does not sleep between items, so line updates keep arriving while
    // the window closes.
    RunBackupWindow* window = OpenBackup({.spinLines = true});
    ASSERT_TRUE(pump_events_until([&]() { return seen_.items > 100; }));
    window->PostMessage(B_QUIT_REQUESTED);
    ASSERT_TRUE(pump_events_until([&]() { return window_is_gone(window); })) << round;
  }
}

TEST_F(JobWindowTest, AWorkerThatFinishesClosesItsWindowAndTheFrameIsKept) {
  RunBackupWindow* window = OpenBackup({.items = 3});
  window->MoveTo(200, 150);
  // 120 is the height the window opened with (180 - 60). Moved to 200, 150 and made 400 wide, the
  // frame ends at 600, 270.
  window->ResizeTo(400, 120);  // the height stays fixed
  EXPECT_EQ(BRect(200, 150, 600, 270), window->Frame());
  ASSERT_TRUE(pump_events_until([&]() { return window_is_gone(window); }));
  BRect stored;
  ASSERT_EQ(B_OK, gWindSettings.FindRect("RunBackupWindow", stored));
  EXPECT_EQ(BRect(200, 150, 600, 270), stored);

  // Opened with the same default rectangle as before, so the frame checked next can only come from
  // the stored settings.
  RunBackupWindow* again = OpenBackup({.items = 3});
  EXPECT_EQ(BRect(200, 150, 600, 270), again->Frame());
  ASSERT_TRUE(pump_events_until([&]() { return window_is_gone(again); }));
}

// The message has no catalog field here. The window still reports its opening and closing, so the
// running count must return to 0.
TEST_F(JobWindowTest, WithoutAJobTheBackupWindowClosesAtOnce) {
  RunBackupWindow* window =
      new RunBackupWindow(BRect(80, 60, 380, 180), new BMessage(kBackupJobMessage));
  window->Show();
  ASSERT_TRUE(pump_events_until([&]() { return window_is_gone(window); }));
  ASSERT_TRUE(pump_events_until([&]() { return main_->RunningJobs() == 0; }));
}

TEST_F(JobWindowTest, TheRestoreAndRebuildWindowsShowTheirOwnLines) {
  RunRestoreWindow* restore = new RunRestoreWindow(BRect(80, 60, 380, 180), [this](JobHost* host) {
    return std::make_unique<ScriptedJob>(host, ScriptedJob::Script{.items = 1000000}, &seen_);
  });
  restore->Show();
  ASSERT_TRUE(pump_events_until([&]() { return main_->RunningJobs() == 1; }));
  EXPECT_EQ("Restore Running", restore->Title());
  EXPECT_EQ("Currently restoring:", restore->View()->LineText(JobLine::kOperation).toStdString());
  pump_events_until([&]() { return seen_.items > 2; });
  pump_events();
  save_test_picture(restore->Widget(), "run_restore_window");
  restore->PostMessage('Cncl');
  ASSERT_TRUE(
      pump_events_until([&]() { return window_is_gone(restore) && main_->RunningJobs() == 0; }));

  // A separate record keeps the rebuild's counts apart from the restore job's. The maker below
  // captures these locals by reference, so the window has to be gone before the test ends.
  ScriptedJob::Seen rebuildSeen;
  std::string mediaSeen;
  RebuildWindow::SetJobMaker([&](JobHost* host, const char* media) {
    mediaSeen = media;
    return std::make_unique<ScriptedJob>(host, ScriptedJob::Script{.items = 1000000}, &rebuildSeen);
  });
  // The Tools tab's chooser answers 'Meda' to the main window.
  BMessage chosen('Meda');
  chosen.AddString("media", "Backup disk");
  main_->PostMessage(&chosen);
  // The main window opens the rebuild window itself, so the test has to look for it among all
  // windows by type.
  RebuildWindow* rebuild = nullptr;
  ASSERT_TRUE(pump_events_until([&]() {
    for (int32 i = 0; i < BWindow::CountWindows(); i++) {
      if ((rebuild = dynamic_cast<RebuildWindow*>(BWindow::WindowAt(i)))) return true;
    }
    return false;
  }));
  EXPECT_EQ("Backup disk", mediaSeen);
  EXPECT_EQ("Rebuilding Databases", rebuild->Title());
  EXPECT_EQ("Found", rebuild->View()->LineText(JobLine::kOperation).toStdString());
  EXPECT_EQ(0, main_->RunningJobs());  // a rebuild is not counted
  rebuild->SetFound("Catalog: Home");
  // The worker writes the same line as SetFound and may overwrite the text before it is seen, so
  // either one is accepted.
  ASSERT_TRUE(pump_events_until([&]() {
    return rebuild->View()->LineText(JobLine::kNames).startsWith("Catalog: Home") ||
           rebuild->View()->LineText(JobLine::kNames).contains("file");
  }));
  save_test_picture(rebuild->Widget(), "rebuild_window");
  rebuild->PostMessage('Cncl');
  ASSERT_TRUE(pump_events_until([&]() { return window_is_gone(rebuild); }));
}

}  // namespace
