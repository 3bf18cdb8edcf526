// PreOpenLooper: watches the mount notices while the removable-disk medium
// waits for its disk. When a volume of the watched device appears it names
// it to the medium and releases the medium's semaphore.
// Threads: a looper of its own; it reaches the waiting medium only through the
// semaphore and the atomic device number.
#pragma once

#include <atomic>

#include "platform/Looper.h"
#include "platform/OS.h"

class PreOpenLooper : public BLooper {
 public:
  // Starts its thread at once; `found` receives the device number.
  PreOpenLooper(sem_id semaphore, dev_t wanted, std::atomic<int64>* found);
  ~PreOpenLooper() override;

  void MessageReceived(BMessage* message) override;

 private:
  sem_id semaphore_;
  dev_t wanted_;
  std::atomic<int64>* found_;
};
