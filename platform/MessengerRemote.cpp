// BMessenger's targets in other programs, and waiting for replies.
#include <memory>

#include "platform/AppConnection.h"
#include "platform/AppDefs.h"
#include "platform/AppSocketPath.h"
#include "platform/LocalReplyTarget.h"
#include "platform/Looper.h"
#include "platform/LooperRegistry.h"
#include "platform/Messenger.h"
#include "platform/RemoteDelivery.h"

BMessenger::BMessenger(const char* signature, status_t* result) {
  status_t status = B_BAD_VALUE;
  // An unusable signature is refused before any connection is tried, so the status stays
  // B_BAD_VALUE.
  if (!app_socket_name(signature).empty()) {
    std::shared_ptr<AppConnection> connection;
    status = AppConnection::Connect(signature, &connection);
    // Stored only on success. After a failure the signature is empty and token_ is still -1, so
    // the messenger counts as local and invalid.
    if (status == B_OK) signature_ = signature;
  }
  if (result != nullptr) *result = status;
}

bool BMessenger::IsRemoteValid() const {
  std::shared_ptr<AppConnection> connection;
  return AppConnection::Connect(signature_.c_str(), &connection) == B_OK;
}

status_t BMessenger::SendRemote(const BMessage* message, BMessage* reply, bigtime_t deliveryTimeout,
                                bigtime_t replyTimeout) const {
  status_t status =
      send_remote_message(signature_.c_str(), message, reply, deliveryTimeout, replyTimeout);
  // Translates the internal marker for an unanswered message into the public B_NO_REPLY. The
  // returned status is left alone.
  if (reply != nullptr && reply->what == kNoReplyWhat) reply->what = B_NO_REPLY;
  return status;
}

status_t BMessenger::SendMessage(uint32 command, BMessage* reply) const {
  BMessage message(command);
  return SendMessage(&message, reply);
}

status_t BMessenger::SendMessage(const BMessage* message, BMessage* reply,
                                 bigtime_t deliveryTimeout, bigtime_t replyTimeout) const {
  if (message == nullptr) return B_BAD_VALUE;
  if (!signature_.empty()) return SendRemote(message, reply, deliveryTimeout, replyTimeout);
  // Without a reply there is nothing to wait for, so this becomes a plain post.
  if (reply == nullptr) return SendMessage(message);
  if (token_ < 0) return B_BAD_PORT_ID;
  BLooper* current = BLooper::LooperForThread(find_thread(nullptr));
  // Waiting here would block the very thread that has to handle the message and answer it.
  if (current != nullptr && current->Token() == token_) return B_MESSAGE_TO_SELF;

  auto slot = std::make_shared<LocalReplySlot>();
  status_t status;
  {
    // Works on a copy because the caller's message is const and must not gain a reply target. The
    // braces destroy this copy before the wait, so this thread no longer holds the target through
    // it.
    BMessage outgoing(*message);
    outgoing.SetReplyTarget(std::make_shared<LocalReplyTarget>(slot));
    status = LooperRegistry::PostTo(token_, &outgoing);
  }
  if (status != B_OK) return status;
  return slot->Wait(replyTimeout, reply);
}
