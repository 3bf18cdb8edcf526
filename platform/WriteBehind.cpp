#include "platform/WriteBehind.h"

#include <fcntl.h>

#include <algorithm>

#include "platform/File.h"
#include "platform/NodeDescriptor.h"

WriteBehind::~WriteBehind() { Stop(); }

void WriteBehind::Follow(BFile* file) {
  Stop();
  descriptor_ = node_descriptor(file);
  if (descriptor_ < 0) return;
  stopping_ = false;
  from_ = to_ = 0;
  thread_ = std::thread(&WriteBehind::Run, this);
}

void WriteBehind::Send(off_t offset, off_t length) {
  if (descriptor_ < 0 || length <= 0) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (to_ <= from_) {
      from_ = offset;
      to_ = offset + length;
    } else {
      from_ = std::min(from_, offset);
      to_ = std::max(to_, offset + length);
    }
  }
  wake_.notify_one();
}

void WriteBehind::Stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  descriptor_ = -1;
}

void WriteBehind::Run() {
  off_t sentFrom = 0;
  off_t sentLength = 0;  // the range sent out the time before
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [this] { return stopping_ || to_ > from_; });
    if (stopping_) return;
    off_t from = from_;
    off_t length = to_ - from_;
    from_ = to_;
    hold.unlock();
    // Only starts and hints: the sync that follows waits for everything and
    // reports failures.
    (void)sync_file_range(descriptor_, from, length, SYNC_FILE_RANGE_WRITE);
    // The range sent the time before is on the disk by now or soon; its
    // pages then leave the cache, so that letting go of the disk has little
    // left to drop (and a backup's data is not read again soon).
    if (sentLength > 0 && !keepCached_) {
      (void)sync_file_range(
          descriptor_, sentFrom, sentLength,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      (void)posix_fadvise(descriptor_, sentFrom, sentLength, POSIX_FADV_DONTNEED);
    }
    sentFrom = from;
    sentLength = length;
    hold.lock();
  }
}
