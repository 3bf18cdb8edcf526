// LooperRegistry: the live loopers of the process, by token and by thread,
// so that a messenger or a thread lookup never reaches a deleted looper.
// Threads: one per process, locked; any thread may look up.
#pragma once

#include "platform/SupportDefs.h"

class BLooper;
class BMessage;

class LooperRegistry {
 public:
  // Called by BLooper's constructor and destructor.
  static int64 Add(BLooper* looper);
  static void Remove(int64 token);
  static void SetThread(int64 token, thread_id thread);

  static bool IsAlive(int64 token);
  // Posts to the looper while it cannot go away; B_BAD_PORT_ID when it is gone.
  static status_t PostTo(int64 token, const BMessage* message);
  static BLooper* ForThread(thread_id thread);
};
