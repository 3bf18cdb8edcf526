/*
 * Delivers one message over a connection opened for that call and turns the single frame that
 * comes back into a status. The message is flattened and measured before connecting, so one that
 * cannot be sent never reaches the receiver. The frame kind tells the receiver whether to answer
 * with an acceptance or with a reply, and the matching time-out governs the wait.
 */
#include "platform/RemoteDelivery.h"

#include <memory>
#include <string>

#include "platform/AppConnection.h"

namespace {

// One constant is enough, as each connection carries a single message.
constexpr uint32 kOnlySerial = 1;

}  // namespace

status_t send_remote_message(const char* signature, const BMessage* message, BMessage* reply,
                             bigtime_t deliveryTimeout, bigtime_t replyTimeout) {
  if (message == nullptr) return B_BAD_VALUE;
  std::string flattened;
  status_t status = message->Flatten(&flattened);
  if (status != B_OK) return status;
  if (flattened.size() > kMaxMessageFramePayload) return B_BAD_VALUE;

  std::shared_ptr<AppConnection> connection;
  status = AppConnection::Connect(signature, &connection);
  if (status != B_OK) return status;
  connection->SetWriteTimeout(deliveryTimeout);
  uint32 kind = reply != nullptr ? kFrameMessageWantsReply : kFrameMessage;
  status = connection->WriteFrame(kind, kOnlySerial, flattened.data(), flattened.size());
  // A write that runs out of time is reported to callers like a read that does.
  if (status == B_WOULD_BLOCK) status = B_TIMED_OUT;
  if (status != B_OK) return status;

  MessageFrame frame;
  if (reply == nullptr) {
    status = connection->ReadFrame(deliveryTimeout, &frame);
    if (status == B_TIMED_OUT) return status;
    bool accepted = status == B_OK && frame.kind == kFrameAccepted && frame.serial == kOnlySerial;
    return accepted ? B_OK : B_BAD_PORT_ID;
  }
  status = connection->ReadFrame(replyTimeout, &frame);
  // A time-out returns before *reply is touched.
  if (status == B_TIMED_OUT) return status;
  if (status != B_OK || frame.serial != kOnlySerial || frame.kind == kFrameNoReply ||
      frame.kind != kFrameReply) {
    reply->MakeEmpty();
    reply->what = kNoReplyWhat;
    return status == B_OK && frame.kind == kFrameNoReply ? B_OK : B_BAD_REPLY;
  }
  // Unflattened into a separate message, so a damaged payload leaves no partial content in *reply.
  BMessage answer;
  if (answer.Unflatten(reinterpret_cast<const char*>(frame.payload.data()), frame.payload.size()) !=
      B_OK) {
    reply->MakeEmpty();
    reply->what = kNoReplyWhat;
    return B_BAD_REPLY;
  }
  *reply = std::move(answer);
  return B_OK;
}
