// BMessenger: a handle for sending messages to a looper of this program, or
// to the application of another program by its signature. It may outlive its
// target: sending to a looper that is gone, or to a program that ended,
// fails (B_BAD_PORT_ID) instead of reaching freed memory.
// Threads: any thread may hold a copy and send through it.
#pragma once

#include <string>

#include "platform/OS.h"
#include "platform/SupportDefs.h"

class BLooper;
class BMessage;

class BMessenger {
 public:
  BMessenger() = default;
  explicit BMessenger(const BLooper* looper, status_t* result = nullptr);
  // The running application of that signature (MessengerRemote.cpp); result
  // B_BAD_PORT_ID when none runs, B_BAD_VALUE for an unusable signature.
  explicit BMessenger(const char* signature, status_t* result = nullptr);

  // A remote target is valid while its program listens.
  bool IsValid() const;
  bool IsTargetLocal() const { return signature_.empty(); }

  // Posts a copy of the message to the target.
  status_t SendMessage(uint32 command) const;
  status_t SendMessage(const BMessage* message) const;
  // Sends and waits for the reply (MessengerRemote.cpp). A message dropped
  // unanswered gives a reply whose what is B_NO_REPLY. A looper cannot wait
  // for a reply from itself (B_MESSAGE_TO_SELF).
  status_t SendMessage(uint32 command, BMessage* reply) const;
  status_t SendMessage(const BMessage* message, BMessage* reply,
                       bigtime_t deliveryTimeout = B_INFINITE_TIMEOUT,
                       bigtime_t replyTimeout = B_INFINITE_TIMEOUT) const;

  bool operator==(const BMessenger& other) const {
    return token_ == other.token_ && signature_ == other.signature_;
  }
  bool operator!=(const BMessenger& other) const { return !(*this == other); }

 private:
  bool IsRemoteValid() const;
  status_t SendRemote(const BMessage* message, BMessage* reply, bigtime_t deliveryTimeout,
                      bigtime_t replyTimeout) const;

  int64 token_ = -1;
  std::string signature_;  // empty for a looper of this program
};
