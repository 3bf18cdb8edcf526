// Where the answer to a message goes: its sender in another program, or a
// thread of this program that waits in BMessenger::SendMessage. Shared by
// every copy of the message; the last copy to go answers B_NO_REPLY when
// none answered, so that no sender waits in vain.
// Threads: a message's copies may be on different threads; implementations
// lock, and answer once.
#pragma once

#include "platform/SupportDefs.h"

class BMessage;

class MessageReplyTarget {
 public:
  virtual ~MessageReplyTarget() = default;
  virtual bool IsRemote() const = 0;
  // True while a reply is wanted and none was sent yet.
  virtual bool WantsReply() const = 0;
  // B_BAD_REPLY when no reply is wanted, B_DUPLICATE_REPLY for a second one.
  virtual status_t SendReply(const BMessage& reply) = 0;
};
