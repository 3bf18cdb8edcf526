/*
 * Tests the thread, clock and semaphore calls with real threads. Small thread functions return
 * what they observed as their exit value, and the test body reads it through wait_for_thread.
 * Where a test needs a thread to be at a certain point, it polls the reported state or the
 * semaphore count instead of relying on a fixed delay.
 */
#include "platform/OS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>

namespace {

// Reads the name as the kernel holds it, not as the record does. getline drops the newline that
// ends the comm file, and an unreadable file gives an empty string.
std::string ThreadComm(thread_id thread) {
  std::ifstream comm("/proc/self/task/" + std::to_string(thread) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Gives 0 for an unknown or finished thread. The states start at 1, so this equals none of them.
thread_state StateOf(thread_id thread) {
  thread_info info;
  if (get_thread_info(thread, &info) != B_OK) return thread_state(0);
  return info.state;
}

// Polls (without a time limit: ctest's own timeout catches a hang) until
// the thread reaches the state.
void WaitForState(thread_id thread, thread_state state) {
  while (StateOf(thread) != state) snooze(200);
}

// data points to the caller's sem_id, which must stay in place until the thread has read it.
int32 WaitOnSemaphore(void* data) { return acquire_sem(*static_cast<sem_id*>(data)); }

TEST(ThreadTest, SpawnedThreadIsNamedAndWaitsForResume) {
  struct Case {
    const char* name;
    const char* visible;
  } cases[] = {
      {"backup", "backup"},
      {"a name longer than 15 bytes", "a name longer t"},
  };
  for (const Case& c : cases) {
    // The empty gate keeps the resumed thread alive. Without it the thread could end before the
    // second resume, which would then give B_BAD_THREAD_ID instead of B_BAD_THREAD_STATE.
    sem_id gate = create_sem(0, "gate");
    thread_id thread = spawn_thread(WaitOnSemaphore, c.name, B_NORMAL_PRIORITY, &gate);
    ASSERT_GT(thread, 0);
    EXPECT_EQ(ThreadComm(thread), c.visible);
    EXPECT_EQ(StateOf(thread), B_THREAD_SUSPENDED);
    // The kernel shows 15 bytes, but the lookup uses the record's name, which holds all 27 bytes
    // of the longer case.
    EXPECT_EQ(find_thread(c.name), thread);
    ASSERT_EQ(resume_thread(thread), B_OK);
    EXPECT_EQ(resume_thread(thread), B_BAD_THREAD_STATE);
    // It does not matter whether the thread already waits: a release that comes first leaves a
    // unit for it to take.
    release_sem(gate);
    status_t exitValue = -1;
    ASSERT_EQ(wait_for_thread(thread, &exitValue), B_OK);
    EXPECT_EQ(exitValue, B_OK);
    delete_sem(gate);
  }
}

// The number travels in the pointer itself, so nothing has to outlive the spawn.
int32 ReturnArgument(void* data) { return static_cast<int32>(reinterpret_cast<intptr_t>(data)); }

TEST(ThreadTest, WaitGivesTheExitValueOnce) {
  thread_id thread = spawn_thread(ReturnArgument, "exit value", B_NORMAL_PRIORITY,
                                  reinterpret_cast<void*>(intptr_t(-42)));
  resume_thread(thread);
  status_t exitValue = 0;
  ASSERT_EQ(wait_for_thread(thread, &exitValue), B_OK);
  EXPECT_EQ(exitValue, -42);
  // The first wait removed the record, so the id is unknown to both calls that follow.
  EXPECT_EQ(wait_for_thread(thread, &exitValue), B_BAD_THREAD_ID);
  EXPECT_EQ(resume_thread(thread), B_BAD_THREAD_ID);
  EXPECT_EQ(spawn_thread(nullptr, "none", B_NORMAL_PRIORITY, nullptr), B_BAD_VALUE);
}

TEST(ThreadTest, WaitingForASuspendedThreadStartsIt) {
  thread_id thread = spawn_thread(ReturnArgument, "never resumed", B_NORMAL_PRIORITY,
                                  reinterpret_cast<void*>(intptr_t(7)));
  status_t exitValue = 0;
  ASSERT_EQ(wait_for_thread(thread, &exitValue), B_OK);
  EXPECT_EQ(exitValue, 7);
}

int32 SuspendSelf(void* data) {
  // find_thread(nullptr) gives the caller's own id, which leads suspend_thread into its blocking
  // branch.
  suspend_thread(find_thread(nullptr));
  return 5;
}

TEST(ThreadTest, AThreadCanSuspendItself) {
  thread_id thread = spawn_thread(SuspendSelf, "self suspend", B_NORMAL_PRIORITY, nullptr);
  resume_thread(thread);
  // resume_thread set the state to B_THREAD_READY before it returned, so a suspended state seen
  // now comes from the thread's own call and not from the spawn.
  WaitForState(thread, B_THREAD_SUSPENDED);
  ASSERT_EQ(resume_thread(thread), B_OK);
  status_t exitValue = 0;
  ASSERT_EQ(wait_for_thread(thread, &exitValue), B_OK);
  EXPECT_EQ(exitValue, 5);
}

// An hour is 3,600,000,000 microseconds, more than 32 bits signed can hold, hence the LL.
int32 LongSnooze(void* data) { return snooze(3600LL * 1000000); }

TEST(ThreadTest, SuspendingASleepingThreadInterruptsItsSleep) {
  thread_id thread = spawn_thread(LongSnooze, "Waiting thread", B_NORMAL_PRIORITY, nullptr);
  resume_thread(thread);
  WaitForState(thread, B_THREAD_ASLEEP);
  ASSERT_EQ(suspend_thread(thread), B_OK);
  status_t exitValue = B_OK;
  // Also resumes the thread, which is suspended after its broken sleep and could not end
  // otherwise.
  ASSERT_EQ(wait_for_thread(thread, &exitValue), B_OK);
  EXPECT_EQ(exitValue, B_INTERRUPTED);
}

// Busy on purpose: it makes no call that would change its state, so it stays B_THREAD_RUNNING
// until told to stop.
int32 Spin(void* data) {
  auto* stop = static_cast<std::atomic<bool>*>(data);
  while (!stop->load()) {
  }
  return B_OK;
}

TEST(ThreadTest, ARunningThreadCannotBeSuspendedFromOutside) {
  std::atomic<bool> stop{false};
  thread_id thread = spawn_thread(Spin, "spinner", B_NORMAL_PRIORITY, &stop);
  resume_thread(thread);
  WaitForState(thread, B_THREAD_RUNNING);
  EXPECT_EQ(suspend_thread(thread), B_UNSUPPORTED);
  // The thread must be let go before the wait below, and stop must outlive it, since it lives on
  // this stack.
  stop = true;
  EXPECT_EQ(wait_for_thread(thread, nullptr), B_OK);
}

TEST(ThreadTest, SnoozeAndClocks) {
  bigtime_t before = system_time();
  EXPECT_EQ(snooze(1000), B_OK);
  EXPECT_GE(system_time(), before + 1000);  // a monotonic clock never goes back
  EXPECT_GT(real_time_clock(), 1600000000u);
  EXPECT_GT(find_thread(nullptr), 0);
}

// Follows one count through the calls: 1 is taken to 0, the next three attempts fail without
// changing it, a release brings it to 3, and taking 2 leaves 1, too few for another 2.
TEST(SemaphoreTest, TimeoutsAndCounts) {
  sem_id sem = create_sem(1, "counted");
  ASSERT_GT(sem, 0);
  EXPECT_EQ(acquire_sem(sem), B_OK);
  EXPECT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 0), B_WOULD_BLOCK);
  EXPECT_EQ(acquire_sem_etc(sem, 1, B_TIMEOUT, 1000), B_TIMED_OUT);
  EXPECT_EQ(acquire_sem_etc(sem, 1, B_ABSOLUTE_TIMEOUT, system_time() + 1000), B_TIMED_OUT);
  EXPECT_EQ(release_sem_etc(sem, 3, 0), B_OK);
  int32 count = 0;
  ASSERT_EQ(get_sem_count(sem, &count), B_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(acquire_sem_etc(sem, 2, B_RELATIVE_TIMEOUT, B_INFINITE_TIMEOUT), B_OK);
  EXPECT_EQ(acquire_sem_etc(sem, 2, B_RELATIVE_TIMEOUT, 0), B_WOULD_BLOCK);
  EXPECT_EQ(acquire_sem_etc(sem, 0, 0, 0), B_BAD_VALUE);
  EXPECT_EQ(release_sem_etc(sem, -1, 0), B_BAD_VALUE);
  EXPECT_EQ(create_sem(-1, "negative"), B_BAD_VALUE);
  ASSERT_EQ(delete_sem(sem), B_OK);
  EXPECT_EQ(acquire_sem(sem), B_BAD_SEM_ID);
  EXPECT_EQ(release_sem(sem), B_BAD_SEM_ID);
  EXPECT_EQ(delete_sem(sem), B_BAD_SEM_ID);
}

TEST(SemaphoreTest, DeleteWakesEveryWaiter) {
  sem_id sem = create_sem(0, "doomed");
  thread_id waiters[3];
  for (thread_id& waiter : waiters) {
    waiter = spawn_thread(WaitOnSemaphore, "sem waiter", B_NORMAL_PRIORITY, &sem);
    resume_thread(waiter);
  }
  // Each queued waiter lowers the reported count by 1, so -3 means that all three are in the
  // queue. Deleting earlier would let a late thread fail on lookup instead of being woken.
  int32 count = 0;
  while (get_sem_count(sem, &count) == B_OK && count > -3) snooze(200);
  EXPECT_EQ(count, -3);
  ASSERT_EQ(delete_sem(sem), B_OK);
  for (thread_id waiter : waiters) {
    status_t exitValue = B_OK;
    ASSERT_EQ(wait_for_thread(waiter, &exitValue), B_OK);
    EXPECT_EQ(exitValue, B_BAD_SEM_ID);
  }
}

TEST(SemaphoreTest, ReleaseLetsOneWaiterThrough) {
  sem_id sem = create_sem(0, "handoff");
  thread_id waiter = spawn_thread(WaitOnSemaphore, "sem waiter", B_NORMAL_PRIORITY, &sem);
  resume_thread(waiter);
  WaitForState(waiter, B_THREAD_WAITING);
  ASSERT_EQ(release_sem(sem), B_OK);
  // Starts as an error, so the B_OK checked below must have come from the waiter.
  status_t exitValue = B_ERROR;
  ASSERT_EQ(wait_for_thread(waiter, &exitValue), B_OK);
  EXPECT_EQ(exitValue, B_OK);
  int32 count = -1;
  get_sem_count(sem, &count);
  // The released unit went to the waiter: 0 + 1 - 1 leaves 0.
  EXPECT_EQ(count, 0);
  delete_sem(sem);
}

}  // namespace
