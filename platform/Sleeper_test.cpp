/*
 * Tests Sleeper with a second thread that sleeps until it is interrupted, and on one thread with
 * short, past and already interrupted sleeps.
 */
#include "platform/Sleeper.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/OS.h"

namespace {

struct SleepJob {
  Sleeper sleeper;
  bool realTime = false;
  status_t result = B_ERROR;
};

int32 SleepLong(void* data) {
  SleepJob* job = static_cast<SleepJob*>(data);
  // An hour is far longer than the test should take, so a prompt return shows that the interrupt
  // worked.
  job->result = job->realTime ? job->sleeper.SleepUntilRealTime(time(nullptr) + 3600)
                              : job->sleeper.SleepFor(3600LL * 1000000);
  return B_OK;
}

TEST(SleeperTest, InterruptWakesALongSleep) {
  for (bool realTime : {false, true}) {
    SleepJob job;
    job.realTime = realTime;
    thread_id thread = spawn_thread(SleepLong, "sleeper", B_NORMAL_PRIORITY, &job);
    resume_thread(thread);
    while (!job.sleeper.IsSleeping()) snooze(200);
    // The loop above has seen the sleeper counted, so this call must find it and return true.
    EXPECT_TRUE(job.sleeper.InterruptIfSleeping());
    // The thread writes result before it ends, so result is read only after this wait.
    wait_for_thread(thread, nullptr);
    EXPECT_EQ(job.result, B_INTERRUPTED) << realTime;
  }
}

TEST(SleeperTest, SleepsThatEndOnTheirOwn) {
  Sleeper sleeper;
  EXPECT_EQ(sleeper.SleepFor(1000), B_OK);
  EXPECT_EQ(sleeper.SleepFor(0), B_OK);
  EXPECT_EQ(sleeper.SleepUntilRealTime(time(nullptr) - 10), B_OK);
  timespec soon;
  clock_gettime(CLOCK_REALTIME, &soon);
  soon.tv_nsec = (soon.tv_nsec + 2000000) % 1000000000;  // within two seconds
  // A remainder below 2000000 means the sum wrapped: 999000000 + 2000000 leaves 1000000, which
  // belongs to the next second.
  if (soon.tv_nsec < 2000000) soon.tv_sec++;
  EXPECT_EQ(sleeper.SleepUntilRealTime(soon), B_OK);
}

TEST(SleeperTest, AnEarlyInterruptIsNotLost) {
  Sleeper sleeper;
  EXPECT_FALSE(sleeper.InterruptIfSleeping());  // nobody sleeps: nothing happens
  EXPECT_EQ(sleeper.SleepFor(1000), B_OK);
  sleeper.Interrupt();
  EXPECT_TRUE(sleeper.IsInterrupted());
  EXPECT_EQ(sleeper.SleepFor(3600LL * 1000000), B_INTERRUPTED);
  // The first interrupted sleep does not use up the flag; the second returns at once too.
  EXPECT_EQ(sleeper.SleepFor(3600LL * 1000000), B_INTERRUPTED);
  sleeper.Reset();
  EXPECT_EQ(sleeper.SleepFor(1000), B_OK);
}

}  // namespace
