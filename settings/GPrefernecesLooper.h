// GPrefernecesLooper: the watcher of one settings store. It receives the
// node monitor's attribute notices for the store file and calls the owner's
// callback, on its own thread, once for every key that changed.
//
// The notices do not name the attribute, and one notice may stand for
// several writes (or for a chmod, which changes no key), so the looper keeps
// a copy of the store's attributes and compares it with the file on each
// notice: one change by any program gives exactly one callback.
// Threads: a looper; its copy of the attributes is used on its thread, and by
// StartWatching only under the looper's lock.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/EntryRef.h"
#include "platform/Looper.h"
#include "platform/Node.h"

class GPrefernecesLooper : public BLooper {
 public:
  GPrefernecesLooper(void (*callback)(void*), void* cookie);
  ~GPrefernecesLooper() override;

  // Starts watching the store's node for attribute changes and remembers
  // its attributes as they are now. store is the open store file.
  status_t StartWatching(const node_ref& node, const BNode& store);
  void StopWatching();

  void MessageReceived(BMessage* message) override;

  // The number of keys that differ between the remembered attributes and
  // the file, which then become the remembered ones.
  int32 TakeChanges();

 private:
  struct Value {
    type_code type;
    std::vector<uint8> bytes;
    bool operator==(const Value& other) const { return type == other.type && bytes == other.bytes; }
  };
  using Snapshot = std::map<std::string, Value>;

  Snapshot ReadAttributes();

  void (*callback_)(void*);
  void* cookie_;
  node_ref node_;
  BNode store_;
  Snapshot snapshot_;
  bool watching_ = false;
};
