#include "media/MidReadSource_testutil.h"

#include "platform/Errors.h"

ssize_t MidReadSource::Read(void* buffer, size_t size) {
  if (read_ >= after_ && !happened_) {
    happened_ = true;
    if (action_) action_();
  }
  if (happened_ && error_ != 0) return status_from_errno(error_);
  // The reads before the event stop exactly where it happens.
  if (!happened_ && read_ + static_cast<int64>(size) > after_)
    size = static_cast<size_t>(after_ - read_);
  ssize_t count = data_->Read(buffer, size);
  if (count > 0) read_ += count;
  return count;
}
