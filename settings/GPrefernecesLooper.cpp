#include "settings/GPrefernecesLooper.h"

#include <cstring>

#include "platform/AppDefs.h"
#include "platform/NodeMonitor.h"
#include "platform/StorageDefs.h"

namespace {

// Listed names with this prefix are other xattr namespaces, never keys.
constexpr char kReservedPrefix[] = "linux:";
// Bounds on what is remembered of a store; Linux keeps xattrs far smaller.
constexpr size_t kMaxKeys = 4096;
constexpr off_t kMaxValueSize = 65536;

}  // namespace

GPrefernecesLooper::GPrefernecesLooper(void (*callback)(void*), void* cookie)
    : BLooper(nullptr, B_NORMAL_PRIORITY), callback_(callback), cookie_(cookie) {}

GPrefernecesLooper::~GPrefernecesLooper() {
  StopWatching();
  // MessageReceived uses this object's members: the loop ends first.
  Quit();
}

status_t GPrefernecesLooper::StartWatching(const node_ref& node, const BNode& store) {
  // Held locked, so that a notice that comes at once is compared with the
  // attributes read here.
  Lock();
  node_ = node;
  store_ = store;
  status_t status = store_.InitCheck();
  if (status == B_OK) status = watch_node(&node_, B_WATCH_ATTR, this);
  watching_ = status == B_OK;
  if (watching_) snapshot_ = ReadAttributes();
  Unlock();
  return status;
}

void GPrefernecesLooper::StopWatching() {
  if (watching_) stop_watching(this);
  watching_ = false;
}

void GPrefernecesLooper::MessageReceived(BMessage* message) {
  if (message->what != B_NODE_MONITOR) {
    BLooper::MessageReceived(message);
    return;
  }
  int32 opcode = 0;
  if (message->FindInt32("opcode", &opcode) != B_OK || opcode != B_ATTR_CHANGED) return;
  for (int32 changes = TakeChanges(); changes > 0; changes--) callback_(cookie_);
}

int32 GPrefernecesLooper::TakeChanges() {
  Snapshot now = ReadAttributes();
  int32 changes = 0;
  for (const auto& [key, value] : now) {
    auto earlier = snapshot_.find(key);
    if (earlier == snapshot_.end() || !(earlier->second == value)) changes++;
  }
  for (const auto& [key, value] : snapshot_) {
    if (now.find(key) == now.end()) changes++;
  }
  snapshot_ = std::move(now);
  return changes;
}

GPrefernecesLooper::Snapshot GPrefernecesLooper::ReadAttributes() {
  Snapshot snapshot;
  if (store_.RewindAttrs() != B_OK) return snapshot;
  char name[B_ATTR_NAME_LENGTH];
  while (snapshot.size() < kMaxKeys && store_.GetNextAttrName(name) == B_OK) {
    if (strncmp(name, kReservedPrefix, strlen(kReservedPrefix)) == 0) continue;
    attr_info info;
    if (store_.GetAttrInfo(name, &info) != B_OK || info.size < 0 || info.size > kMaxValueSize)
      continue;  // gone meanwhile, or no setting of ours
    Value value{info.type, std::vector<uint8>(static_cast<size_t>(info.size))};
    ssize_t count = store_.ReadAttr(name, info.type, 0, value.bytes.data(), value.bytes.size());
    if (count < 0) continue;
    value.bytes.resize(static_cast<size_t>(count));
    snapshot[name] = std::move(value);
  }
  return snapshot;
}
