/*
 * Turns a mount notice for the wanted device into a stored device number and a semaphore release;
 * other messages go to BLooper.
 */
#include "media/PreOpenLooper.h"

#include "platform/AppDefs.h"
#include "platform/Message.h"
#include "platform/NodeMonitor.h"

PreOpenLooper::PreOpenLooper(sem_id semaphore, dev_t wanted, std::atomic<int64>* found)
    : BLooper("pre open looper", B_NORMAL_PRIORITY),
      semaphore_(semaphore),
      wanted_(wanted),
      found_(found) {
  // Comes after the fields are set, since the new thread may use them at once.
  Run();
}

PreOpenLooper::~PreOpenLooper() { Quit(); }

void PreOpenLooper::MessageReceived(BMessage* message) {
  int32 opcode = 0;
  int32 device = 0;
  if (message->what != B_NODE_MONITOR || message->FindInt32("opcode", &opcode) != B_OK ||
      opcode != B_DEVICE_MOUNTED || message->FindInt32("new device", &device) != B_OK) {
    BLooper::MessageReceived(message);
    return;
  }
  // Device numbers travel as their low 32 bits.
  if (static_cast<uint32>(device) != static_cast<uint32>(wanted_)) return;
  // Stored before the release, so the woken thread finds the number in place.
  found_->store(static_cast<int64>(wanted_));
  release_sem(semaphore_);
}
