/*
 * Implements the messenger's local side: a looper is remembered by its token rather than its
 * address, and the registry resolves the token at each use, while a messenger with a signature is
 * passed to the remote functions.
 */
#include "platform/Messenger.h"

#include "platform/Looper.h"
#include "platform/LooperRegistry.h"

BMessenger::BMessenger(const BLooper* looper, status_t* result) {
  // A null looper leaves token_ at -1, which IsValid rejects, so result becomes B_BAD_VALUE.
  if (looper != nullptr) token_ = looper->Token();
  if (result != nullptr) *result = IsValid() ? B_OK : B_BAD_VALUE;
}

bool BMessenger::IsValid() const {
  if (!signature_.empty()) return IsRemoteValid();
  return token_ >= 0 && LooperRegistry::IsAlive(token_);
}

status_t BMessenger::SendMessage(uint32 command) const {
  BMessage message(command);
  return SendMessage(&message);
}

status_t BMessenger::SendMessage(const BMessage* message) const {
  if (message == nullptr) return B_BAD_VALUE;
  if (!signature_.empty())
    return SendRemote(message, nullptr, B_INFINITE_TIMEOUT, B_INFINITE_TIMEOUT);
  if (token_ < 0) return B_BAD_PORT_ID;
  return LooperRegistry::PostTo(token_, message);
}
