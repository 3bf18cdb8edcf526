// BMessenger: a handle for sending messages to a looper. It may outlive its
// target: sending to a looper that is gone fails (B_BAD_PORT_ID) instead of
// reaching freed memory. Targets are loopers of this process; messages to
// other programs come with the inter-process channel.
#pragma once

#include "platform/SupportDefs.h"

class BLooper;
class BMessage;

class BMessenger {
 public:
  BMessenger() = default;
  explicit BMessenger(const BLooper* looper, status_t* result = nullptr);

  bool IsValid() const;
  bool IsTargetLocal() const { return true; }

  // Posts a copy of the message to the target.
  status_t SendMessage(uint32 command) const;
  status_t SendMessage(const BMessage* message) const;

  bool operator==(const BMessenger& other) const { return token_ == other.token_; }
  bool operator!=(const BMessenger& other) const { return token_ != other.token_; }

 private:
  int64 token_ = -1;
};
