// The reply to a message sent inside this program by BMessenger::SendMessage
// with a reply: the sending thread waits on the slot; the message's copies
// share the target, which fills the slot with the reply, or with B_NO_REPLY
// when the last copy goes unanswered.
// Threads: locked; the replying thread fills it while the sender waits.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/Message.h"
#include "platform/MessageReplyTarget.h"

class LocalReplySlot {
 public:
  void Fill(const BMessage* reply);  // nullptr: no reply
  // B_OK with the reply (what B_NO_REPLY when none came), or B_TIMED_OUT.
  // timeout: microseconds, B_INFINITE_TIMEOUT or negative for no limit.
  status_t Wait(bigtime_t timeout, BMessage* reply);

 private:
  std::mutex lock_;
  std::condition_variable filled_;
  bool done_ = false;
  BMessage reply_;
};

class LocalReplyTarget : public MessageReplyTarget {
 public:
  explicit LocalReplyTarget(std::shared_ptr<LocalReplySlot> slot);
  ~LocalReplyTarget() override;

  bool IsRemote() const override { return false; }
  bool WantsReply() const override;
  status_t SendReply(const BMessage& reply) override;

 private:
  std::shared_ptr<LocalReplySlot> slot_;
  mutable std::mutex lock_;
  bool replied_ = false;
};
