// WriteBehind: starts the write-out of an open file's data to its disk on a
// thread of its own while the writer goes on writing, as the kernel's
// flusher threads do once enough data piles up, so that the sync that
// follows finds little left to write; pages that are on the disk leave the
// cache. For a file on a removable disk, which is let go of only once all
// of its data is on it; a follower that reads the file back soon keeps
// them (keepCached). A write-out that fails is not its business: the sync
// reports it.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <thread>

class BFile;

class WriteBehind {
 public:
  WriteBehind() = default;
  // Pages written out stay in the cache when keepCached.
  explicit WriteBehind(bool keepCached) : keepCached_(keepCached) {}
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Follows the open file until Stop, which must come before the file is
  // closed. A file that is not open is not followed.
  void Follow(BFile* file);
  // Asks for the file's bytes [offset, offset + length) to go out; returns
  // at once. What is asked for while a write-out runs is gathered into one.
  void Send(off_t offset, off_t length);
  // Waits for the write-out running, if any, and lets go of the file (which
  // stays open).
  void Stop();

 private:
  void Run();

  std::mutex lock_;
  std::condition_variable wake_;
  std::thread thread_;
  int descriptor_ = -1;
  off_t from_ = 0;
  off_t to_ = 0;  // nothing waits to go out while to_ <= from_
  bool stopping_ = false;
  bool keepCached_ = false;
};
