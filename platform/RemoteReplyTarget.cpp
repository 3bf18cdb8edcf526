/*
 * Answers a remote message at most once, over the connection it came on. replied_ goes from false
 * to true once, under lock_, and decides between sending, refusing a duplicate and the
 * destructor's "no reply" frame.
 */
#include "platform/RemoteReplyTarget.h"

#include <string>

#include "platform/Message.h"

RemoteReplyTarget::RemoteReplyTarget(std::shared_ptr<AppConnection> connection, uint32 serial,
                                     bool wantsReply)
    : connection_(std::move(connection)),
      serial_(serial),
      wantsReply_(wantsReply),
      replied_(false) {}

RemoteReplyTarget::~RemoteReplyTarget() {
  if (wantsReply_ && !replied_ && connection_)
    connection_->WriteFrame(kFrameNoReply, serial_, nullptr, 0);
}

bool RemoteReplyTarget::Replied() const {
  std::lock_guard<std::mutex> guard(lock_);
  return replied_;
}

bool RemoteReplyTarget::WantsReply() const {
  std::lock_guard<std::mutex> guard(lock_);
  return wantsReply_ && !replied_;
}

// Flattens before replied_ is set, so a reply that fails to flatten can still be followed by
// another.
status_t RemoteReplyTarget::SendReply(const BMessage& reply) {
  std::string flattened;
  status_t status = reply.Flatten(&flattened);
  if (status != B_OK) return status;
  return SendFlattenedReply(flattened.data(), flattened.size());
}

status_t RemoteReplyTarget::SendFlattenedReply(const void* flattened, size_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!wantsReply_) return B_BAD_REPLY;
  if (replied_) return B_DUPLICATE_REPLY;
  // Set before the write: even if that fails, a second attempt gets B_DUPLICATE_REPLY and the
  // destructor stays silent.
  replied_ = true;
  return connection_->WriteFrame(kFrameReply, serial_, flattened, size);
}
