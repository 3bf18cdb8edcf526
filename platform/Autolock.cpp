/*
 * Takes a lock in the constructor and releases it in the destructor only if taking it succeeded; a
 * null target counts as not locked.
 */
#include "platform/Autolock.h"

#include "platform/Looper.h"

BAutolock::BAutolock(BLocker* locker) : locker_(locker) {
  locked_ = locker_ != nullptr && locker_->Lock();
}

BAutolock::BAutolock(BLocker& locker) : BAutolock(&locker) {}

BAutolock::BAutolock(BLooper* looper) : looper_(looper) {
  locked_ = looper_ != nullptr && looper_->Lock();
}

BAutolock::~BAutolock() {
  if (!locked_) return;
  if (locker_ != nullptr) locker_->Unlock();
  if (looper_ != nullptr) looper_->Unlock();
}
