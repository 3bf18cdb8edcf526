#include "app/kit/Sound.h"

#include <canberra.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/Errors.h"
#include "platform/PathStatus.h"

namespace {

struct Completion {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
};

void Finished(ca_context*, uint32_t, int, void* data) {
  Completion* completion = static_cast<Completion*>(data);
  std::lock_guard<std::mutex> hold(completion->lock);
  completion->finished = true;
  completion->done.notify_all();
}

}  // namespace

status_t play_sound_file(const char* path, bigtime_t maxWait) {
  struct stat info;
  if (path == nullptr || get_path_status(path, &info) != B_OK) return B_ENTRY_NOT_FOUND;
  if (!S_ISREG(info.st_mode)) return B_UNSUPPORTED;
  ca_context* context = nullptr;
  if (ca_context_create(&context) != CA_SUCCESS) return B_UNSUPPORTED;
  if (ca_context_open(context) != CA_SUCCESS) {
    ca_context_destroy(context);
    return B_UNSUPPORTED;
  }
  ca_proplist* properties = nullptr;
  ca_proplist_create(&properties);
  ca_proplist_sets(properties, CA_PROP_MEDIA_FILENAME, path);
  ca_proplist_sets(properties, CA_PROP_MEDIA_ROLE, "event");
  // The completion lives on the heap: a callback that comes after the wait
  // gave up must not reach a dead stack frame, so it is kept until the
  // context is destroyed (which cancels outstanding callbacks).
  Completion* completion = new Completion;
  int result = ca_context_play_full(context, 1, properties, Finished, completion);
  ca_proplist_destroy(properties);
  if (result == CA_SUCCESS) {
    std::unique_lock<std::mutex> hold(completion->lock);
    completion->done.wait_for(hold, std::chrono::microseconds(maxWait),
                              [completion]() { return completion->finished; });
  }
  ca_context_destroy(context);
  delete completion;
  return result == CA_SUCCESS ? B_OK : B_UNSUPPORTED;
}
