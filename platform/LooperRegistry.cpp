/*
 * Keeps a process-wide map from tokens to living loopers, so that a token may outlast its looper
 * without leaving a dangling pointer. A looper is added by its constructor, given its thread in
 * Run and removed by its destructor; one mutex guards it all.
 */
#include "platform/LooperRegistry.h"

#include <map>
#include <mutex>

#include "platform/Looper.h"

namespace {

struct Entry {
  BLooper* looper;
  // Stays -1 until the looper is run.
  thread_id thread;
};

struct Registry {
  std::mutex lock;
  std::map<int64, Entry> loopers;
  int64 nextToken = 1;
};

Registry& TheRegistry() {
  // Built on first use, so even a looper constructed during static initialization finds it ready.
  static Registry registry;
  return registry;
}

}  // namespace

int64 LooperRegistry::Add(BLooper* looper) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  // Tokens only count up, so a removed looper's token does not come to name a newer one.
  int64 token = registry.nextToken++;
  registry.loopers[token] = Entry{looper, -1};
  return token;
}

void LooperRegistry::Remove(int64 token) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.loopers.erase(token);
}

void LooperRegistry::SetThread(int64 token, thread_id thread) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto it = registry.loopers.find(token);
  if (it != registry.loopers.end()) it->second.thread = thread;
}

bool LooperRegistry::IsAlive(int64 token) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  return registry.loopers.count(token) == 1;
}

status_t LooperRegistry::PostTo(int64 token, const BMessage* message) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto it = registry.loopers.find(token);
  if (it == registry.loopers.end()) return B_BAD_PORT_ID;
  // Posted with the registry locked: the looper's destructor must first get through Remove, so the
  // pointer stays valid here. PostMessage takes queueLock_ inside this lock, so the registry must
  // not be called with queueLock_ held.
  return it->second.looper->PostMessage(message);
}

BLooper* LooperRegistry::ForThread(thread_id thread) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  for (const auto& [token, entry] : registry.loopers) {
    if (entry.thread == thread) return entry.looper;
  }
  return nullptr;
}
