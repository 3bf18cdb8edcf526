#include "platform/SignatureListener.h"

#include "platform/Message.h"

SignatureListener::SignatureListener(const BLooper* target)
    : target_(target),
      listener_([this](std::vector<uint8>&& flattened, std::shared_ptr<RemoteReplyTarget> replyTo) {
        return Deliver(std::move(flattened), std::move(replyTo));
      }) {}

SignatureListener::~SignatureListener() { Stop(); }

status_t SignatureListener::Start(const char* signature) { return listener_.Start(signature); }

void SignatureListener::Stop() { listener_.Stop(); }

status_t SignatureListener::Deliver(std::vector<uint8>&& flattened,
                                    std::shared_ptr<RemoteReplyTarget> replyTo) {
  BMessage message;
  status_t status =
      message.Unflatten(reinterpret_cast<const char*>(flattened.data()), flattened.size());
  if (status != B_OK) return status;
  message.SetReplyTarget(std::move(replyTo));
  // A looper that has gone drops the message (a sender waiting for a reply
  // gets B_NO_REPLY) and the connection.
  return target_.SendMessage(&message);
}
