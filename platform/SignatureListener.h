// Delivers the messages that other programs send to an application
// signature into a looper (the application object). Each arrives as a remote
// message (IsSourceRemote) that the looper answers with SendReply; one it
// drops unanswered answers B_NO_REPLY. Bytes that are no message close their
// connection and reach no looper.
// Threads: Start and Stop from the owner's thread; the messages reach the
// looper from the listener's threads.
#pragma once

#include "platform/AppListener.h"
#include "platform/Messenger.h"

class BLooper;

class SignatureListener {
 public:
  explicit SignatureListener(const BLooper* target);
  ~SignatureListener();

  // B_ALREADY_RUNNING when a live program serves the signature already.
  status_t Start(const char* signature);
  void Stop();

 private:
  status_t Deliver(std::vector<uint8>&& flattened, std::shared_ptr<RemoteReplyTarget> replyTo);

  BMessenger target_;
  AppListener listener_;
};
