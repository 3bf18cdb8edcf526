// BootFromCDLooper: receives the answer of the settings-location panel at
// start-up. On B_REFS_RECEIVED it stores the first "refs" entry, clears the
// caller's cancelled flag, releases the semaphore and quits; on B_CANCEL it
// releases the semaphore and quits, leaving the flag set.
#pragma once

#include <atomic>

#include "platform/EntryRef.h"
#include "platform/Looper.h"
#include "platform/OS.h"

class BootFromCDLooper : public BLooper {
 public:
  BootFromCDLooper(sem_id sem, entry_ref* chosen, std::atomic<bool>* cancelled);
  ~BootFromCDLooper() override;

  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;

 private:
  void Finish();

  sem_id sem_;
  entry_ref* chosen_;
  std::atomic<bool>* cancelled_;
};
