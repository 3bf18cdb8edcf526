// BAutolock: holds a BLocker or a BLooper's lock for the life of a scope.
//   BAutolock lock(window);
//   if (lock.IsLocked()) { ... }
#pragma once

#include "platform/Locker.h"

class BLooper;

class BAutolock {
 public:
  explicit BAutolock(BLocker* locker);
  explicit BAutolock(BLocker& locker);
  explicit BAutolock(BLooper* looper);
  ~BAutolock();
  BAutolock(const BAutolock&) = delete;
  BAutolock& operator=(const BAutolock&) = delete;

  bool IsLocked() const { return locked_; }

 private:
  BLocker* locker_ = nullptr;
  BLooper* looper_ = nullptr;
  bool locked_ = false;
};
