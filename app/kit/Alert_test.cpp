/*
 * Checks which button index reaches the caller for each way an alert ends here: a click, a
 * withdrawal or a closed box. The worker tests start the alert in a thread and pump events until
 * the box appears, since the box is made on this thread.
 */
#include "app/kit/Alert.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <thread>

#include "app/kit/KitTest_testutil.h"

namespace {

QAbstractButton* ButtonLabelled(QMessageBox* box, const char* label) {
  for (QAbstractButton* button : box->buttons()) {
    if (button->text() == label) return button;
  }
  return nullptr;
}

TEST(AlertTest, AWorkerWaitsForTheAnswerWhileTheGuiKeepsRunning) {
  // No button has index -5, so it shows that nothing has been answered yet.
  std::atomic<int32> answer{-5};
  std::thread worker([&]() {
    answer = (new BAlert("Error", "worker question", "Skip", "Retry", "Stop", B_STOP_ALERT))->Go();
  });
  QMessageBox* box = nullptr;
  ASSERT_TRUE(pump_events_until([&]() { return (box = find_alert_box("worker question")); }));
  EXPECT_EQ(QMessageBox::Critical, box->icon());
  EXPECT_EQ("Error", box->windowTitle().toStdString());
  save_test_picture(box, "kit_alert_from_worker");
  // The GUI thread is not blocked: it is pumping events right here.
  EXPECT_EQ(-5, answer.load());
  ButtonLabelled(box, "Retry")->click();
  worker.join();
  EXPECT_EQ(1, answer.load());
}

TEST(AlertTest, OnTheGuiThreadGoRunsALocalModalLoop) {
  bool timerRan = false;
  // Go blocks in its own loop, so the click has to come from a timer that fires inside it;
  // timerRan proves that the loop serves other events.
  QTimer::singleShot(10, [&]() {
    timerRan = true;
    QTimer::singleShot(10, [&]() {
      if (QMessageBox* box = find_alert_box("gui question")) ButtonLabelled(box, "OK")->click();
    });
  });
  int32 answer = (new BAlert("Error", "gui question", "Cancel", "OK"))->Go();
  EXPECT_TRUE(timerRan);
  EXPECT_EQ(1, answer);
}

TEST(AlertTest, AWithdrawnRequestReleasesItsWorkerAndClosesTheBox) {
  auto request = std::make_shared<AlertRequest>("Error", "withdrawn question",
                                                std::vector<std::string>{"OK"}, B_WARNING_ALERT);
  std::atomic<int32> answer{-5};
  std::thread worker([&]() { answer = request->Wait(); });
  ASSERT_TRUE(pump_events_until([&]() { return find_alert_box("withdrawn question") != nullptr; }));
  // Joining right after this works without pumping, because Withdraw stores the answer before it
  // queues the close; the box itself goes only once events run again.
  request->Withdraw(request->DefaultAnswer());
  worker.join();
  EXPECT_EQ(0, answer.load());
  EXPECT_TRUE(pump_events_until([&]() { return find_alert_box("withdrawn question") == nullptr; }));
}

TEST(AlertTest, ClosingTheBoxAnswersTheLastButton) {
  std::atomic<int32> answer{-5};
  std::thread worker([&]() { answer = (new BAlert("t", "closed question", "A", "B"))->Go(); });
  QMessageBox* box = nullptr;
  ASSERT_TRUE(pump_events_until([&]() { return (box = find_alert_box("closed question")); }));
  // Ends the dialog without a click, so the answer is the last of two buttons, index 1.
  box->reject();
  worker.join();
  EXPECT_EQ(1, answer.load());
}

}  // namespace
