/*
 * Turns kernel notices into B_NODE_MONITOR messages: inotify events for watched nodes, and changes
 * of the mount table for devices that come and go. The functions at the end pass requests to one
 * shared NodeMonitor, which keeps node subscriptions by inotify watch number and a list of mount
 * targets, both under one lock. The first watch request starts a thread that waits in poll,
 * collects messages under the lock and sends them after releasing it.
 */
#include "platform/NodeMonitor.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/AppDefs.h"
#include "platform/DirectoryRegistry.h"
#include "platform/LinuxNode.h"
#include "platform/Message.h"
#include "platform/MountTable.h"
#include "platform/OS.h"

namespace {

// Messages carry a device as an int32, so only the low 32 bits survive: 0x100000801 becomes 0x801.
// A receiver has to narrow its own dev_t the same way before comparing.
int32 DeviceField(dev_t device) { return static_cast<int32>(static_cast<uint32>(device)); }

struct Subscription {
  node_ref node;
  uint32 flags;
  BMessenger target;
};

// Holds its own target and message, so it can still be sent after the lock is released and the
// subscription is gone.
struct Delivery {
  BMessenger target;
  BMessage message;
};

// A descriptor of the node, duplicated so that it cannot change under us:
// one this process holds open, else a directory it has named.
int OpenNode(const node_ref& node) {
  DIR* fds = opendir("/proc/self/fd");
  if (fds != nullptr) {
    int own = dirfd(fds);
    for (struct dirent* item; (item = readdir(fds)) != nullptr;) {
      char* end = nullptr;
      long fd = strtol(item->d_name, &end, 10);
      // Skips "." and "..", which are not numbers, and the descriptor of this very listing.
      if (*end != '\0' || end == item->d_name || fd == own) continue;
      // Duplicated before it is examined: another thread may close or reuse fd at any moment,
      // while the copy keeps referring to the node that fstat checks.
      int copy = fcntl(static_cast<int>(fd), F_DUPFD_CLOEXEC, 0);
      if (copy < 0) continue;
      struct stat st;
      if (fstat(copy, &st) == 0 && st.st_dev == node.device && st.st_ino == node.node) {
        closedir(fds);
        return copy;
      }
      close(copy);
    }
    closedir(fds);
  }
  std::string path;
  if (!DirectoryRegistry::Shared().Find(node.device, node.node, &path)) return -1;
  int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  struct stat st;
  // The remembered path may lead to another node by now, so device and inode are compared again.
  if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_dev != node.device || st.st_ino != node.node)) {
    close(fd);
    fd = -1;
  }
  return fd;
}

class NodeMonitor {
 public:
  static NodeMonitor& Shared() {
    static NodeMonitor* monitor = new NodeMonitor;  // lives as long as the process
    return *monitor;
  }

  // Adds a subscription or changes an existing one. A request containing B_WATCH_NAME or
  // B_WATCH_DIRECTORY is refused whole, even when it also asks for something supported.
  status_t Watch(const node_ref& node, uint32 flags, const BMessenger& target) {
    if ((flags & (B_WATCH_NAME | B_WATCH_DIRECTORY)) != 0) return B_UNSUPPORTED;
    if ((flags & (B_WATCH_STAT | B_WATCH_ATTR)) == 0) return B_BAD_VALUE;
    std::lock_guard<std::mutex> guard(lock_);
    status_t status = StartLocked();
    if (status != B_OK) return status;
    int fd = OpenNode(node);
    if (fd < 0) return B_ENTRY_NOT_FOUND;
    // inotify returns the same watch number for the same inode, so subscribers share one watch;
    // without IN_MASK_ADD a later request would replace the events an earlier one needs. IN_ATTRIB
    // is asked for in any case because both kinds of watching depend on it.
    uint32 mask = IN_MASK_ADD | IN_ATTRIB;
    if (flags & B_WATCH_STAT) mask |= IN_MODIFY;
    int watch = inotify_add_watch(inotify_, linux_node::ProcPath(fd).c_str(), mask);
    // Taken before close, which may change errno. The watch belongs to the inode and does not need
    // the descriptor any longer.
    status = watch < 0 ? status_from_last_errno() : B_OK;
    close(fd);
    if (status != B_OK) return status;
    std::vector<Subscription>& subscriptions = watches_[watch];
    // A repeated request replaces the flags: B_WATCH_STAT followed by B_WATCH_ATTR leaves
    // B_WATCH_ATTR alone, though the kernel still reports IN_MODIFY, which HandleEventLocked then
    // filters out.
    for (Subscription& subscription : subscriptions) {
      if (subscription.node == node && subscription.target == target) {
        subscription.flags = flags;
        return B_OK;
      }
    }
    subscriptions.push_back(Subscription{node, flags, target});
    return B_OK;
  }

  // Searches by node_ref instead of opening the node for its watch number, so it also works when
  // the node can no longer be reached. B_BAD_VALUE means that the target had no subscription to
  // it.
  status_t StopNode(const node_ref& node, const BMessenger& target) {
    std::lock_guard<std::mutex> guard(lock_);
    bool found = false;
    for (auto watch = watches_.begin(); watch != watches_.end();) {
      std::vector<Subscription>& subscriptions = watch->second;
      size_t before = subscriptions.size();
      subscriptions.erase(std::remove_if(subscriptions.begin(), subscriptions.end(),
                                         [&](const Subscription& s) {
                                           return s.node == node && s.target == target;
                                         }),
                          subscriptions.end());
      found = found || subscriptions.size() != before;
      watch = DropIfUnused(watch);
    }
    return found ? B_OK : B_BAD_VALUE;
  }

  status_t WatchMounts(const BMessenger& target) {
    std::lock_guard<std::mutex> guard(lock_);
    status_t status = StartLocked();
    if (status != B_OK) return status;
    // This list is the baseline for ReadMountChanges. Reading it again for a second target could
    // swallow a change the first has not been told of yet.
    if (mountTargets_.empty()) ReadDevices(&devices_);
    if (std::find(mountTargets_.begin(), mountTargets_.end(), target) == mountTargets_.end()) {
      mountTargets_.push_back(target);
    }
    return B_OK;
  }

  status_t StopMounts(const BMessenger& target) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = std::find(mountTargets_.begin(), mountTargets_.end(), target);
    if (found == mountTargets_.end()) return B_BAD_VALUE;
    mountTargets_.erase(found);
    return B_OK;
  }

  status_t StopAll(const BMessenger& target) {
    std::lock_guard<std::mutex> guard(lock_);
    RemoveTargetLocked(target);
    return B_OK;
  }

 private:
  using WatchMap = std::map<int, std::vector<Subscription>>;

  // Needs lock_ held. Both descriptors are open before the thread starts, since Loop uses them at
  // once. thread_ is set last, so a call after a failure tries again and keeps the descriptors
  // already open.
  status_t StartLocked() {
    if (thread_ >= 0) return B_OK;
    if (inotify_ < 0) inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify_ < 0) return status_from_last_errno();
    if (mountInfo_ < 0) mountInfo_ = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (mountInfo_ < 0) return status_from_last_errno();
    thread_id thread = spawn_thread(LoopEntry, "node monitor", B_NORMAL_PRIORITY, this);
    if (thread < 0) return thread;
    status_t status = resume_thread(thread);
    if (status != B_OK) return status;
    thread_ = thread;
    return B_OK;
  }

  // Returns the iterator to continue from, so the calling loops must not advance it themselves.
  // The kernel answers the removal with IN_IGNORED for a number that has left watches_, and
  // HandleEventLocked passes over it.
  WatchMap::iterator DropIfUnused(WatchMap::iterator watch) {
    if (!watch->second.empty()) return std::next(watch);
    inotify_rm_watch(inotify_, watch->first);
    return watches_.erase(watch);
  }

  void RemoveTargetLocked(const BMessenger& target) {
    for (auto watch = watches_.begin(); watch != watches_.end();) {
      std::vector<Subscription>& subscriptions = watch->second;
      subscriptions.erase(std::remove_if(subscriptions.begin(), subscriptions.end(),
                                         [&](const Subscription& s) { return s.target == target; }),
                          subscriptions.end());
      watch = DropIfUnused(watch);
    }
    mountTargets_.erase(std::remove(mountTargets_.begin(), mountTargets_.end(), target),
                        mountTargets_.end());
  }

  static void ReadDevices(std::vector<MountEntry>* devices) {
    std::vector<MountEntry> entries;
    if (MountTable::Read(&entries) == B_OK) *devices = entries;
  }

  static int32 LoopEntry(void* monitor) {
    static_cast<NodeMonitor*>(monitor)->Loop();
    return 0;
  }

  void Loop() {
    for (;;) {
      // A change of mountinfo shows up as POLLPRI and POLLERR. The file always counts as readable,
      // so waiting for POLLIN would return at once every time.
      struct pollfd fds[2] = {{inotify_, POLLIN, 0}, {mountInfo_, POLLPRI, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      std::vector<Delivery> deliveries;
      if (fds[0].revents & POLLIN) ReadNodeEvents(&deliveries);
      if (fds[1].revents & (POLLPRI | POLLERR)) ReadMountChanges(&deliveries);
      Deliver(deliveries);
    }
  }

  void ReadNodeEvents(std::vector<Delivery>* deliveries) {
    // Aligned because the events are read in place through a cast.
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
      ssize_t length = read(inotify_, buffer, sizeof(buffer));
      if (length <= 0) return;  // EAGAIN: all read
      std::lock_guard<std::mutex> guard(lock_);
      // Events vary in length, as len counts the name bytes after the struct: two events without a
      // name fill 32 bytes and start at 0 and 16.
      for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        HandleEventLocked(*event, deliveries);
      }
    }
  }

  void HandleEventLocked(const inotify_event& event, std::vector<Delivery>* deliveries) {
    auto watch = watches_.find(event.wd);
    if (watch == watches_.end()) return;
    if (event.mask & IN_IGNORED) {  // the node is gone, or the watch was removed
      watches_.erase(watch);
      return;
    }
    // The kernel's mask is the union of what the subscribers want, so each one's flags are checked
    // again. inotify does not tell an xattr change from a status change: IN_ATTRIB gives a
    // subscriber with both flags two messages, IN_MODIFY only B_STAT_CHANGED.
    for (const Subscription& subscription : watch->second) {
      if ((event.mask & IN_ATTRIB) && (subscription.flags & B_WATCH_ATTR)) {
        deliveries->push_back(NodeMessage(subscription, B_ATTR_CHANGED));
      }
      if ((event.mask & (IN_ATTRIB | IN_MODIFY)) && (subscription.flags & B_WATCH_STAT)) {
        deliveries->push_back(NodeMessage(subscription, B_STAT_CHANGED));
      }
    }
  }

  static Delivery NodeMessage(const Subscription& subscription, int32 opcode) {
    Delivery delivery{subscription.target, BMessage(B_NODE_MONITOR)};
    delivery.message.AddInt32("opcode", opcode);
    delivery.message.AddInt32("device", DeviceField(subscription.node.device));
    delivery.message.AddInt64("node", static_cast<int64>(subscription.node.node));
    return delivery;
  }

  // Compares the old and new tables by device number: going from devices {A, B} to {A, C} reports
  // C as mounted and B as unmounted. A further mount of a device already listed gives no message.
  void ReadMountChanges(std::vector<Delivery>* deliveries) {
    std::vector<MountEntry> now;
    ReadDevices(&now);
    std::lock_guard<std::mutex> guard(lock_);
    auto has = [](const std::vector<MountEntry>& list, dev_t device) {
      return std::any_of(list.begin(), list.end(),
                         [device](const MountEntry& e) { return e.device == device; });
    };
    for (const BMessenger& target : mountTargets_) {
      for (const MountEntry& entry : now) {
        if (has(devices_, entry.device)) continue;
        Delivery delivery{target, BMessage(B_NODE_MONITOR)};
        delivery.message.AddInt32("opcode", B_DEVICE_MOUNTED);
        delivery.message.AddInt32("new device", DeviceField(entry.device));
        delivery.message.AddInt32("device", DeviceField(ParentDevice(entry.mountPoint)));
        deliveries->push_back(delivery);
      }
      for (const MountEntry& entry : devices_) {
        if (has(now, entry.device)) continue;
        Delivery delivery{target, BMessage(B_NODE_MONITOR)};
        delivery.message.AddInt32("opcode", B_DEVICE_UNMOUNTED);
        delivery.message.AddInt32("device", DeviceField(entry.device));
        deliveries->push_back(delivery);
      }
    }
    // Replaced even when there are no mount targets, after the loops above have used the old list.
    devices_ = now;
  }

  // For /mnt/disk this asks about /mnt/disk/.., which is /mnt, and so gives the device the mount
  // point lies on. The root counts as its own parent; 0 stands for a failed stat.
  static dev_t ParentDevice(const std::string& mountPoint) {
    std::string parent = mountPoint == "/" ? "/" : mountPoint + "/..";
    struct stat st;
    return stat(parent.c_str(), &st) == 0 ? st.st_dev : 0;
  }

  // Sent without the lock: a receiver may call watch_node meanwhile. A
  // target that is gone loses its watches.
  void Deliver(const std::vector<Delivery>& deliveries) {
    for (const Delivery& delivery : deliveries) {
      if (delivery.target.SendMessage(&delivery.message) == B_BAD_PORT_ID) {
        std::lock_guard<std::mutex> guard(lock_);
        // Removing entries here does not disturb the loop, which runs over a separate list. Later
        // messages for the same target are still tried, and the repeated removal finds nothing.
        RemoveTargetLocked(delivery.target);
      }
    }
  }

  // Guards the fields below. The loop thread reads inotify_ and mountInfo_ without it, which works
  // because both are set before that thread starts and do not change afterwards.
  std::mutex lock_;
  int inotify_ = -1;
  int mountInfo_ = -1;
  thread_id thread_ = -1;
  WatchMap watches_;
  std::vector<BMessenger> mountTargets_;
  std::vector<MountEntry> devices_;
};

}  // namespace

status_t watch_node(const node_ref* node, uint32 flags, BMessenger target) {
  NodeMonitor& monitor = NodeMonitor::Shared();
  // Tested before the target's validity, so that one already gone can still be unsubscribed. A
  // null node ends mount watching only and leaves node subscriptions in place.
  if (flags == B_STOP_WATCHING) {
    return node == nullptr ? monitor.StopMounts(target) : monitor.StopNode(*node, target);
  }
  if (!target.IsValid()) return B_BAD_VALUE;
  if (node == nullptr) {
    if (flags != B_WATCH_MOUNT) return B_BAD_VALUE;
    return monitor.WatchMounts(target);
  }
  // Mount watching may be combined with node flags: B_WATCH_MOUNT | B_WATCH_STAT registers the
  // mount target first, then passes B_WATCH_STAT to Watch. If Watch fails, the mount part stays
  // registered.
  if (flags & B_WATCH_MOUNT) {
    status_t status = monitor.WatchMounts(target);
    if (status != B_OK || (flags & ~B_WATCH_MOUNT) == 0) return status;
  }
  return monitor.Watch(*node, flags & ~B_WATCH_MOUNT, target);
}

status_t watch_node(const node_ref* node, uint32 flags, const BLooper* looper) {
  if (looper == nullptr) return B_BAD_VALUE;
  return watch_node(node, flags, BMessenger(looper));
}

status_t stop_watching(BMessenger target) {
  // A target that is already gone may still be cleaned up.
  return NodeMonitor::Shared().StopAll(target);
}

status_t stop_watching(const BLooper* looper) {
  if (looper == nullptr) return B_BAD_VALUE;
  return stop_watching(BMessenger(looper));
}
