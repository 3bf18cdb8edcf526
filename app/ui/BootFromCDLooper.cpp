/*
 * Passes one panel answer to a waiting caller through memory the caller owns, which must stay
 * valid until the semaphore is released.
 */
#include "app/ui/BootFromCDLooper.h"

#include "platform/AppDefs.h"

BootFromCDLooper::BootFromCDLooper(sem_id sem, entry_ref* chosen, std::atomic<bool>* cancelled)
    : BLooper(nullptr, 10), sem_(sem), chosen_(chosen), cancelled_(cancelled) {}

BootFromCDLooper::~BootFromCDLooper() { Quit(); }

void BootFromCDLooper::MessageReceived(BMessage* message) {
  switch (message->what) {
    case B_REFS_RECEIVED: {
      entry_ref ref;
      if (message->FindRef("refs", &ref) == B_OK) {
        *chosen_ = ref;
        cancelled_->store(false);
      }
      // Runs without a usable entry too, so the caller still wakes up, with the flag unchanged.
      Finish();
      break;
    }
    case B_CANCEL:
      Finish();
      break;
    default:
      BLooper::MessageReceived(message);
      break;
  }
}

bool BootFromCDLooper::QuitRequested() { return BLooper::QuitRequested(); }

void BootFromCDLooper::Finish() {
  release_sem(sem_);
  Quit();
}
