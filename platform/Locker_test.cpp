/*
 * Tests recursion, ownership and timeouts of BLocker, and the scope of BAutolock. Helper threads
 * try the lock from outside while the test's thread holds it and again once it is free; they
 * report through a struct or their exit status, and the test's thread does the checking after they
 * end.
 */
#include "platform/Locker.h"

#include <gtest/gtest.h>

#include "platform/OS.h"

namespace {

// The starting values are the opposite of what the test expects, so a probe that never ran fails
// the checks.
struct Probe {
  BLocker* locker;
  status_t zeroTimeout = B_OK;
  status_t shortTimeout = B_OK;
  bool heldHere = true;
};

int32 ProbeFromOtherThread(void* data) {
  Probe* probe = static_cast<Probe*>(data);
  probe->heldHere = probe->locker->IsLocked();
  probe->locker->Unlock();  // not the holder: ignored
  probe->zeroTimeout = probe->locker->LockWithTimeout(0);
  probe->shortTimeout = probe->locker->LockWithTimeout(1000);
  return B_OK;
}

// The count travels back as the thread's exit status.
int32 LockAndCount(void* data) {
  BLocker* locker = static_cast<BLocker*>(data);
  if (!locker->Lock()) return B_ERROR;
  int32 count = locker->CountLocks();
  locker->Unlock();
  return count;
}

TEST(LockerTest, RecursiveAndOwnedByOneThread) {
  BLocker locker("test locker");
  EXPECT_FALSE(locker.IsLocked());
  EXPECT_EQ(locker.LockingThread(), -1);
  ASSERT_TRUE(locker.Lock());
  ASSERT_EQ(locker.LockWithTimeout(0), B_OK);
  EXPECT_EQ(locker.CountLocks(), 2);
  EXPECT_TRUE(locker.IsLocked());
  EXPECT_EQ(locker.LockingThread(), find_thread(nullptr));

  Probe probe{&locker};
  thread_id thread = spawn_thread(ProbeFromOtherThread, "probe", B_NORMAL_PRIORITY, &probe);
  resume_thread(thread);
  // The probe lives on this stack and is written by the other thread, so it is read only after
  // that thread has ended.
  wait_for_thread(thread, nullptr);
  EXPECT_FALSE(probe.heldHere);
  EXPECT_EQ(probe.zeroTimeout, B_WOULD_BLOCK);
  EXPECT_EQ(probe.shortTimeout, B_TIMED_OUT);
  // Still 2, so the other thread's Unlock took nothing off.
  EXPECT_EQ(locker.CountLocks(), 2);

  locker.Unlock();
  EXPECT_TRUE(locker.IsLocked());
  // The first unlock left a count of 1; this one frees the lock.
  locker.Unlock();
  EXPECT_FALSE(locker.IsLocked());

  // A new thread must now get the lock; were it still held, its Lock would wait without end.
  thread = spawn_thread(LockAndCount, "locker", B_NORMAL_PRIORITY, &locker);
  resume_thread(thread);
  status_t count = 0;
  wait_for_thread(thread, &count);
  EXPECT_EQ(count, 1);
}

TEST(LockerTest, AutolockHoldsForItsScope) {
  BLocker locker;
  {
    BAutolock lock(locker);
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_TRUE(locker.IsLocked());
    BAutolock again(&locker);
    EXPECT_EQ(locker.CountLocks(), 2);
  }
  EXPECT_FALSE(locker.IsLocked());
  BAutolock none(static_cast<BLocker*>(nullptr));
  EXPECT_FALSE(none.IsLocked());
}

}  // namespace
