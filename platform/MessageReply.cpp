// BMessage's replies: answering the sender through the message's reply
// target (see MessageReplyTarget.h).
#include "platform/Message.h"
#include "platform/MessageReplyTarget.h"

// A message without a reply target counts as local.
bool BMessage::IsSourceRemote() const {
  return replyTarget_ != nullptr && replyTarget_->IsRemote();
}

bool BMessage::IsReplyRequested() const {
  return replyTarget_ != nullptr && replyTarget_->WantsReply();
}

status_t BMessage::SendReply(uint32 command) {
  BMessage reply(command);
  return SendReply(&reply);
}

status_t BMessage::SendReply(BMessage* reply) {
  if (reply == nullptr) return B_BAD_VALUE;
  // With a target, its own status is returned, so a second answer is refused there and not here.
  if (replyTarget_ == nullptr) return B_BAD_REPLY;
  return replyTarget_->SendReply(*reply);
}

// Gives up this message's share in any earlier target; a null one leaves it unanswerable.
void BMessage::SetReplyTarget(std::shared_ptr<MessageReplyTarget> target) {
  replyTarget_ = std::move(target);
}
