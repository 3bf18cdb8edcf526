/*
 * Runs a thread that handles queued messages one at a time. PostMessage appends a copy and wakes
 * NextMessage; Loop then takes locker_, makes the message current_ and dispatches it. A separate
 * mutex, queueLock_, guards the queue, the thread id and the two ending flags. It is not held
 * while a handler runs, so handlers can post and other threads can queue messages meanwhile. Quit
 * sets quitting_, which NextMessage checks before the queue.
 */
#include "platform/Looper.h"

#include "platform/LooperRegistry.h"

BLooper::BLooper(const char* name, int32 priority)
    : name_(name ? name : "looper"), priority_(priority), locker_(name) {
  token_ = LooperRegistry::Add(this);
}

BLooper::~BLooper() {
  // Removed first, so that no post through the token can reach the looper while it is torn down.
  LooperRegistry::Remove(token_);
  // In a destructor this runs BLooper's own Quit, not a subclass's override.
  Quit();
}

thread_id BLooper::Run() {
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    // ended_ also refuses a looper that was quit before it ever ran.
    if (thread_ >= 0 || ended_) return B_BAD_THREAD_STATE;
  }
  thread_id thread = spawn_thread(LoopEntry, name_.c_str(), priority_, this);
  if (thread < 0) return thread;
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    thread_ = thread;
  }
  LooperRegistry::SetThread(token_, thread);
  // Resumed last, so that handlers already find the thread in thread_ and in the registry.
  resume_thread(thread);
  return thread;
}

int32 BLooper::LoopEntry(void* looper) {
  static_cast<BLooper*>(looper)->Loop();
  return B_OK;
}

std::unique_ptr<BMessage> BLooper::NextMessage() {
  std::unique_lock<std::mutex> guard(queueLock_);
  queueChanged_.wait(guard, [&] { return quitting_ || !queue_.empty(); });
  // Quitting wins over waiting messages: with three queued, none of them is handed out any more.
  if (quitting_) return nullptr;
  std::unique_ptr<BMessage> message = std::move(queue_.front());
  queue_.pop_front();
  return message;
}

void BLooper::Loop() {
  while (std::unique_ptr<BMessage> message = NextMessage()) {
    Lock();
    current_ = std::move(message);
    if (current_) DispatchMessage(current_.get());
    // Freed while the looper is still locked. If a handler detached the message, current_ is
    // already empty and the caller keeps it.
    current_.reset();
    Unlock();
  }
  std::lock_guard<std::mutex> guard(queueLock_);
  ended_ = true;
  queue_.clear();
}

void BLooper::Quit() {
  thread_id thread;
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    quitting_ = true;
    queueChanged_.notify_all();
    thread = thread_;
    // Without a thread no Loop will run to do the ending, so it is done here.
    if (thread < 0) {
      ended_ = true;
      queue_.clear();
    }
  }
  // The looper's own thread can't wait for itself; it returns, and Loop ends when it asks for the
  // next message.
  if (thread < 0 || thread == find_thread(nullptr)) return;
  // The loop may need the lock to finish the message in hand. The caller's
  // hold is not given back: the looper has ended.
  locker_.UnlockFully();
  status_t exitValue;
  wait_for_thread(thread, &exitValue);
}

bool BLooper::QuitRequested() { return true; }

void BLooper::MessageReceived(BMessage* message) {}

void BLooper::DispatchMessage(BMessage* message) {
  if (message->what == B_QUIT_REQUESTED) {
    // A false answer from QuitRequested drops the request, and the looper runs on.
    if (QuitRequested()) Quit();
    return;
  }
  MessageReceived(message);
}

status_t BLooper::PostMessage(uint32 command) {
  BMessage message(command);
  return PostMessage(&message);
}

status_t BLooper::PostMessage(const BMessage* message) {
  if (message == nullptr) return B_BAD_VALUE;
  // Copied before the lock is taken, so that a large message does not hold up the queue.
  auto copy = std::make_unique<BMessage>(*message);
  std::lock_guard<std::mutex> guard(queueLock_);
  if (quitting_ || ended_) return B_BAD_PORT_ID;
  queue_.push_back(std::move(copy));
  queueChanged_.notify_one();
  return B_OK;
}

bool BLooper::Lock() { return locker_.Lock(); }
void BLooper::Unlock() { locker_.Unlock(); }
status_t BLooper::LockWithTimeout(bigtime_t timeout) { return locker_.LockWithTimeout(timeout); }
bool BLooper::IsLocked() const { return locker_.IsLocked(); }
thread_id BLooper::LockingThread() const { return locker_.LockingThread(); }
int32 BLooper::CountLocks() const { return locker_.CountLocks(); }

thread_id BLooper::Thread() const {
  std::lock_guard<std::mutex> guard(queueLock_);
  return thread_;
}

const char* BLooper::Name() const { return name_.c_str(); }

BMessage* BLooper::CurrentMessage() const {
  // current_ has no lock of its own, so only the looper's thread may look at it.
  return find_thread(nullptr) == Thread() ? current_.get() : nullptr;
}

BMessage* BLooper::DetachCurrentMessage() {
  if (find_thread(nullptr) != Thread()) return nullptr;
  return current_.release();
}

int32 BLooper::CountQueuedMessages() const {
  std::lock_guard<std::mutex> guard(queueLock_);
  return static_cast<int32>(queue_.size());
}

BLooper* BLooper::LooperForThread(thread_id thread) { return LooperRegistry::ForThread(thread); }
