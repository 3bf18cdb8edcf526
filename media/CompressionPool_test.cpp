// The order in which the run's workers take chunks: by rank, and in the
// order given within one rank, so that the file wanted first is done first.
#include "media/CompressionPool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

namespace {

TEST(CompressionPool, ChunksRunByRankThenInTheOrderGiven) {
  CompressionPool pool(1);
  ASSERT_EQ(pool.InitCheck(), B_OK);
  std::mutex lock;
  std::condition_variable changed;
  bool held = false;
  bool released = false;
  std::string order;
  // The one worker is held while the chunks are queued: they are queued only
  // once it holds (a worker not yet at the record takes chunks first).
  pool.SubmitRecord([&](int32) {
    std::unique_lock<std::mutex> hold(lock);
    held = true;
    changed.notify_all();
    changed.wait(hold, [&] { return released; });
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return held; });
  }
  struct Queued {
    char name;
    uint64 rank;
  } queued[] = {{'a', 5}, {'b', 3}, {'c', 0}, {'d', 3}, {'e', 0}, {'f', 9}};
  for (const Queued& chunk : queued) {
    char name = chunk.name;
    pool.SubmitChunk(
        [&, name](int32) {
          std::lock_guard<std::mutex> hold(lock);
          order += name;
          changed.notify_all();
        },
        chunk.rank);
  }
  std::unique_lock<std::mutex> hold(lock);
  released = true;
  changed.notify_all();
  changed.wait(hold, [&] { return order.size() == 6; });
  EXPECT_EQ(order, "cebdaf");
}

}  // namespace
