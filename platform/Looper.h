// BLooper: a thread with a message queue. Messages posted from any thread
// are handled on the looper's thread, one at a time, with the looper locked.
//
// Ownership: a looper is not deleted by Quit(); its owner deletes it after
// Quit() has returned (or after the loop ended on B_QUIT_REQUESTED). A
// subclass whose MessageReceived uses its own members calls Quit() in its
// destructor (or its owner calls it first), so that no message is handled
// while the object is half destroyed. BMessenger targets survive the
// looper: sending to a deleted looper fails with B_BAD_PORT_ID. A looper is
// never deleted from its own thread.
// Threads: PostMessage from any thread; the handlers run on the looper's thread
// alone, and another thread that touches what they use holds the looper's lock.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/AppDefs.h"
#include "platform/Locker.h"
#include "platform/Message.h"
#include "platform/OS.h"

class BLooper {
 public:
  explicit BLooper(const char* name = nullptr, int32 priority = B_NORMAL_PRIORITY);
  virtual ~BLooper();
  BLooper(const BLooper&) = delete;
  BLooper& operator=(const BLooper&) = delete;

  // Starts the looper's thread, named after the looper. Returns the thread,
  // or B_BAD_THREAD_STATE when it already ran.
  virtual thread_id Run();
  // From another thread: ends the loop after the message in hand and waits
  // for the thread (giving up the caller's hold on the lock meanwhile).
  // From the looper's own thread: the loop ends after the current message.
  // Messages still queued are dropped.
  virtual void Quit();
  // Asked on B_QUIT_REQUESTED; true ends the loop.
  virtual bool QuitRequested();
  virtual void MessageReceived(BMessage* message);
  // Handles one message: B_QUIT_REQUESTED goes to QuitRequested, the rest
  // to MessageReceived.
  virtual void DispatchMessage(BMessage* message);

  // Queue a copy of the message (from any thread). B_BAD_PORT_ID once the
  // loop has ended.
  status_t PostMessage(uint32 command);
  status_t PostMessage(const BMessage* message);

  bool Lock();
  void Unlock();
  status_t LockWithTimeout(bigtime_t timeout);
  bool IsLocked() const;
  thread_id LockingThread() const;
  int32 CountLocks() const;

  thread_id Thread() const;
  const char* Name() const;
  // The message being handled (on the looper's thread), else nullptr.
  BMessage* CurrentMessage() const;
  // Takes the current message away: the caller owns it.
  BMessage* DetachCurrentMessage();
  int32 CountQueuedMessages() const;

  // The looper whose thread is the given one, or nullptr.
  static BLooper* LooperForThread(thread_id thread);

  // Identifies this looper among live ones (for BMessenger).
  int64 Token() const { return token_; }

 private:
  static int32 LoopEntry(void* looper);
  void Loop();
  std::unique_ptr<BMessage> NextMessage();

  std::string name_;
  int32 priority_;
  int64 token_;
  BLocker locker_;
  mutable std::mutex queueLock_;
  std::condition_variable queueChanged_;
  std::deque<std::unique_ptr<BMessage>> queue_;
  bool quitting_ = false;
  bool ended_ = false;
  thread_id thread_ = -1;
  std::unique_ptr<BMessage> current_;
};
