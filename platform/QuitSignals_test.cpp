/*
 * Raises real SIGTERM and SIGINT signals in the test process and checks that they arrive at a
 * looper as quit requests. A looper is run, then registered, and only then signalled. The test
 * blocks on the looper's counter, because the request may be handled on another thread.
 */
#include "platform/QuitSignals.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <condition_variable>
#include <mutex>

#include "platform/Looper.h"

namespace {

class CountingLooper : public BLooper {
 public:
  // Quits while lock_ and changed_ still exist, since QuitRequested() uses both.
  ~CountingLooper() override { Quit(); }
  bool QuitRequested() override {
    std::lock_guard<std::mutex> guard(lock_);
    requests_++;
    changed_.notify_all();
    return false;  // stays, to count the next one
  }
  // count is a total since construction, so after one SIGTERM the wait for SIGINT asks for 2.
  void WaitForRequests(int count) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return requests_ >= count; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int requests_ = 0;
};

TEST(QuitSignalsTest, TerminationSignalsAskTheLooperToQuit) {
  CountingLooper looper;
  looper.Run();
  ASSERT_EQ(quit_on_termination_signals(&looper), B_OK);
  raise(SIGTERM);
  looper.WaitForRequests(1);
  raise(SIGINT);
  looper.WaitForRequests(2);
}

TEST(QuitSignalsTest, SignalAfterTheLooperWentIsDropped) {
  {
    CountingLooper gone;
    gone.Run();
    ASSERT_EQ(quit_on_termination_signals(&gone), B_OK);
  }
  raise(SIGTERM);  // the process goes on
  CountingLooper looper;
  looper.Run();
  ASSERT_EQ(quit_on_termination_signals(&looper), B_OK);
  raise(SIGTERM);
  looper.WaitForRequests(1);
}

}  // namespace
