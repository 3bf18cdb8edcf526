/*
 * Hands one reply from the answering thread to the waiting sender. SendReply fills the shared
 * slot, or the target's destructor does if nobody replied, and Wait returns what was stored.
 */
#include "platform/LocalReplyTarget.h"

#include <chrono>

#include "platform/AppDefs.h"
#include "platform/OS.h"

void LocalReplySlot::Fill(const BMessage* reply) {
  std::lock_guard<std::mutex> guard(lock_);
  // The first fill wins, so the destructor's Fill(nullptr) after a real reply changes nothing.
  if (done_) return;
  if (reply != nullptr) {
    reply_ = *reply;
    // A reply made by copying the message may carry this same target, which owns the slot; keeping
    // it would form a cycle.
    reply_.SetReplyTarget(nullptr);
  } else {
    reply_ = BMessage(B_NO_REPLY);
  }
  done_ = true;
  filled_.notify_all();
}

status_t LocalReplySlot::Wait(bigtime_t timeout, BMessage* reply) {
  std::unique_lock<std::mutex> guard(lock_);
  if (timeout < 0 || timeout == B_INFINITE_TIMEOUT || timeout > INT64_MAX / 2) {
    // The predicate also covers a reply that came before the wait began.
    filled_.wait(guard, [this] { return done_; });
  } else if (!filled_.wait_for(guard, std::chrono::microseconds(timeout),
                               [this] { return done_; })) {
    return B_TIMED_OUT;
  }
  *reply = reply_;
  return B_OK;
}

LocalReplyTarget::LocalReplyTarget(std::shared_ptr<LocalReplySlot> slot) : slot_(std::move(slot)) {}

LocalReplyTarget::~LocalReplyTarget() { slot_->Fill(nullptr); }

bool LocalReplyTarget::WantsReply() const {
  std::lock_guard<std::mutex> guard(lock_);
  return !replied_;
}

status_t LocalReplyTarget::SendReply(const BMessage& reply) {
  std::lock_guard<std::mutex> guard(lock_);
  if (replied_) return B_DUPLICATE_REPLY;
  replied_ = true;
  slot_->Fill(&reply);
  return B_OK;
}
