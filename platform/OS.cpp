/*
 * Implements threads, snooze, clocks and counting semaphores on pthreads and the C++ library. Two
 * process-wide tables map ids to shared records, and each record has its own mutex and condition
 * variable, on which suspension, sleep, thread end and semaphore waits block. A thread is spawned
 * suspended, registers itself, waits for a resume, runs its function and then publishes its exit
 * value for wait_for_thread. Lookups copy a shared_ptr out of the table, so a record outlives its
 * removal while someone still uses it. Where a table lock and a thread record's lock are both
 * held, the table lock is taken first.
 */
#include "platform/OS.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

// ---- Threads -------------------------------------------------------------

struct ThreadRecord {
  // Guards the mutable fields below. The function, data, name, priority and id are set before the
  // record enters the table and stay unchanged afterwards, so they can be read without it.
  std::mutex lock;
  std::condition_variable changed;
  thread_func function = nullptr;
  void* data = nullptr;
  std::string name;
  int32 priority = B_NORMAL_PRIORITY;
  thread_id id = -1;
  thread_state state = B_THREAD_SUSPENDED;
  // The predicate that waits test, while state is what get_thread_info reports. Because it is a
  // stored flag, a resume that comes before the thread has begun to wait is not lost.
  bool suspended = true;
  bool interrupted = false;  // its snooze was broken by suspend_thread
  bool done = false;
  status_t exitValue = B_OK;
};

// Records of finished threads that nobody waited for are dropped, oldest
// first, beyond this many.
constexpr size_t kKeptFinishedThreads = 1024;

// Holds suspended, running and finished threads alike, since wait_for_thread needs the exit value
// after the end. The finished queue keeps ids in order of ending, so the oldest come up first when
// it grows too long.
struct ThreadTable {
  std::mutex lock;
  std::map<thread_id, std::shared_ptr<ThreadRecord>> threads;
  std::deque<thread_id> finished;
};

// The thread and semaphore tables live for the whole process (never
// destroyed), so threads stopped by static destructors at exit still work.
ThreadTable& Threads() {
  static ThreadTable* table = new ThreadTable;
  return *table;
}

// Null in threads that spawn_thread did not make. It shares ownership, so the record stays valid
// for its own thread even after wait_for_thread has taken it out of the table.
thread_local std::shared_ptr<ThreadRecord> tCurrentThread;

std::shared_ptr<ThreadRecord> FindRecord(thread_id id) {
  ThreadTable& table = Threads();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.threads.find(id);
  return it == table.threads.end() ? nullptr : it->second;
}

// Erases only if the table still holds this very record. The kernel can reuse the id of an ended
// thread, and a newer thread may by now have replaced the entry under the same id.
void ForgetRecord(const std::shared_ptr<ThreadRecord>& record) {
  ThreadTable& table = Threads();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.threads.find(record->id);
  if (it != table.threads.end() && it->second == record) table.threads.erase(it);
}

void NoteFinished(thread_id id) {
  ThreadTable& table = Threads();
  std::lock_guard<std::mutex> guard(table.lock);
  table.finished.push_back(id);
  while (table.finished.size() > kKeptFinishedThreads) {
    auto it = table.threads.find(table.finished.front());
    table.finished.pop_front();
    // wait_for_thread removes records without touching the queue, so a queued id may have no entry
    // left.
    if (it == table.threads.end()) continue;
    std::lock_guard<std::mutex> recordGuard(it->second->lock);
    if (it->second->done) table.threads.erase(it);
  }
}

// Handshake between spawn_thread and the new thread. It lives on spawn_thread's stack, so the new
// thread may use it only until it has reported itself registered.
struct StartArgs {
  std::shared_ptr<ThreadRecord> record;
  std::mutex lock;
  std::condition_variable ready;
  bool registered = false;
};

void* ThreadStart(void* argument) {
  StartArgs* start = static_cast<StartArgs*>(argument);
  std::shared_ptr<ThreadRecord> record = start->record;
  tCurrentThread = record;
  // Only the new thread can ask for its own kernel id, which is why spawn_thread has to wait for
  // it before it can return one.
  record->id = static_cast<thread_id>(syscall(SYS_gettid));
  // pthread_setname_np rejects a name of more than 15 bytes instead of cutting it, so it is cut
  // here. The record keeps the longer name for find_thread.
  std::string visibleName = record->name.substr(0, B_THREAD_NAME_VISIBLE_LENGTH);
  pthread_setname_np(pthread_self(), visibleName.c_str());
  {
    ThreadTable& table = Threads();
    std::lock_guard<std::mutex> guard(table.lock);
    table.threads[record->id] = record;
  }
  {
    // Notifying while the lock is held keeps spawn_thread from returning, and so destroying start,
    // before notify_one is finished.
    std::lock_guard<std::mutex> guard(start->lock);
    start->registered = true;
    start->ready.notify_one();
  }
  // start is gone from here on: spawn_thread has returned.
  {
    std::unique_lock<std::mutex> guard(record->lock);
    record->changed.wait(guard, [&] { return !record->suspended; });
    record->state = B_THREAD_RUNNING;
  }
  // Runs with no lock held, so the function may itself suspend, snooze or wait on semaphores.
  status_t exitValue = record->function(record->data);
  {
    std::lock_guard<std::mutex> guard(record->lock);
    record->exitValue = exitValue;
    record->done = true;
    record->changed.notify_all();
  }
  // The record's lock is released by now. NoteFinished takes the table lock first and record locks
  // inside it, so calling it with the record locked would reverse that order.
  NoteFinished(record->id);
  tCurrentThread.reset();
  return nullptr;
}

void SetState(const std::shared_ptr<ThreadRecord>& record, thread_state state) {
  if (record == nullptr) return;
  std::lock_guard<std::mutex> guard(record->lock);
  record->state = state;
}

// A steady-clock deadline that far-off timeouts cannot overflow.
std::chrono::steady_clock::time_point DeadlineAfter(bigtime_t microseconds) {
  // INT64_MAX microseconds would overflow once converted to nanoseconds. The cap is
  // 3,153,600,000,000,000 microseconds, about 3.15e18 nanoseconds, which leaves room below the
  // 64-bit limit of about 9.22e18 for adding the current time.
  constexpr bigtime_t kCentury = bigtime_t(100) * 365 * 24 * 3600 * 1000000;
  if (microseconds < 0) microseconds = 0;
  if (microseconds > kCentury) microseconds = kCentury;
  return std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
}

// Waits on the record until resumed; the record's lock is held.
void WaitWhileSuspended(ThreadRecord& record, std::unique_lock<std::mutex>& guard) {
  record.state = B_THREAD_SUSPENDED;
  record.changed.wait(guard, [&] { return !record.suspended; });
  record.state = B_THREAD_RUNNING;
}

// ---- Semaphores ------------------------------------------------------------

struct Waiter {
  int32 count;
};

// Units are handed out strictly from the front of waiters. The entries point to Waiter objects on
// the stacks of threads blocked in acquire_sem_etc, so each must be removed before its call
// returns.
struct Semaphore {
  std::mutex lock;
  std::condition_variable changed;
  std::string name;
  int32 count = 0;
  bool deleted = false;
  std::deque<Waiter*> waiters;  // first come, first served
};

struct SemaphoreTable {
  std::mutex lock;
  std::map<sem_id, std::shared_ptr<Semaphore>> semaphores;
  sem_id nextId = 1;
};

SemaphoreTable& Semaphores() {
  static SemaphoreTable* table = new SemaphoreTable;
  return *table;
}

std::shared_ptr<Semaphore> FindSemaphore(sem_id id) {
  SemaphoreTable& table = Semaphores();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.semaphores.find(id);
  return it == table.semaphores.end() ? nullptr : it->second;
}

// The caller holds the semaphore's lock. With a count of 3 and waiters for 1 and 2, the first
// takes 1 and leaves; the second may have gone back to sleep because it was not at the front, and
// without the wakeup here it would sleep on although 2 units remain.
void RemoveWaiter(Semaphore& semaphore, Waiter* waiter) {
  for (auto it = semaphore.waiters.begin(); it != semaphore.waiters.end(); ++it) {
    if (*it == waiter) {
      semaphore.waiters.erase(it);
      break;
    }
  }
  // The next waiter may be able to go now.
  semaphore.changed.notify_all();
}

}  // namespace

thread_id spawn_thread(thread_func function, const char* name, int32 priority, void* data) {
  if (function == nullptr) return B_BAD_VALUE;
  auto record = std::make_shared<ThreadRecord>();
  record->function = function;
  record->data = data;
  // Cut to 31 bytes so that the name and its terminator fit thread_info's 32-byte field.
  record->name = (name != nullptr) ? std::string(name).substr(0, B_OS_NAME_LENGTH - 1)
                                   : std::string("unnamed thread");
  record->priority = priority;

  StartArgs start;
  start.record = record;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Nobody joins the pthread. Its end is announced through the record's done flag, so the pthread
  // resources can be released by the system on exit.
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t handle;
  int error = pthread_create(&handle, &attributes, ThreadStart, &start);
  pthread_attr_destroy(&attributes);
  if (error != 0) return B_NO_MORE_THREADS;
  std::unique_lock<std::mutex> guard(start.lock);
  // Keeps start alive until the new thread is finished with it, and makes sure the id is set and
  // in the table before the caller sees it.
  start.ready.wait(guard, [&] { return start.registered; });
  return record->id;
}

status_t resume_thread(thread_id thread) {
  std::shared_ptr<ThreadRecord> record = FindRecord(thread);
  if (record == nullptr) return B_BAD_THREAD_ID;
  std::lock_guard<std::mutex> guard(record->lock);
  if (record->done) return B_BAD_THREAD_ID;
  if (!record->suspended) return B_BAD_THREAD_STATE;
  record->suspended = false;
  record->state = B_THREAD_READY;
  record->changed.notify_all();
  return B_OK;
}

// A thread suspending itself blocks here until resumed. For another thread this only marks a
// sleeper and wakes it; snooze then does the actual waiting. Suspending an already suspended
// thread is a successful no-op.
status_t suspend_thread(thread_id thread) {
  std::shared_ptr<ThreadRecord> record = FindRecord(thread);
  if (record == nullptr) return B_BAD_THREAD_ID;
  std::unique_lock<std::mutex> guard(record->lock);
  if (record->done) return B_BAD_THREAD_ID;
  if (record == tCurrentThread) {
    record->suspended = true;
    WaitWhileSuspended(*record, guard);
    return B_OK;
  }
  if (record->suspended) return B_OK;
  if (record->state != B_THREAD_ASLEEP) return B_UNSUPPORTED;
  record->suspended = true;
  // Kept apart from suspended because a resume may clear that flag before the sleeper has run
  // again. The sleeper still learns that its sleep was broken.
  record->interrupted = true;
  record->changed.notify_all();
  return B_OK;
}

status_t wait_for_thread(thread_id thread, status_t* exitValue) {
  std::shared_ptr<ThreadRecord> record = FindRecord(thread);
  // A thread waiting for itself would never see done become true.
  if (record == nullptr || record == tCurrentThread) return B_BAD_THREAD_ID;
  {
    std::unique_lock<std::mutex> guard(record->lock);
    if (record->suspended) {
      record->suspended = false;
      record->state = B_THREAD_READY;
      record->changed.notify_all();
    }
    // The wait releases the record's lock, so the thread can publish its result. If it has ended
    // already, this passes at once.
    record->changed.wait(guard, [&] { return record->done; });
    if (exitValue != nullptr) *exitValue = record->exitValue;
  }
  ForgetRecord(record);
  return B_OK;
}

thread_id find_thread(const char* name) {
  if (name == nullptr) return static_cast<thread_id>(syscall(SYS_gettid));
  ThreadTable& table = Threads();
  std::lock_guard<std::mutex> guard(table.lock);
  // The table is ordered by id, so among live threads of the same name the lowest id wins.
  // Finished threads are still in the table and are passed over.
  for (const auto& [id, record] : table.threads) {
    std::lock_guard<std::mutex> recordGuard(record->lock);
    if (!record->done && record->name == name) return id;
  }
  return B_NAME_NOT_FOUND;
}

status_t get_thread_info(thread_id thread, thread_info* info) {
  if (info == nullptr) return B_BAD_VALUE;
  std::shared_ptr<ThreadRecord> record = FindRecord(thread);
  if (record == nullptr) return B_BAD_THREAD_ID;
  std::lock_guard<std::mutex> guard(record->lock);
  // A finished thread counts as unknown here, although its record may still be there for
  // wait_for_thread.
  if (record->done) return B_BAD_THREAD_ID;
  info->thread = record->id;
  snprintf(info->name, sizeof(info->name), "%s", record->name.c_str());
  info->state = record->state;
  info->priority = record->priority;
  return B_OK;
}

status_t snooze(bigtime_t microseconds) {
  std::shared_ptr<ThreadRecord> record = tCurrentThread;
  if (record == nullptr) {
    // A thread of another origin: nobody can suspend it, a plain sleep.
    if (microseconds <= 0) return B_OK;
    // Splits into seconds and nanoseconds: 1,500,000 microseconds become 1 s and 500,000,000 ns.
    timespec rest = {static_cast<time_t>(microseconds / 1000000),
                     static_cast<long>(microseconds % 1000000) * 1000};
    // A signal ends nanosleep early and leaves the unslept time in rest, so repeating the call
    // sleeps only the remainder.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
    return B_OK;
  }
  std::unique_lock<std::mutex> guard(record->lock);
  auto deadline = DeadlineAfter(microseconds);
  record->state = B_THREAD_ASLEEP;
  // A wakeup alone proves nothing, so the flag and the clock are checked again each time. The
  // fixed deadline keeps early wakeups from lengthening the sleep.
  while (!record->interrupted && std::chrono::steady_clock::now() < deadline) {
    record->changed.wait_until(guard, deadline);
  }
  record->state = B_THREAD_RUNNING;
  if (!record->interrupted) return B_OK;
  record->interrupted = false;
  // If a resume or wait_for_thread has already cleared suspended, there is nothing left to wait
  // for, and the snooze just reports the interruption.
  if (record->suspended) WaitWhileSuspended(*record, guard);
  return B_INTERRUPTED;
}

bigtime_t system_time() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<bigtime_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void kill_this_team() {
  // SIGKILL cannot be caught or ignored; the loop keeps the promise of [[noreturn]] should kill
  // return first.
  for (;;) kill(getpid(), SIGKILL);
}

uint32 real_time_clock() { return static_cast<uint32>(time(nullptr)); }

bigtime_t real_time_clock_usecs() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<bigtime_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

sem_id create_sem(int32 count, const char* name) {
  if (count < 0) return B_BAD_VALUE;
  auto semaphore = std::make_shared<Semaphore>();
  semaphore->count = count;
  semaphore->name = name != nullptr ? name : "unnamed semaphore";
  SemaphoreTable& table = Semaphores();
  std::lock_guard<std::mutex> guard(table.lock);
  // Ids only count upwards and are not reused, so an old id cannot come to mean a newer semaphore.
  // Stopping here keeps the counter from overflowing.
  if (table.nextId == INT32_MAX) return B_NO_MORE_SEMS;
  sem_id id = table.nextId++;
  table.semaphores[id] = semaphore;
  return id;
}

status_t delete_sem(sem_id sem) {
  std::shared_ptr<Semaphore> semaphore;
  {
    SemaphoreTable& table = Semaphores();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.semaphores.find(sem);
    if (it == table.semaphores.end()) return B_BAD_SEM_ID;
    semaphore = it->second;
    table.semaphores.erase(it);
  }
  // Leaving the table stops new lookups, but threads that already hold the semaphore must be told
  // by the flag. Their shared_ptr keeps it alive until they have woken and left.
  std::lock_guard<std::mutex> guard(semaphore->lock);
  semaphore->deleted = true;
  semaphore->changed.notify_all();
  return B_OK;
}

status_t acquire_sem(sem_id sem) { return acquire_sem_etc(sem, 1, 0, 0); }

status_t acquire_sem_etc(sem_id sem, int32 count, uint32 flags, bigtime_t timeout) {
  if (count < 1) return B_BAD_VALUE;
  std::shared_ptr<Semaphore> semaphore = FindSemaphore(sem);
  if (semaphore == nullptr) return B_BAD_SEM_ID;

  bool timed =
      (flags & (B_RELATIVE_TIMEOUT | B_ABSOLUTE_TIMEOUT)) != 0 && timeout != B_INFINITE_TIMEOUT;
  std::chrono::steady_clock::time_point deadline;
  if (timed) {
    bigtime_t remaining = timeout;
    // An absolute time becomes the time remaining: 5,000,000 at a system_time of 4,999,000 leaves
    // 1000 microseconds. Zero and negative times skip the subtraction, which could otherwise
    // overflow.
    if (flags & B_ABSOLUTE_TIMEOUT) remaining = timeout <= 0 ? 0 : timeout - system_time();
    deadline = DeadlineAfter(remaining);
  }

  std::unique_lock<std::mutex> guard(semaphore->lock);
  if (semaphore->deleted) return B_BAD_SEM_ID;
  // Units are taken at once only if nobody queues. Otherwise a small request could keep overtaking
  // a larger one that came earlier.
  if (semaphore->waiters.empty() && semaphore->count >= count) {
    semaphore->count -= count;
    return B_OK;
  }
  // Decided before queueing, so a poll does not disturb the order. An absolute time already past
  // goes on instead and ends with B_TIMED_OUT.
  if (timed && (flags & B_RELATIVE_TIMEOUT) && timeout <= 0) return B_WOULD_BLOCK;

  Waiter waiter{count};
  semaphore->waiters.push_back(&waiter);
  std::shared_ptr<ThreadRecord> record = tCurrentThread;
  // Set after queueing and with the semaphore locked, so whoever sees B_THREAD_WAITING and then
  // releases finds this waiter in the queue.
  SetState(record, B_THREAD_WAITING);
  status_t result;
  while (true) {
    if (semaphore->deleted) {
      RemoveWaiter(*semaphore, &waiter);
      result = B_BAD_SEM_ID;
      break;
    }
    if (semaphore->waiters.front() == &waiter && semaphore->count >= count) {
      semaphore->count -= count;
      RemoveWaiter(*semaphore, &waiter);
      result = B_OK;
      break;
    }
    if (!timed) {
      // A timeout counts only if the semaphore is still there and this waiter still cannot go. If
      // units arrived just at the deadline, the loop runs once more and takes them.
      semaphore->changed.wait(guard);
    } else if (semaphore->changed.wait_until(guard, deadline) == std::cv_status::timeout &&
               !(semaphore->waiters.front() == &waiter && semaphore->count >= count) &&
               !semaphore->deleted) {
      RemoveWaiter(*semaphore, &waiter);
      result = B_TIMED_OUT;
      break;
    }
  }
  SetState(record, B_THREAD_RUNNING);
  return result;
}

status_t release_sem(sem_id sem) { return release_sem_etc(sem, 1, 0); }

status_t release_sem_etc(sem_id sem, int32 count, uint32 flags) {
  if (count < 0) return B_BAD_VALUE;
  std::shared_ptr<Semaphore> semaphore = FindSemaphore(sem);
  if (semaphore == nullptr) return B_BAD_SEM_ID;
  std::lock_guard<std::mutex> guard(semaphore->lock);
  if (semaphore->deleted) return B_BAD_SEM_ID;
  // Tests by subtraction, because the sum itself could overflow: at INT32_MAX - 2, releasing 3 is
  // refused and the count stays as it was.
  if (semaphore->count > INT32_MAX - count) return B_BAD_VALUE;
  semaphore->count += count;
  semaphore->changed.notify_all();
  return B_OK;
}

status_t get_sem_count(sem_id sem, int32* count) {
  if (count == nullptr) return B_BAD_VALUE;
  std::shared_ptr<Semaphore> semaphore = FindSemaphore(sem);
  if (semaphore == nullptr) return B_BAD_SEM_ID;
  std::lock_guard<std::mutex> guard(semaphore->lock);
  int64 demand = 0;
  for (const Waiter* waiter : semaphore->waiters) demand += waiter->count;
  // Queued requests count as debt: 0 units with three waiters for 1 each give -3. The sum is
  // 64-bit, and only the lower end needs clamping, as the stored count already fits.
  int64 value = static_cast<int64>(semaphore->count) - demand;
  *count = value < INT32_MIN ? INT32_MIN : static_cast<int32>(value);
  return B_OK;
}
