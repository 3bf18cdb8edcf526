/*
 * Runs loopers on real threads and checks message order, quitting, and messengers that outlast
 * their looper. A recording subclass notes the number, thread and looper state for each message it
 * handles, and a 'done' message releases a semaphore that the test waits on. Messages are handled
 * in posting order, so once the wait returns, everything posted before 'done' has been recorded
 * and the test thread can read the results.
 */
#include "platform/Looper.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/Messenger.h"

namespace {

// Records every message it handles, and on which thread.
class RecordingLooper : public BLooper {
 public:
  // The semaphore starts at 0, so WaitUntilDone blocks until a 'done' message has been handled.
  RecordingLooper() : BLooper("recorder") { done_ = create_sem(0, "recorder done"); }
  ~RecordingLooper() override {
    // Quit here, while the vectors and the semaphore still exist: the loop's thread uses them in
    // MessageReceived and must have ended before they go.
    Quit();
    delete_sem(done_);
  }

  void MessageReceived(BMessage* message) override {
    // Stays -1 for a message without "n", such as 'done', which therefore adds an entry too.
    int32 value = -1;
    message->FindInt32("n", &value);
    values_.push_back(value);
    threads_.push_back(find_thread(nullptr));
    // Once false it stays false, so a single bad message is still visible at the end.
    lockedWhileHandling_ = lockedWhileHandling_ && IsLocked();
    currentSeen_ = currentSeen_ && CurrentMessage() == message;
    if (message->what == 'done') release_sem(done_);
  }

  bool QuitRequested() override {
    quitAsked_++;
    return allowQuit_;
  }

  void WaitUntilDone() { acquire_sem(done_); }

  sem_id done_;
  std::vector<int32> values_;
  std::vector<thread_id> threads_;
  bool lockedWhileHandling_ = true;
  bool currentSeen_ = true;
  bool allowQuit_ = false;
  int quitAsked_ = 0;
};

std::string ThreadComm(thread_id thread) {
  // Linux shows a thread's name in this file, which lets the test see the name the system really
  // has.
  std::ifstream comm("/proc/self/task/" + std::to_string(thread) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST(LooperTest, MessagesArriveInOrderOnTheLooperThread) {
  RecordingLooper looper;
  // Posted before Run: kept until the loop starts.
  BMessage first('numb');
  first.AddInt32("n", 0);
  ASSERT_EQ(looper.PostMessage(&first), B_OK);
  thread_id thread = looper.Run();
  ASSERT_GT(thread, 0);
  EXPECT_EQ(looper.Thread(), thread);
  EXPECT_EQ(ThreadComm(thread), "recorder");
  EXPECT_EQ(looper.Run(), B_BAD_THREAD_STATE);
  EXPECT_EQ(BLooper::LooperForThread(thread), &looper);

  for (int32 i = 1; i < 200; i++) {
    BMessage message('numb');
    message.AddInt32("n", i);
    ASSERT_EQ(looper.PostMessage(&message), B_OK);
  }
  looper.PostMessage('done');
  looper.WaitUntilDone();

  // The 200 numbered messages, 0 to 199, plus 'done'.
  ASSERT_EQ(looper.values_.size(), 201u);
  for (int32 i = 0; i < 200; i++) EXPECT_EQ(looper.values_[i], i);
  for (thread_id handler : looper.threads_) EXPECT_EQ(handler, thread);
  EXPECT_TRUE(looper.lockedWhileHandling_);
  EXPECT_TRUE(looper.currentSeen_);
  EXPECT_EQ(looper.CurrentMessage(), nullptr);  // not on the looper's thread
}

TEST(LooperTest, QuitRequestedDecides) {
  RecordingLooper looper;
  thread_id thread = looper.Run();
  looper.PostMessage(B_QUIT_REQUESTED);
  // Queued behind the quit request, so it is handled only if the refusal left the loop running.
  looper.PostMessage('done');
  looper.WaitUntilDone();  // refused: the loop goes on
  EXPECT_EQ(looper.quitAsked_, 1);

  looper.allowQuit_ = true;  // safe: the looper is idle, waiting for a message
  ASSERT_EQ(looper.PostMessage(B_QUIT_REQUESTED), B_OK);
  ASSERT_EQ(wait_for_thread(thread, nullptr), B_OK);
  EXPECT_EQ(looper.quitAsked_, 2);
  EXPECT_EQ(looper.PostMessage('late'), B_BAD_PORT_ID);
}

TEST(LooperTest, QuitFromAnotherThreadStopsAndWaits) {
  RecordingLooper looper;
  thread_id thread = looper.Run();
  // The caller may hold the looper's lock while it quits it.
  ASSERT_TRUE(looper.Lock());
  looper.PostMessage('numb');
  looper.Quit();
  EXPECT_EQ(wait_for_thread(thread, nullptr), B_BAD_THREAD_ID);  // already ended and waited for
  EXPECT_EQ(looper.PostMessage('late'), B_BAD_PORT_ID);
  looper.Quit();  // twice is harmless
}

TEST(LooperTest, MessengersOutliveTheirLooper) {
  // On the heap, so that the test can delete it while both messengers still exist.
  auto* looper = new RecordingLooper;
  looper->Run();
  BMessenger messenger(looper);
  BMessenger copy = messenger;
  EXPECT_TRUE(messenger.IsValid());
  BMessage message('numb');
  message.AddInt32("n", 11);
  ASSERT_EQ(messenger.SendMessage(&message), B_OK);
  ASSERT_EQ(copy.SendMessage('done'), B_OK);
  looper->WaitUntilDone();
  ASSERT_EQ(looper->values_.size(), 2u);
  EXPECT_EQ(looper->values_[0], 11);

  delete looper;
  EXPECT_FALSE(messenger.IsValid());
  EXPECT_EQ(messenger.SendMessage('gone'), B_BAD_PORT_ID);
  EXPECT_EQ(BMessenger().SendMessage('none'), B_BAD_PORT_ID);
  EXPECT_FALSE(BMessenger().IsValid());
}

}  // namespace
