/*
 * Checks the waiting thread's life cycle: deadline reached, stopped early, stopped too late,
 * started twice and never started. The tests pass a shared Action as the cookie; its mutex and
 * condition variable let a test hold the callback midway and observe the thread there. Deadlines
 * an hour ahead keep a thread waiting for as long as a test needs.
 */
#include "daemon/WaitingThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

constexpr bigtime_t kHour = 3600LL * 1000000;

// Counts runs of the action; can hold the action until released.
struct Action {
  std::mutex lock;
  std::condition_variable changed;
  int runs = 0;
  bool started = false;
  bool holdInAction = false;

  static void Run(void* cookie) {
    Action* self = static_cast<Action*>(cookie);
    std::unique_lock<std::mutex> guard(self->lock);
    self->started = true;
    self->changed.notify_all();
    // Passes straight through unless a test set holdInAction before Start; otherwise it blocks
    // here, with the lock given up, until Release.
    self->changed.wait(guard, [self] { return !self->holdInAction; });
    self->runs++;
  }
  void WaitUntilStarted() {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return started; });
  }
  void Release() {
    std::lock_guard<std::mutex> guard(lock);
    holdInAction = false;
    changed.notify_all();
  }
};

TEST(WaitingThreadTest, DeadlineReachedRunsTheActionOnce) {
  // An hour ago, now and 20 ms ahead: the first two skip the wait, the last normally sleeps
  // briefly.
  for (bigtime_t offset : {-kHour, bigtime_t(0), bigtime_t(20000)}) {
    SCOPED_TRACE(offset);
    Action action;
    WaitingThread thread(Action::Run, &action);
    ASSERT_EQ(thread.Start(WaitingThread::RealTimeNow() + offset), B_OK);
    thread.WaitForEnd();
    // Read without the lock, since WaitForEnd has already joined the thread.
    EXPECT_EQ(action.runs, 1);
    EXPECT_FALSE(thread.IsWaiting());
    EXPECT_FALSE(thread.Stop());
  }
}

TEST(WaitingThreadTest, StopEndsAWaitingThreadWithoutRunning) {
  // Declared before the thread, so it is destroyed after the thread's destructor has joined.
  Action action;
  WaitingThread thread(Action::Run, &action);
  ASSERT_EQ(thread.Start(WaitingThread::RealTimeNow() + kHour), B_OK);
  // Holds right after Start, which sets the waiting state itself.
  EXPECT_TRUE(thread.IsWaiting());
  EXPECT_GE(find_thread("Waiting thread"), 0);
  EXPECT_TRUE(thread.Stop());
  EXPECT_FALSE(thread.IsWaiting());
  EXPECT_EQ(action.runs, 0);
}

TEST(WaitingThreadTest, ThreadRunningItsActionIsLeftToFinish) {
  Action action;
  action.holdInAction = true;
  WaitingThread thread(Action::Run, &action);
  ASSERT_EQ(thread.Start(WaitingThread::RealTimeNow()), B_OK);
  // Once the action has started, the state is past waiting, so the checks below cannot race with
  // the deadline.
  action.WaitUntilStarted();
  EXPECT_FALSE(thread.IsWaiting());
  EXPECT_FALSE(thread.Stop());  // returns without waiting for the action
  action.Release();
  thread.WaitForEnd();
  EXPECT_EQ(action.runs, 1);
}

TEST(WaitingThreadTest, StartsOnlyOnce) {
  Action action;
  WaitingThread thread(Action::Run, &action);
  ASSERT_EQ(thread.Start(WaitingThread::RealTimeNow() + kHour), B_OK);
  EXPECT_EQ(thread.Start(WaitingThread::RealTimeNow()), B_NOT_ALLOWED);
  // The destructor stops the waiting thread.
}

TEST(WaitingThreadTest, NeverStartedThreadStopsQuietly) {
  Action action;
  WaitingThread thread(Action::Run, &action);
  EXPECT_FALSE(thread.Stop());
  thread.WaitForEnd();
  EXPECT_EQ(action.runs, 0);
}

}  // namespace
