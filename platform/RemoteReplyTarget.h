// Where the reply to a message from another program goes: the connection it
// came on and the serial it carried. A message that wants a reply and is
// dropped without one answers "no reply", so the sender never waits in vain.
// Threads: locked; shared by the message's copies on any thread and by the
// connection's reader.
#pragma once

#include <memory>
#include <mutex>

#include "platform/AppConnection.h"
#include "platform/MessageReplyTarget.h"
#include "platform/SupportDefs.h"

class RemoteReplyTarget : public MessageReplyTarget {
 public:
  RemoteReplyTarget(std::shared_ptr<AppConnection> connection, uint32 serial, bool wantsReply);
  ~RemoteReplyTarget() override;

  RemoteReplyTarget(const RemoteReplyTarget&) = delete;
  RemoteReplyTarget& operator=(const RemoteReplyTarget&) = delete;

  bool IsRemote() const override { return true; }
  bool WantsReply() const override;
  bool Replied() const;

  status_t SendReply(const BMessage& reply) override;
  // The same with the reply already flattened. B_BAD_REPLY when the sender
  // waits for none, B_DUPLICATE_REPLY for a second reply.
  status_t SendFlattenedReply(const void* flattened, size_t size);

 private:
  std::shared_ptr<AppConnection> connection_;
  uint32 serial_;
  bool wantsReply_;
  mutable std::mutex lock_;
  bool replied_;
};
