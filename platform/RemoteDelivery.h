// Sending a message to the application that listens under a signature (in
// another program of the same user) and waiting for its reply.
#pragma once

#include "platform/Message.h"
#include "platform/SupportDefs.h"

// The what code of the reply when the receiver dropped the message without
// answering it, or ended before it answered.
constexpr uint32 kNoReplyWhat = '_NRP';

// Sends message. Without reply the call returns once the receiver has
// queued it (B_BAD_PORT_ID when it refused or dropped the connection);
// with one, it waits for the answer and stores it there. Time-outs are in
// microseconds, negative for no limit. A receiver that drops the message
// unanswered gives B_OK and a reply whose what is kNoReplyWhat.
// B_BAD_PORT_ID: nothing listens under the signature; B_TIMED_OUT;
// B_BAD_REPLY: the answer was lost (the receiver ended) or damaged; reply->what
// is then kNoReplyWhat too.
status_t send_remote_message(const char* signature, const BMessage* message, BMessage* reply,
                             bigtime_t deliveryTimeout, bigtime_t replyTimeout);
