// Threads, semaphores and clocks in the platform's terms, over pthreads.
//
// A thread_id is the Linux thread id (gettid), so the threads that
// spawn_thread makes show under their names in `ps -L` and
// /proc/<pid>/task/<tid>/comm. Priorities are recorded, not applied.
#pragma once

#include <climits>
#include <cstdint>

#include "platform/SupportDefs.h"

typedef int32 (*thread_func)(void* data);

constexpr bigtime_t B_INFINITE_TIMEOUT = INT64_MAX;
constexpr int32 B_OS_NAME_LENGTH = 32;
// Linux keeps 15 bytes of a thread's name.
constexpr int32 B_THREAD_NAME_VISIBLE_LENGTH = 15;

enum : int32 {
  B_IDLE_PRIORITY = 0,
  B_LOWEST_ACTIVE_PRIORITY = 1,
  B_LOW_PRIORITY = 5,
  B_NORMAL_PRIORITY = 10,
  B_DISPLAY_PRIORITY = 15,
  B_URGENT_DISPLAY_PRIORITY = 20,
  B_REAL_TIME_DISPLAY_PRIORITY = 100,
  B_URGENT_PRIORITY = 110,
  B_REAL_TIME_PRIORITY = 120,
};

// Flags of acquire_sem_etc and release_sem_etc.
enum : uint32 {
  B_CAN_INTERRUPT = 0x01,
  B_DO_NOT_RESCHEDULE = 0x02,
  B_CHECK_PERMISSION = 0x04,
  B_TIMEOUT = 0x08,
  B_RELATIVE_TIMEOUT = 0x08,
  B_ABSOLUTE_TIMEOUT = 0x10,  // timeout is a system_time()
};

enum thread_state {
  B_THREAD_RUNNING = 1,
  B_THREAD_READY,  // resumed, not yet running
  B_THREAD_RECEIVING,
  B_THREAD_ASLEEP,     // inside snooze
  B_THREAD_SUSPENDED,  // not yet resumed, or suspended
  B_THREAD_WAITING,    // inside acquire_sem
};

struct thread_info {
  thread_id thread;
  char name[B_OS_NAME_LENGTH];
  thread_state state;
  int32 priority;
};

// Threads. spawn_thread returns a thread that waits until resume_thread;
// a negative result is a status (B_BAD_VALUE, B_NO_MORE_THREADS).
thread_id spawn_thread(thread_func function, const char* name, int32 priority, void* data);
status_t resume_thread(thread_id thread);
// A thread may suspend itself (it waits until resumed). Another thread can
// be suspended while it sleeps in snooze: its snooze then returns
// B_INTERRUPTED once it is resumed. A thread that is running elsewhere
// cannot be stopped safely here: B_UNSUPPORTED.
status_t suspend_thread(thread_id thread);
// Waits for the thread to end (resuming it when it is suspended) and gives
// its exit value. A thread's record is kept until someone waits for it.
status_t wait_for_thread(thread_id thread, status_t* exitValue);
// nullptr: the calling thread (any thread). A name: a thread made by
// spawn_thread with that name, or B_NAME_NOT_FOUND.
thread_id find_thread(const char* name);
// Only for threads made by spawn_thread.
status_t get_thread_info(thread_id thread, thread_info* info);

// Sleeps for the given microseconds. B_OK, or B_INTERRUPTED when another
// thread suspended this one during the sleep (see suspend_thread).
status_t snooze(bigtime_t microseconds);

// Microseconds of a monotonic clock (never set back).
bigtime_t system_time();
// Wall-clock seconds and microseconds since 1970.
uint32 real_time_clock();
bigtime_t real_time_clock_usecs();

// Ends the process at once, as a kill -9 from outside would: no handler,
// no exit code of its own, no buffer flushed. For the tests of what a
// killed run leaves behind.
[[noreturn]] void kill_this_team();

// Counting semaphores. Waiters are served in the order in which they came.
sem_id create_sem(int32 count, const char* name);
// Waiters wake with B_BAD_SEM_ID.
status_t delete_sem(sem_id sem);
status_t acquire_sem(sem_id sem);
// With B_RELATIVE_TIMEOUT (or B_ABSOLUTE_TIMEOUT) the wait ends with
// B_TIMED_OUT; a relative timeout of 0 does not wait (B_WOULD_BLOCK).
// Without a timeout flag, or with B_INFINITE_TIMEOUT, it waits as long as
// it takes.
status_t acquire_sem_etc(sem_id sem, int32 count, uint32 flags, bigtime_t timeout);
status_t release_sem(sem_id sem);
status_t release_sem_etc(sem_id sem, int32 count, uint32 flags);
// The count; negative when threads wait (minus what they wait for).
status_t get_sem_count(sem_id sem, int32* count);
