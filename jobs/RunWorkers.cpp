/*
 * Picks a run's thread count and read-ahead budget from gBackupSettings, falling back when a value
 * is absent or not positive.
 */
#include "jobs/RunWorkers.h"

#include "media/CompressionPool.h"
#include "settings/GPreferences.h"

namespace {

const char* const kCompressionThreadsKey = "Compression threads";
const char* const kReadAheadKey = "Read-ahead MiB";

}  // namespace

int32 RunWorkers::Threads(int32 asked) {
  int32 threads = asked;
  if (threads <= 0 &&
      (gBackupSettings.FindInt32(kCompressionThreadsKey, threads) != B_OK || threads <= 0))
    threads = CompressionPool::CoreCount();
  return threads;
}

size_t RunWorkers::ReadAheadBudget(size_t unset) {
  int32 megabytes = 0;
  // Widened to size_t before the shift, since 2048 MiB would already overflow an int32.
  if (gBackupSettings.FindInt32(kReadAheadKey, megabytes) == B_OK && megabytes > 0)
    return static_cast<size_t>(megabytes) << 20;
  return unset;
}
