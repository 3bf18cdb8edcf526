/*
 * Exercises the window class through its public calls. The tests pump events themselves, because
 * posted messages, deferred deletion and pulses need the GUI thread's event loop to run.
 * RecordingWindow notes the messages and quit questions it gets and can report its own
 * destruction; MemoryFrameStore keeps frames in a map in place of a settings store. Tests that
 * have to wait do so on these records through pump_events_until.
 */
#include "app/kit/Window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QThread>
#include <map>
#include <thread>

#include "app/kit/KitTest_testutil.h"
#include "platform/AppDefs.h"

namespace {

class RecordingWindow : public BWindow {
 public:
  explicit RecordingWindow(bool* deleted = nullptr)
      : BWindow(BRect(100, 80, 300, 180), "Recording", B_TITLED_WINDOW, B_NOT_ZOOMABLE),
        deleted_(deleted) {}
  ~RecordingWindow() override {
    // The flag belongs to the test, so it can still be read after the window is gone.
    if (deleted_ != nullptr) *deleted_ = true;
  }

  void MessageReceived(BMessage* message) override {
    received.push_back(message->what);
    // Once false it stays false, so a single message handled on another thread fails the test.
    onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
    int32 value;
    if (message->FindInt32("value", &value) == B_OK) values.push_back(value);
  }
  bool QuitRequested() override {
    quitAsked++;
    return allowQuit;
  }

  std::vector<uint32> received;
  std::vector<int32> values;
  bool onGuiThread = true;
  bool allowQuit = true;
  int quitAsked = 0;

 private:
  bool* deleted_;
};

class MemoryFrameStore : public WindowFrameStore {
 public:
  bool LoadFrame(const char* name, BRect* frame) override {
    auto found = frames.find(name);
    if (found == frames.end()) return false;
    *frame = found->second;
    return true;
  }
  void SaveFrame(const char* name, const BRect& frame) override { frames[name] = frame; }
  std::map<std::string, BRect> frames;
};

TEST(WindowTest, MessagesFromOtherThreadsAreHandledOnTheGuiThreadInOrder) {
  RecordingWindow* window = new RecordingWindow;
  WindowTarget target = window->Target();
  std::thread worker([target]() {
    for (int32 i = 0; i < 50; i++) {
      BMessage message('Test');
      message.AddInt32("value", i);
      EXPECT_EQ(B_OK, target.PostMessage(&message));
    }
  });
  // Joining first means that all 50 messages are posted before this thread handles the first one,
  // since it runs no events in between.
  worker.join();
  ASSERT_TRUE(pump_events_until([&]() { return window->values.size() == 50; }));
  EXPECT_TRUE(window->onGuiThread);
  for (int32 i = 0; i < 50; i++) EXPECT_EQ(i, window->values[i]);
  delete window;
}

TEST(WindowTest, QuitRequestedDecidesAndQuitDeletesTheWindowAndDropsItsMessages) {
  bool deleted = false;
  RecordingWindow* window = new RecordingWindow(&deleted);
  window->Show();
  WindowTarget target = window->Target();

  window->allowQuit = false;
  window->PostMessage(B_QUIT_REQUESTED);
  ASSERT_TRUE(pump_events_until([&]() { return window->quitAsked == 1; }));
  EXPECT_FALSE(deleted);
  // The close box asks the same question.
  window->Widget()->close();
  // close() has its answer before it returns, so no pumping is needed here. The refusal leaves the
  // window shown.
  EXPECT_EQ(2, window->quitAsked);
  EXPECT_FALSE(window->IsHidden());

  window->allowQuit = true;
  window->PostMessage(B_QUIT_REQUESTED);
  window->PostMessage('Late');
  ASSERT_TRUE(pump_events_until([&]() { return deleted; }));
  EXPECT_FALSE(target.IsValid());
  EXPECT_EQ(B_BAD_PORT_ID, target.PostMessage('More'));
}

TEST(WindowTest, FramesAreKeptUnderTheirNameAndRestored) {
  MemoryFrameStore store;
  set_window_frame_store(&store);
  RecordingWindow* window = new RecordingWindow;
  EXPECT_EQ(BRect(100, 80, 300, 180), window->Frame());
  EXPECT_FALSE(window->RestoreFrame("RecordingWindow"));
  window->MoveTo(40, 50);
  window->ResizeTo(250, 120);
  window->SaveFrame("RecordingWindow");
  // Right and bottom are the new corner plus the new size: 40 + 250 = 290 and 50 + 120 = 170.
  EXPECT_EQ(BRect(40, 50, 290, 170), store.frames["RecordingWindow"]);
  delete window;

  RecordingWindow* again = new RecordingWindow;
  EXPECT_TRUE(again->RestoreFrame("RecordingWindow"));
  EXPECT_EQ(BRect(40, 50, 290, 170), again->Frame());
  new QLabel("Frame restored", again->Widget());
  again->Show();
  save_test_picture(again->Widget(), "kit_window");
  delete again;
  // The store is a local of this test; the global pointer must not outlive it.
  set_window_frame_store(nullptr);
}

TEST(WindowTest, SizeLimitsBoundResizing) {
  RecordingWindow window;
  window.SetSizeLimits(200, 2000, 100, 100);
  window.ResizeTo(100, 300);
  // Width 100 is raised to the minimum of 200 and height 300 is cut to the maximum of 100, which
  // gives 100 + 200 = 300 and 80 + 100 = 180, the frame it started with.
  EXPECT_EQ(BRect(100, 80, 300, 180), window.Frame());
  window.ResizeTo(500, 100);
  EXPECT_EQ(BRect(100, 80, 600, 180), window.Frame());
}

TEST(WindowTest, PulsesArriveAtTheRate) {
  class PulsingWindow : public BWindow {
   public:
    PulsingWindow() : BWindow(BRect(0, 0, 10, 10), "", B_BORDERED_WINDOW, 0) {}
    void Pulse() override { pulses++; }
    int pulses = 0;
  } window;
  window.SetPulseRate(10000);
  // Waiting for three pulses rather than one shows that they repeat.
  ASSERT_TRUE(pump_events_until([&]() { return window.pulses >= 3; }));
  window.SetPulseRate(0);
}

}  // namespace
